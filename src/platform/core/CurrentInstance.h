// Which instance of a class is "the current one" (the engine, the physics
// world, the routine scheduler...): the newest that is still alive.
//
//   Engine::Engine()  { CurrentInstance<Engine>::Enter(this); }
//   Engine::~Engine() { CurrentInstance<Engine>::Leave(this); }
//   Engine* Engine::Current() { return CurrentInstance<Engine>::Get(); }
//
// Instances may be destroyed in any order: leaving takes only that instance
// out, so destroying an older one keeps the newer one current, and the
// newest's leaving hands over to the newest still alive before it, never to
// one already gone. Main thread only.
#pragma once

#include <algorithm>
#include <vector>

namespace lw {

template <class T>
class CurrentInstance {
 public:
  static T* Get() { return current_; }
  static void Enter(T* instance) {
    live_.push_back(instance);
    current_ = instance;
  }
  static void Leave(T* instance) {
    auto it = std::find(live_.rbegin(), live_.rend(), instance);
    if (it == live_.rend()) return;
    live_.erase(std::next(it).base());
    current_ = live_.empty() ? nullptr : live_.back();
  }

 private:
  static inline std::vector<T*> live_;
  static inline T* current_ = nullptr;
};

}  // namespace lw
