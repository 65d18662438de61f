/*
 * Tests HostProxy posting into a shared HostEventQueue. The first test has four threads send
 * scripts at once, then checks that each send woke the loop and that draining with take returns
 * each thread's scripts in the order that thread sent them. The second checks that a post succeeds
 * until the queue is closed and fails afterwards, and that send_script on a closed queue returns
 * without crashing.
 */
#include "ui/host_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora {
namespace {

TEST(HostProxy, KeepsEachThreadsOrderAndWakesTheLoop) {
  auto queue = std::make_shared<HostEventQueue>();
  std::atomic<int> wakes{0};
  queue->set_waker([&] { ++wakes; });
  HostProxy proxy(queue);
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([proxy, t] {
      for (int i = 0; i < kPerThread; ++i)
        send_script(proxy, std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  // One wake per send: 4 threads × 500 sends = 2000.
  EXPECT_EQ(wakes.load(), 4 * kPerThread);
  std::vector<int> next(4, 0);
  while (auto e = queue->take()) {
    ASSERT_EQ(e->kind, HostEvent::Kind::Script);
    // The thread number is the first character and is a single digit, because t only runs from 0
    // to 3.
    const int t = e->text[0] - '0';
    EXPECT_EQ(e->text, std::to_string(t) + ":" + std::to_string(next[t]));
    ++next[t];
  }
  for (int n : next) EXPECT_EQ(n, kPerThread);
}

TEST(HostProxy, FailsOnlyOnceTheLoopIsGone) {
  auto queue = std::make_shared<HostEventQueue>();
  HostProxy proxy(queue);
  EXPECT_TRUE(proxy.post_event(HostEvent::of(HostEvent::Kind::Drag)));
  queue->close();
  EXPECT_FALSE(proxy.post_event(HostEvent::of(HostEvent::Kind::Close)));
  send_script(proxy, "done()");  // ignored, no crash
}

}  // namespace
}  // namespace velmora
