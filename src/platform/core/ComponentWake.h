// What wakes a component that sleeps its updates (Component::SleepUpdates).
//
// WakeSignal: an event on the main thread that some components wait for (the
// screen changing size, a level coming on screen). Raising it wakes every
// subscriber, as WakeUpdates would: one later in the update order than
// whoever raised it is updated in that same frame, one earlier from the next.
//
// UpdateWaker: wakes one component from any thread. On the thread it was made
// on (the main thread) Wake() is WakeUpdates(); from any other it only sets a
// flag, and the engine wakes the component before its next update loop. It may
// be held by other threads and outlive the component (it then wakes nothing).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Object.h"

namespace lw {

class Component;

class WakeSignal {
 public:
  // c is woken at every Raise while it lives; subscribing twice is once.
  void Subscribe(Component* c);
  void Unsubscribe(const Component* c);
  void Raise();
  bool empty() const { return subscribers_.empty(); }

 private:
  std::vector<Ref<Component>> subscribers_;
};

class UpdateWaker;

// The wakes from other threads waiting for the engine's next update loop.
struct CrossThreadWakes {
  std::atomic<bool> pending{false};  // read without the lock every frame
  std::mutex mutex;
  std::vector<std::weak_ptr<UpdateWaker>> raised;
  // Main thread: wakes what was raised since the last call.
  void Deliver();
};

class UpdateWaker : public std::enable_shared_from_this<UpdateWaker> {
 public:
  // On the main thread, with an engine. Without one, Wake() does nothing.
  static std::shared_ptr<UpdateWaker> For(Component* c);
  void Wake();  // any thread

 private:
  friend struct CrossThreadWakes;
  Ref<Component> owner_;  // read on home_ only
  std::thread::id home_;
  std::shared_ptr<CrossThreadWakes> inbox_;
  std::atomic<bool> inInbox_{false};
};

}  // namespace lw
