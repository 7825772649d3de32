/*
 * Hands a scene's gravity and ignored layers to the live physics world once, on creation; without
 * a world they go nowhere.
 */
#include "platform/physics/PhysicsSettings.h"

#include "platform/physics/Physics2D.h"

namespace lw {

void PhysicsSettings::OnCreate() {
  Physics2D* physics = Physics2D::Current();
  if (!physics) return;
  physics->SetGravity(gravity);
  for (const Layer& l : ignoreLayers) {
    // Includes the layer itself, so its own colliders ignore each other too.
    for (int other = 0; other < 32; ++other) physics->IgnoreLayerCollision(l.value, other, true);
  }
}

LW_REGISTER_COMPONENT(PhysicsSettings, Component)

}  // namespace lw
