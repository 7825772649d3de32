// Kinematic bodies moved by code and carried by the step's velocity: every
// step must end exactly where placing the body before the step would have
// left it, and wherever that cannot be promised the body is placed as before.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/KinematicDrive.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/Rigidbody2D.h"

using namespace lw;

namespace {

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Runs a program of moves on its object, one call a frame.
class Script : public Component {
 public:
  std::function<void(GameObject&, int)> step;
  int frame = 0;
  void OnUpdate() override { step(*gameObject(), frame++); }
};

b2Body* BodyOf(Physics2D& physics, const GameObject* g) {
  for (b2Body* b = physics.world().GetBodyList(); b; b = b->GetNext()) {
    auto* rec = reinterpret_cast<PhysicsBody2D*>(b->GetUserData().pointer);
    if (rec && rec->object == g) return b;
  }
  return nullptr;
}

struct Trace {
  std::vector<std::string> trace;  // per frame, bit for bit
  std::vector<int> drivenFrames;   // frames whose move went by velocity
  uint64_t misses = 0;
  int queryMisses = 0;  // frames where a point query at the lift did not find it
};

// A kinematic lift whose object starts at the origin (signed zeros in play), slides,
// rests, climbs, jumps far, turns while it slides, then pushes towards a
// ball resting on a ledge; the same program with and without the drive.
Trace Play(bool drive, Vec2 offset) {
  Engine engine;
  std::unique_ptr<Physics2D> physics = Physics2D::Install(engine);
  physics->SetKinematicDrive(drive);
  GameObject* ledge = engine.CreateObject("Ledge");
  ledge->SetPosition({40, -5});
  ledge->AddComponent<BoxCollider2D>()->SetSize({6, 1});
  GameObject* ball = engine.CreateObject("Ball");
  ball->SetPosition({41, -3});
  ball->AddComponent<Rigidbody2D>();
  ball->AddComponent<CircleCollider2D>()->SetRadius(0.5f);

  GameObject* lift = engine.CreateObject("Lift");
  lift->AddComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Kinematic);
  auto* box = lift->AddComponent<BoxCollider2D>();
  box->SetSize({2, 0.4f});
  box->SetOffset(offset);  // off the object, the body origin (the shapes' centroid) is too
  auto* script = lift->AddComponent<Script>();
  script->step = [](GameObject& g, int f) {
    const float dt = Engine::Get().deltaTime();
    const Vec3 p = g.position();
    if (f < 60) {
      g.SetPosition({p.x + 1.3f * dt, p.y, 0});  // slide (steps no float sum hits evenly)
    } else if (f < 80) {
      // rest: not moved at all
    } else if (f < 100) {
      g.SetPosition({p.x, p.y + 0.7f * dt, 0});  // climb
    } else if (f == 100) {
      g.SetPosition({p.x + 30, p.y, 0});  // a jump no step may carry
    } else if (f < 130) {
      g.SetPosition({p.x + 0.5f * dt, p.y, 0});
      g.SetRotation(g.rotation() + 3);  // turning: placed
    } else if (f < 140) {
      g.SetRotation(0);
      g.SetPosition({p.x + 0.9f * dt, p.y, 0});
    } else {
      g.SetPosition({std::min(p.x + 2.5f * dt, 41.0f), -4.0f, 0});  // towards the ball on the ledge
    }
  };

  Trace run;
  uint64_t driven = physics->drivenMoves();
  for (int f = 0; f < 420; ++f) {
    engine.Frame();
    if (physics->drivenMoves() != driven) run.drivenFrames.push_back(f);
    driven = physics->drivenMoves();
    b2Body* lb = BodyOf(*physics, lift);
    b2Body* bb = BodyOf(*physics, ball);
    const b2Vec2 lp = lb->GetPosition();
    const b2Vec2 lc = lb->GetWorldCenter();
    const b2Vec2 lv = lb->GetLinearVelocity();
    const b2Vec2 bp = bb->GetPosition();
    const Vec3 op = lift->position();
    run.trace.push_back(std::to_string(f) + ": lift " + std::to_string(Bits(lp.x)) + "," + std::to_string(Bits(lp.y)) +
                        " c " + std::to_string(Bits(lc.x)) + "," + std::to_string(Bits(lc.y)) + " a " +
                        std::to_string(Bits(lb->GetAngle())) + " v " + std::to_string(Bits(lv.x)) + "," +
                        std::to_string(Bits(lv.y)) + " w " + std::to_string(Bits(lb->GetAngularVelocity())) +
                        " obj " + std::to_string(Bits(op.x)) + "," + std::to_string(Bits(op.y)) + "," +
                        std::to_string(Bits(lift->rotation())) + " ball " + std::to_string(Bits(bp.x)) + "," +
                        std::to_string(Bits(bp.y)) + (bb->IsAwake() ? " awake" : " asleep"));
    // Asked between frames, a query sees the lift where its object is.
    if (physics->OverlapPoint(op.xy()) != lift->GetComponent<BoxCollider2D>()) ++run.queryMisses;
  }
  run.misses = physics->drivenMisses();
  return run;
}

}  // namespace

