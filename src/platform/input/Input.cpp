/*
 * Each frame moves the script events that have come due into the pointer's queue before the
 * pointer applies that queue, so scripted input can take effect in the very frame it is timed for.
 */
#include "platform/input/Input.h"

#include <functional>

#include "platform/core/Camera.h"
#include "platform/core/CurrentInstance.h"

namespace lw {

Input::Input() { CurrentInstance<Input>::Enter(this); }
Input::~Input() { CurrentInstance<Input>::Leave(this); }
Pointer& Input::Detached() {
  static Pointer detached;
  return detached;
}

void Input::BeginFrame() {
  if (script_ && script_->Due(Engine::Get().time())) {
    Engine& e = Engine::Get();
    // Made once: the frame's events are fed through it every frame.
    static const std::function<Vec2(Vec2)> toScreen = [](Vec2 world) {
      Camera* cam = Camera::main();
      // With no main camera, world coordinates pass through as pixels.
      return cam ? cam->WorldToScreenPoint(world) : world;
    };
    script_->Feed(e.time(), pointer_, toScreen);
  }
  pointer_.BeginFrame();
}

}  // namespace lw
