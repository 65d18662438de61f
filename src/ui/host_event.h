// The one event type of the host's loop and the thread-safe handle that posts into it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/start_options.h"

namespace velmora {

// A script for the page, or what the page asked for, read once from its message.
struct HostEvent {
  enum class Kind { Script, Start, Launch, Drag, Minimize, Close };
  Kind kind = Kind::Script;
  std::string text;      // Script: the script to evaluate
  StartOptions options;  // Start: what the page asked for

  static HostEvent script(std::string text) { return {Kind::Script, std::move(text), {}}; }
  static HostEvent start(StartOptions options) { return {Kind::Start, {}, options}; }
  static HostEvent of(Kind kind) { return {kind, {}, {}}; }
};

// The queue behind one event loop: unbounded, first in first out, safe from any thread.
class HostEventQueue {
 public:
  // Called after each post, outside the lock, to wake the loop (for instance PostMessage).
  void set_waker(std::function<void()> waker);

  bool post(HostEvent event);
  std::optional<HostEvent> take();
  // After close, posts fail and the waker is dropped.
  void close();

 private:
  mutable std::mutex mutex_;
  std::deque<HostEvent> events_;
  std::shared_ptr<const std::function<void()>> waker_;
  bool closed_ = false;
};

// A freely copyable handle on one host event loop.
class HostProxy {
 public:
  explicit HostProxy(std::shared_ptr<HostEventQueue> queue) : queue_(std::move(queue)) {}

  // Never blocks; false only when the loop no longer exists.
  bool post_event(HostEvent event) const { return queue_ && queue_->post(std::move(event)); }

 private:
  std::shared_ptr<HostEventQueue> queue_;
};

inline void send_script(const HostProxy& proxy, std::string script) {
  (void)proxy.post_event(HostEvent::script(std::move(script)));
}

}  // namespace velmora