TEST(KinematicDriveTest, EveryStepEndsWhereAPlacementWouldAndFallsBackWhereItCannotPromiseIt) {
  // The body origin on the object (at the origin: zeros) and off it.
  for (const Vec2 offset : {Vec2{0, 0}, Vec2{0.3f, 0.15f}}) {
    SCOPED_TRACE("offset " + std::to_string(offset.x) + "," + std::to_string(offset.y));
    const Trace placed = Play(false, offset);
    const Trace driven = Play(true, offset);
    EXPECT_TRUE(placed.drivenFrames.empty());
    ASSERT_EQ(placed.trace.size(), driven.trace.size());
    for (size_t i = 0; i < placed.trace.size(); ++i) {
      ASSERT_EQ(placed.trace[i], driven.trace[i]) << "first difference at frame " << i;
    }
    EXPECT_EQ(placed.queryMisses, 0);
    EXPECT_EQ(driven.queryMisses, 0);
    EXPECT_EQ(driven.misses, 0u);

    auto drove = [&](int f) {
      return std::find(driven.drivenFrames.begin(), driven.drivenFrames.end(), f) != driven.drivenFrames.end();
    };
    // Sliding from the origin and climbing: by velocity (the first frame's
    // move comes before the body exists in the world and is simply where it starts).
    for (int f = 2; f < 60; ++f) EXPECT_TRUE(drove(f)) << f;
    for (int f = 80; f < 100; ++f) EXPECT_TRUE(drove(f)) << f;
    // At rest nothing is moved; the jump, the turns and the move back to
    // level are placed.
    for (int f = 60; f < 80; ++f) EXPECT_FALSE(drove(f)) << f;
    for (int f = 100; f < 131; ++f) EXPECT_FALSE(drove(f)) << f;
    // Near the ball on the ledge it is placed again, every frame until the end.
    const int last = driven.drivenFrames.back();
    EXPECT_GT(last, 200);
    EXPECT_LT(last, 380);
    for (int f = last + 1; f < 420; ++f) EXPECT_FALSE(drove(f)) << f;
    // And it reached the ball and pushed it, the same in both.
    EXPECT_NE(placed.trace[last].substr(placed.trace[last].find(" ball ")),
              placed.trace.back().substr(placed.trace.back().find(" ball ")));
  }
}

// The landing speed over a table of starts and targets, signed zeros and far
// coordinates included: the step's own sums must give the target to the bit.
TEST(KinematicDriveTest, PlannedVelocityLandsExactlyUnderTheStepsSums) {
  b2World world(b2Vec2(0, -10));
  b2BodyDef def;
  def.type = b2_kinematicBody;
  b2Body* body = world.CreateBody(&def);
  const float h = 1.0f / 60;
  struct Case {
    b2Vec2 from, to;
  };
  std::vector<Case> cases = {
      {{0, 0}, {0, 0.0125f}},         {{-0.0f, 0}, {0, 0}},       {{0.0125f, -0.0f}, {0, -0.0f}},
      {{1000.0f, 3}, {1000.03f, 3}},  {{-7.5f, 2}, {-7.49f, 2}},  {{1e-8f, 0}, {-1e-8f, 0}},
      {{99999.0f, 0}, {99999.01f, 0}}, {{0.1f, 0.2f}, {0.1f, 0.2f}},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> where(-50, 50), step(-0.05f, 0.05f);
  for (int i = 0; i < 500; ++i) {
    const b2Vec2 a(where(rng), where(rng));
    cases.push_back({a, b2Vec2(a.x + step(rng), a.y + step(rng))});
  }
  // A plan may be refused (from or to zero, where the product alone must hit
  // the target and may not be able to): the body is placed then. Away from
  // zero the sum always has room.
  const size_t handMade = 8;
  int refusedAwayFromZero = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    body->SetTransform(c.from, 0);
    KinematicDrivePlan plan;
    if (!PlanKinematicDrive(*body, c.to, b2Vec2(0, 0), 0, h, plan)) {
      if (i >= handMade) ++refusedAwayFromZero;
      continue;
    }
    // What a placement and a step at rest leave: the centre comes from the
    // transform, then the step adds h * 0.
    const float cx = ((1.0f * 0 - 0.0f * 0) + c.to.x) + h * 0.0f;
    const float cy = ((0.0f * 0 + 1.0f * 0) + c.to.y) + h * 0.0f;
    EXPECT_EQ(Bits(plan.cx), Bits(cx));
    EXPECT_EQ(Bits(plan.cy), Bits(cy));
    body->SetLinearVelocity(b2Vec2(plan.vx, plan.vy));
    world.Step(h, 8, 3);
    EXPECT_TRUE(KinematicDriveLanded(*body, plan)) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
    body->SetLinearVelocity(b2Vec2(0, 0));
  }
  EXPECT_EQ(refusedAwayFromZero, 0);

  // Refused: a turn, and a move the step would clamp.
  body->SetTransform(b2Vec2(0, 0), 0);
  KinematicDrivePlan plan;
  EXPECT_FALSE(PlanKinematicDrive(*body, b2Vec2(0.01f, 0), b2Vec2(0, 0), 0.1f, h, plan));
  EXPECT_FALSE(PlanKinematicDrive(*body, b2Vec2(2.5f, 0), b2Vec2(0, 0), 0, h, plan));
}
