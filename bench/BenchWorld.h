// Bench helpers shared by the physics and level benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <string>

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

// Times `ours` and `bare` (each runs `steps` steps) interleaved, so that both
// see the same machine state; the iteration time is ours per step, and the
// counters <oursName>, box2d_us (microseconds per step) and ratio.
template <class Ours, class Bare>
void Interleaved(benchmark::State& state, int steps, const std::string& oursName, Ours&& ours, Bare&& bare) {
  using Clock = std::chrono::steady_clock;
  double a = 0, b = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    bare();
    auto t2 = Clock::now();
    const double da = std::chrono::duration<double>(t1 - t0).count();
    a += da;
    b += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(da / steps);
  }
  const double n = static_cast<double>(state.iterations()) * steps;
  state.counters[oursName] = a / n * 1e6;
  state.counters["box2d_us"] = b / n * 1e6;
  state.counters["ratio"] = b > 0 ? a / b : 0;
}

}  // namespace lw::bench
