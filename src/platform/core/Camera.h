// The orthographic camera: `orthographicSize` is half the view height in world
// units; half the width is size * aspect.
#pragma once

#include "platform/core/Math.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class Camera : public Component {
 public:
  float orthographicSize = 8.0f;
  Color backgroundColor{0.55f, 0.78f, 0.93f, 1};

  static Camera* main();  // the first enabled camera made
  float aspect() const;   // screen width / height
  // Screen pixels with y from the bottom (depth ignored) to world.
  Vec3 ScreenToWorldPoint(Vec3 screen) const;
  Vec2 WorldToScreenPoint(Vec2 world) const;

  void OnEnable() override;
  void OnDisable() override;
  static void Fields(FieldList<Camera>& f) {
    f.Add("orthographicSize", &Camera::orthographicSize).Add("backgroundColor", &Camera::backgroundColor);
  }
};

}  // namespace lw
