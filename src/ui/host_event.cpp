/*
 * Implements the host's queue as a mutex-guarded deque: post appends and then calls the waker,
 * take pops the front, close stops later posts and drops what is waiting. The waker is a shared
 * pointer to a const function, so post copies it under the lock and calls it after releasing it; a
 * concurrent set_waker or close only replaces the queue's reference while the copy keeps the
 * function alive for that call.
 */
#include "ui/host_event.h"

namespace velmora {

void HostEventQueue::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::make_shared<const std::function<void()>>(std::move(waker));
}

bool HostEventQueue::post(HostEvent event) {
  std::shared_ptr<const std::function<void()>> waker;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    events_.push_back(std::move(event));
    waker = waker_;
  }
  // Called outside the lock so a waker that blocks or posts again cannot deadlock the queue.
  if (waker && *waker) (*waker)();
  return true;
}

std::optional<HostEvent> HostEventQueue::take() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  HostEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void HostEventQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  waker_.reset();
  events_.clear();
}

}  // namespace velmora
