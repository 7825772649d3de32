#include "platform/input/Input.h"

#include "platform/core/Camera.h"

namespace lw {
namespace {
Input* gInput = nullptr;
}

Input::Input() : previous_(gInput) { gInput = this; }
Input::~Input() {
  if (gInput == this) gInput = previous_;
}
Input* Input::Current() { return gInput; }

Pointer& Input::pointer() {
  static Pointer detached;
  return gInput ? gInput->pointer_ : detached;
}

void Input::BeginFrame() {
  if (script_) {
    Engine& e = Engine::Get();
    script_->Feed(e.time(), pointer_, [](Vec2 world) {
      Camera* cam = Camera::main();
      return cam ? cam->WorldToScreenPoint(world) : world;
    });
  }
  pointer_.BeginFrame();
}

}  // namespace lw
