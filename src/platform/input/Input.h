// The pointer as the game reads it each frame. Fed by the window's events, or
// in headless runs by a pointer script (times in game seconds, points in world units).
#pragma once

#include <functional>
#include <optional>

#include "platform/core/CurrentInstance.h"
#include "platform/core/Engine.h"
#include "platform/input/Pointer.h"
#include "platform/input/PointerScript.h"

namespace lw {

class Input : public EngineSystem {
 public:
  Input();
  ~Input() override;
  static Input* Current() { return CurrentInstance<Input>::Get(); }
  // The live pointer; a detached one when no input system runs. Inline:
  // read many times a frame.
  static Pointer& pointer() {
    Input* input = Current();
    return input ? input->pointer_ : Detached();
  }
  static void SetMultiTouchEnabled(bool enabled) { pointer().multiTouchEnabled = enabled; }

  void SetScript(PointerScript script) { script_ = std::move(script); }
  bool scriptFinished() const { return !script_ || script_->finished(); }
  void BeginFrame() override;
  unsigned steps() const override { return kBeginFrame; }

 private:
  static Pointer& Detached();
  Pointer pointer_;
  std::optional<PointerScript> script_;
};

}  // namespace lw
