/*
 * Keeps a list of the enabled cameras and converts points between screen pixels and world units.
 * Enabling adds a camera to the list, disabling takes it out, and main() picks from it. Both
 * conversions read the shared Screen size and the position of the camera's object at the time of
 * the call.
 */
#include "platform/core/Camera.h"

#include <algorithm>
#include <vector>

#include "platform/core/Screen.h"

namespace lw {

int Screen::width = 540;
int Screen::height = 960;

namespace {
std::vector<Ref<Camera>>& Cameras() {
  static std::vector<Ref<Camera>> cams;
  return cams;
}
}  // namespace

Camera* Camera::main() {
  // The list is in order of enabling: a camera switched off and on again goes to the back.
  for (auto& c : Cameras()) {
    if (c && c->isActiveAndEnabled()) return c.get();
  }
  return nullptr;
}

void Camera::OnEnable() { Cameras().emplace_back(this); }
void Camera::OnDisable() {
  std::erase_if(Cameras(), [this](const Ref<Camera>& c) { return !c || c.get() == this; });
}

float Camera::aspect() const { return static_cast<float>(Screen::width) / static_cast<float>(Screen::height); }

Vec3 Camera::ScreenToWorldPoint(Vec3 s) const {
  const Vec3 c = gameObject()->position();
  // At 540 by 960 with size 8 the aspect is 0.5625, so x = 540 gives (2 - 1) * 8 * 0.5625, 4.5
  // units right of the camera.
  const float x = c.x + (2.0f * s.x / static_cast<float>(Screen::width) - 1.0f) * orthographicSize * aspect();
  const float y = c.y + (2.0f * s.y / static_cast<float>(Screen::height) - 1.0f) * orthographicSize;
  return {x, y, s.z};
}

Vec2 Camera::WorldToScreenPoint(Vec2 w) const {
  const Vec3 c = gameObject()->position();
  const float sx = ((w.x - c.x) / (orthographicSize * aspect()) + 1.0f) * 0.5f * static_cast<float>(Screen::width);
  const float sy = ((w.y - c.y) / orthographicSize + 1.0f) * 0.5f * static_cast<float>(Screen::height);
  return {sx, sy};
}

LW_REGISTER_COMPONENT(Camera, Component)

}  // namespace lw
