// Whether a dynamic body may be near a box, as the broad phase would find it:
// "none" must never be said of a box a tree query would find a dynamic body
// in, through sleep, waking, moves and new fixtures.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <random>
#include <vector>

#include "platform/physics/DynamicReach.h"

using namespace lw;

namespace {

b2AABB Box(float x0, float y0, float x1, float y1) {
  b2AABB b;
  b.lowerBound.Set(x0, y0);
  b.upperBound.Set(x1, y1);
  return b;
}

// What a tree query says: a dynamic body's proxy overlaps the box.
bool TreeFindsDynamic(b2World& world, const b2AABB& box) {
  struct Finder : b2QueryCallback {
    bool found = false;
    bool ReportFixture(b2Fixture* f) override {
      if (f->GetBody()->GetType() == b2_dynamicBody) found = true;
      return !found;
    }
  } finder;
  world.QueryAABB(&finder, box);
  return finder.found;
}

b2Body* AddBall(b2World& world, b2BodyType type, b2Vec2 at, float radius = 0.5f) {
  b2BodyDef def;
  def.type = type;
  def.position = at;
  b2Body* body = world.CreateBody(&def);
  b2CircleShape s;
  s.m_radius = radius;
  body->CreateFixture(&s, 1);
  return body;
}

}  // namespace

TEST(DynamicReachTest, AgreesWithTheTreeThroughSleepMovesAndNewBodies) {
  b2World world(b2Vec2(0, -10));
  DynamicReach reach;
  b2BodyDef groundDef;
  b2Body* ground = world.CreateBody(&groundDef);
  b2PolygonShape floor;
  floor.SetAsBox(20, 0.5f);
  ground->CreateFixture(&floor, 0);
  b2Body* first = AddBall(world, b2_dynamicBody, b2Vec2(0, 3));
  AddBall(world, b2_staticBody, b2Vec2(8, 3));  // static: never "near"
  reach.ShapesChanged();

  std::mt19937 rng(3);
  std::uniform_real_distribution<float> x(-12, 12), y(-2, 8), size(0.05f, 2);
  bool sawAsleep = false, sawNear = false, sawClear = false;
  for (int step = 0; step < 240; ++step) {
    if (step == 100) {
      // Asleep on the floor by now; a kick wakes it without the world's
      // knowing (no shape changed).
      EXPECT_FALSE(first->IsAwake());
      first->SetLinearVelocity(b2Vec2(1, 9));
    }
    if (step == 120) {  // a second body, thrown in from the side
      b2Body* thrown = AddBall(world, b2_dynamicBody, b2Vec2(-10, 4), 0.3f);
      thrown->SetLinearVelocity(b2Vec2(6, 0));
      reach.ShapesChanged();
    }
    for (int q = 0; q < 6; ++q) {
      const float x0 = x(rng), y0 = y(rng);
      const b2AABB box = Box(x0, y0, x0 + size(rng), y0 + size(rng));
      const bool tree = TreeFindsDynamic(world, box);
      const bool near = reach.AnyNear(world, box);
      if (tree) {
        EXPECT_TRUE(near) << "step " << step << " box " << x0 << "," << y0;
      }
      sawNear = sawNear || near;
      sawClear = sawClear || !near;
    }
    // Right where each dynamic body is now: a kept box that did not follow
    // it would say "none".
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
      if (b->GetType() != b2_dynamicBody) continue;
      const b2Vec2 p = b->GetPosition();
      EXPECT_TRUE(reach.AnyNear(world, Box(p.x - 0.01f, p.y - 0.01f, p.x + 0.01f, p.y + 0.01f))) << step;
    }
    // Over the static ball, far from any dynamic one until the thrown ball comes.
    if (step < 120) {
      EXPECT_FALSE(reach.AnyNear(world, Box(7.9f, 2.9f, 8.1f, 3.1f))) << step;
    }
    world.Step(1.0f / 60, 8, 3);
    reach.Stepped();
    for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
      if (b->GetType() == b2_dynamicBody && !b->IsAwake()) sawAsleep = true;
    }
  }
  EXPECT_TRUE(sawAsleep);  // the kept boxes of sleeping bodies were asked too
  EXPECT_TRUE(sawNear);
  EXPECT_TRUE(sawClear);
}
