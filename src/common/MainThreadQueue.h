// A queue of parameterless actions, filled from any thread and drained
// completely, front first, on the main thread. An action queued while the
// queue drains runs in the same drain.
#pragma once

#include <atomic>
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
    queued_.store(actions_.size(), std::memory_order_release);
  }
  // Runs every queued action, including those queued by the actions themselves.
  void Drain() {
    // Drained once a frame by several owners, nearly always empty: no lock
    // then. An action queued after this look waits for the next drain, as it
    // would had it come a moment later.
    if (queued_.load(std::memory_order_acquire) == 0) return;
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
  size_t size() const {
    std::lock_guard lock(mutex_);
    return actions_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<size_t> queued_{0};  // actions_.size(), read without the lock
  std::deque<std::function<void()>> actions_;
};

}  // namespace lw
