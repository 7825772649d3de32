// A queue of parameterless actions, filled from any thread and drained
// completely, front first, on the main thread. An action queued while the
// queue drains runs in the same drain.
//
// The component that drains it can sleep while it is empty: DrainedBy(c)
// makes every push wake c (at once from the main thread, before the next
// update loop from any other; see platform/core/ComponentWake.h).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/Component.h"
#include "platform/core/ComponentWake.h"

namespace lw {

class MainThreadQueue {
 public:
  void Enqueue(std::function<void()> action) {
    if (!action) return;
    std::shared_ptr<UpdateWaker> drain;
    {
      std::lock_guard lock(mutex_);
      actions_.push_back(std::move(action));
      queued_.store(actions_.size(), std::memory_order_release);
      drain = drain_;
    }
    // After the action is in: the drain it wakes finds it.
    if (drain) drain->Wake();
  }
  // Main thread, from the draining component (once it has an engine).
  void DrainedBy(Component* c) {
    auto waker = UpdateWaker::For(c);
    std::lock_guard lock(mutex_);
    drain_ = std::move(waker);
  }
  // Runs every queued action, including those queued by the actions themselves.
  void Drain() {
    // Drained once a frame by several owners, nearly always empty: no lock
    // then. An action queued after this look waits for the next drain, as it
    // would had it come a moment later.
    if (empty()) return;
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(mutex_);
        if (actions_.empty()) return;
        next = std::move(actions_.front());
        actions_.pop_front();
        queued_.store(actions_.size(), std::memory_order_release);
      }
      next();
    }
  }
  // The owner's update: drains, and puts the owner to sleep once the queue
  // is empty (a push wakes it; see DrainedBy).
  void DrainThenSleep(Component& owner) {
    Drain();
    if (empty()) owner.SleepUpdates();
  }
  // Without the lock: an action queued from another thread meanwhile may not
  // show yet (its push wakes the drain again).
  bool empty() const { return queued_.load(std::memory_order_acquire) == 0; }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return actions_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<size_t> queued_{0};  // actions_.size(), read without the lock
  std::deque<std::function<void()>> actions_;
  std::shared_ptr<UpdateWaker> drain_;
};

}  // namespace lw
