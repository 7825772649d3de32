// The physics settings of a scene: gravity and the layers that collide with
// nothing (queries still see them: the drawing areas are found by a cast).
#pragma once

#include <vector>

#include "platform/core/ComponentRegistry.h"

namespace lw {

class PhysicsSettings : public Component {
 public:
  Vec2 gravity{0, -9.81f};
  std::vector<Layer> ignoreLayers;  // these layers touch no layer
  void OnCreate() override;
  static void Fields(FieldList<PhysicsSettings>& f) {
    f.Add("gravity", &PhysicsSettings::gravity).Add("ignoreLayers", &PhysicsSettings::ignoreLayers);
  }
};

}  // namespace lw
