// A queue of parameterless actions, filled from any thread and drained
// completely, front first, on the main thread. An action queued while the
// queue drains runs in the same drain.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace lw {

class MainThreadQueue {
 public:
  void Enqueue(std::function<void()> action) {
    if (!action) return;
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
  }
  // Runs every queued action, including those queued by the actions themselves.
  void Drain() {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(mutex_);
        if (actions_.empty()) return;
        next = std::move(actions_.front());
        actions_.pop_front();
      }
      next();
    }
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return actions_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> actions_;
};

}  // namespace lw
