// Bench helpers shared by the physics and level benchmarks.
#pragma once

#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace lw::bench {

// A copy of a world made with Box2D calls alone: same bodies, poses,
// velocities, fixtures and masses, no listener, no filter.
inline std::unique_ptr<b2World> CloneWorld(b2World& from) {
  auto to = std::make_unique<b2World>(from.GetGravity());
  to->SetAllowSleeping(from.GetAllowSleeping());
  std::vector<b2Body*> bodies;
  for (b2Body* b = from.GetBodyList(); b; b = b->GetNext()) bodies.push_back(b);
  for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {  // creation order
    b2Body* b = *it;
    b2BodyDef def;
    def.type = b->GetType();
    def.position = b->GetPosition();
    def.angle = b->GetAngle();
    def.linearVelocity = b->GetLinearVelocity();
    def.angularVelocity = b->GetAngularVelocity();
    def.linearDamping = b->GetLinearDamping();
    def.angularDamping = b->GetAngularDamping();
    def.gravityScale = b->GetGravityScale();
    def.bullet = b->IsBullet();
    def.fixedRotation = b->IsFixedRotation();
    def.awake = b->IsAwake();
    def.enabled = b->IsEnabled();
    b2Body* c = to->CreateBody(&def);
    std::vector<b2Fixture*> fixtures;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) fixtures.push_back(f);
    for (auto ft = fixtures.rbegin(); ft != fixtures.rend(); ++ft) {
      b2FixtureDef fd;
      fd.shape = (*ft)->GetShape();
      fd.friction = (*ft)->GetFriction();
      fd.restitution = (*ft)->GetRestitution();
      fd.isSensor = (*ft)->IsSensor();
      fd.density = 0;
      c->CreateFixture(&fd);
    }
    if (def.type == b2_dynamicBody) {
      b2MassData md;
      b->GetMassData(&md);
      c->SetMassData(&md);
    }
  }
  return to;
}

}  // namespace lw::bench
