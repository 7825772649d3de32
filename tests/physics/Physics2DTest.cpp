// The 2D physics layer: bodies following their objects, contact events and who
// hears them, triggers, explicit mass, forces, queries, and strokes turned
// into bodies.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/physics/Collider2D.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/PolygonDecomposition.h"
#include "platform/physics/Rigidbody2D.h"
#include "platform/data/Template.h"
#include "support/ErrorLines.h"

using namespace lw;

namespace {

// Hears every contact event of its object and keeps a readable trace.
class Recorder : public Component {
 public:
  struct Begin {
    Ref<Collider2D> collider, own;
    Ref<Rigidbody2D> rigidbody;
    Ref<GameObject> body;
    std::vector<Vec2> contacts;
    Vec2 normal;
  };
  std::vector<std::string> log;
  std::vector<Begin> begins;
  bool sawLockedWorld = false;
  std::function<void(const Collision2D&)> onBegin;
  std::function<void(Collider2D&)> onEnter;
  std::vector<std::string>* sink = nullptr;  // outlives the recorder

  void OnTriggerEnter(Collider2D& other) override {
    Note("enter:" + other.gameObject()->name);
    if (onEnter) onEnter(other);
  }
  void OnTriggerExit(Collider2D& other) override { Note("exit:" + other.gameObject()->name); }
  void OnCollisionBegin(const Collision2D& c) override {
    Note("begin:" + c.collider->gameObject()->name);
    begins.push_back({c.collider, c.otherCollider, c.rigidbody, c.gameObject, c.contacts, c.normal});
    if (onBegin) onBegin(c);
  }
  void OnCollisionEnd(const Collision2D& c) override { Note("end:" + c.collider->gameObject()->name); }

 private:
  void Note(std::string s) {
    if (Physics2D* p = Physics2D::Current()) sawLockedWorld = sawLockedWorld || p->world().IsLocked();
    if (sink) sink->push_back(s);
    log.push_back(std::move(s));
  }
};

// Moves its object by code every frame, as the game's movers do.
class Mover : public Component {
 public:
  Vec2 velocity;
  void OnUpdate() override {
    Vec3 p = gameObject()->position();
    const float dt = Engine::Get().deltaTime();
    gameObject()->SetPosition({p.x + velocity.x * dt, p.y + velocity.y * dt, p.z});
  }
};

// A figure eight: the stroke crosses itself.
std::vector<Vec2> FigureEight(Vec2 center, float size, int n) {
  std::vector<Vec2> s;
  for (int i = 0; i < n; ++i) {
    const float t = 0.2f + 5.9f * static_cast<float>(i) / static_cast<float>(n - 1);
    s.push_back(center + Vec2{std::sin(t), std::sin(2 * t) * 0.5f} * size);
  }
  return s;
}

bool Alternates(const std::vector<std::string>& log, const std::string& begin, const std::string& end) {
  int open = 0;
  for (const auto& e : log) {
    if (e == begin && ++open > 1) return false;
    if (e == end && --open < 0) return false;
  }
  return true;
}

class Physics2DTest : public ::testing::Test {
 protected:

  GameObject* StaticBox(const std::string& name, Vec2 pos, Vec2 size, GameObject* parent = nullptr) {
    GameObject* g = engine.CreateObject(name, parent);
    g->SetPosition(pos);
    g->AddComponent<BoxCollider2D>()->SetSize(size);
    return g;
  }
  GameObject* Ball(const std::string& name, Vec2 pos, float radius = 0.5f) {
    GameObject* g = engine.CreateObject(name);
    g->SetPosition(pos);
    g->AddComponent<Rigidbody2D>();
    g->AddComponent<CircleCollider2D>()->SetRadius(radius);
    return g;
  }
  template <class F>
  int RunUntil(F done, int maxFrames = 240) {
    for (int i = 0; i < maxFrames; ++i) {
      engine.Frame();
      if (done()) return i + 1;
    }
    return -1;
  }

  lw::testing::ErrorLines captured;  // before the engine: outlives it
  Engine engine;
  std::unique_ptr<Physics2D> physics = Physics2D::Install(engine);
  std::vector<std::string>& errors = captured.lines;
};

TEST_F(Physics2DTest, BallLandsOnStaticBoxAndBothSidesHearTheOtherAfterTheStep) {
  GameObject* ground = StaticBox("Ground", {0, 0}, {10, 1});
  auto* groundRec = ground->AddComponent<Recorder>();
  GameObject* ball = Ball("Ball", {0.3f, 3});
  auto* ballRec = ball->AddComponent<Recorder>();

  ASSERT_GT(RunUntil([&] { return !ballRec->begins.empty(); }), 0);
  auto* groundCol = ground->GetComponent<BoxCollider2D>();
  auto* ballCol = ball->GetComponent<CircleCollider2D>();
  auto* ballRb = ball->GetComponent<Rigidbody2D>();

  ASSERT_EQ(ballRec->begins.size(), 1u);
  const auto& b = ballRec->begins[0];
  EXPECT_EQ(b.collider.get(), groundCol);
  EXPECT_EQ(b.own.get(), ballCol);
  EXPECT_EQ(b.rigidbody.get(), nullptr);
  EXPECT_EQ(b.body.get(), ground);  // no body: the collider's own object
  ASSERT_FALSE(b.contacts.empty());
  EXPECT_NEAR(b.contacts[0].y, 0.5f, 0.05f);
  EXPECT_NEAR(b.contacts[0].x, 0.3f, 0.05f);
  EXPECT_NEAR(b.normal.x, 0, 1e-4);
  EXPECT_NEAR(b.normal.y, 1, 1e-4);  // from the ground towards the ball

  ASSERT_EQ(groundRec->begins.size(), 1u);
  const auto& g = groundRec->begins[0];
  EXPECT_EQ(g.collider.get(), ballCol);
  EXPECT_EQ(g.own.get(), groundCol);
  EXPECT_EQ(g.rigidbody.get(), ballRb);
  EXPECT_EQ(g.body.get(), ball);
  EXPECT_NEAR(g.normal.y, -1, 1e-4);

  EXPECT_FALSE(ballRec->sawLockedWorld);
  EXPECT_FALSE(groundRec->sawLockedWorld);
  // The ball rests on the box: the pose was written back into its object.
  engine.RunSeconds(2);
  EXPECT_NEAR(ball->position().y, 1.0f, 0.03f);
  EXPECT_NEAR(ball->position().x, 0.3f, 0.01f);
  EXPECT_EQ(ballRec->log, (std::vector<std::string>{"begin:Ground"}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Physics2DTest, ColliderOnChildObjectIsPartOfTheBodyAndTheOtherBodyIsTheBodysObject) {
  GameObject* ground = StaticBox("Ground", {0, 0}, {10, 1});
  auto* groundRec = ground->AddComponent<Recorder>();
  GameObject* cart = engine.CreateObject("Cart");
  cart->SetPosition({0, 3});
  auto* cartRb = cart->AddComponent<Rigidbody2D>();
  auto* cartRec = cart->AddComponent<Recorder>();
  GameObject* wheel = engine.CreateObject("Wheel", cart);
  wheel->SetLocalPosition({1, -0.5f, 0});
  auto* wheelCol = wheel->AddComponent<CircleCollider2D>();
  wheelCol->SetRadius(0.25f);
  auto* wheelRec = wheel->AddComponent<Recorder>();

  ASSERT_GT(RunUntil([&] { return !groundRec->begins.empty(); }), 0);
  EXPECT_EQ(wheelCol->attachedRigidbody(), cartRb);
  const auto& g = groundRec->begins[0];
  EXPECT_EQ(g.collider.get(), wheelCol);
  EXPECT_EQ(g.rigidbody.get(), cartRb);
  EXPECT_EQ(g.body.get(), cart);
  EXPECT_NEAR(g.contacts[0].x, 1.0f, 0.05f);  // where the wheel is, not the cart's origin
  // Both the collider's object and the body's object hear it, once each.
  EXPECT_EQ(wheelRec->log, (std::vector<std::string>{"begin:Ground"}));
  EXPECT_EQ(cartRec->log, (std::vector<std::string>{"begin:Ground"}));
  ASSERT_EQ(cartRec->begins.size(), 1u);
  EXPECT_EQ(cartRec->begins[0].own.get(), wheelCol);
  // The wheel's object moved with the body.
  EXPECT_NEAR(wheel->position().y, 0.75f, 0.1f);
}

TEST_F(Physics2DTest, TriggersRaiseEnterAndExitFirstAndGiveNoResponse) {
  GameObject* zone = StaticBox("Zone", {0, 0}, {4, 1});
  zone->GetComponent<BoxCollider2D>()->SetTrigger(true);
  auto* zoneRec = zone->AddComponent<Recorder>();
  GameObject* wall = StaticBox("Wall", {0, 0}, {0.2f, 3});  // overlaps the zone: two statics never interact
  auto* wallRec = wall->AddComponent<Recorder>();
  GameObject* ball = Ball("Ball", {1, 3});
  auto* ballRec = ball->AddComponent<Recorder>();
  auto* sleeper = ball->AddComponent<Recorder>();
  sleeper->SetEnabled(false);  // a disabled component hears too

  engine.RunSeconds(1.5);
  EXPECT_EQ(zoneRec->log, (std::vector<std::string>{"enter:Ball", "exit:Ball"}));
  EXPECT_EQ(ballRec->log, (std::vector<std::string>{"enter:Zone", "exit:Zone"}));
  EXPECT_EQ(sleeper->log, ballRec->log);
  EXPECT_TRUE(wallRec->log.empty());
  EXPECT_LT(ball->position().y, -2.0f);  // fell straight through

  // A touch that starts together with a trigger overlap: the trigger comes first.
  StaticBox("Floor", {10, 0}, {4, 1});
  GameObject* area = StaticBox("Area", {10, 1}, {3, 3});
  area->GetComponent<BoxCollider2D>()->SetTrigger(true);
  GameObject* resting = Ball("Resting", {10, 0.99f});
  auto* restingRec = resting->AddComponent<Recorder>();
  engine.Frame();
  EXPECT_EQ(restingRec->log, (std::vector<std::string>{"enter:Area", "begin:Floor"}));
}

TEST_F(Physics2DTest, DeactivatingOrDisablingEndsTouchesAndReactivatingStartsThemAgain) {
  physics->SetGravity({0, 0});
  GameObject* zone = StaticBox("Zone", {0, 0}, {4, 4});
  zone->GetComponent<BoxCollider2D>()->SetTrigger(true);
  auto* zoneRec = zone->AddComponent<Recorder>();
  GameObject* ball = Ball("Ball", {0, 0});
  auto* ballRec = ball->AddComponent<Recorder>();
  auto* rb = ball->GetComponent<Rigidbody2D>();
  engine.Frame();
  EXPECT_EQ(ballRec->log, (std::vector<std::string>{"enter:Zone"}));

  zone->SetActive(false);
  engine.Frame();
  EXPECT_EQ(ballRec->log, (std::vector<std::string>{"enter:Zone", "exit:Zone"}));
  EXPECT_EQ(zoneRec->log, (std::vector<std::string>{"enter:Ball"}));  // inactive objects hear nothing
  zone->SetActive(true);
  engine.Frame();
  EXPECT_EQ(ballRec->log.back(), "enter:Zone");

  // The moving side: its body is disabled and keeps its velocity.
  rb->SetVelocity({0.5f, 0});
  ball->SetActive(false);
  engine.Frame();
  EXPECT_EQ(zoneRec->log.back(), "exit:Ball");
  EXPECT_EQ(physics->OverlapPoint({0, 0}, LayerMask::Of(0)), zone->GetComponent<BoxCollider2D>());
  EXPECT_EQ(ballRec->log.back(), "enter:Zone");  // heard nothing while inactive
  ball->SetActive(true);
  engine.Frame();
  EXPECT_EQ(zoneRec->log.back(), "enter:Ball");
  EXPECT_NEAR(rb->velocity().x, 0.5f, 1e-5);

  // A collider component switched off on its own.
  auto* circle = ball->GetComponent<CircleCollider2D>();
  circle->SetEnabled(false);
  engine.Frame();
  EXPECT_EQ(zoneRec->log.back(), "exit:Ball");
  circle->SetEnabled(true);
  engine.Frame();
  EXPECT_EQ(zoneRec->log.back(), "enter:Ball");
  // The ball's own object stayed active this time, so it heard both.
  EXPECT_EQ(ballRec->log, (std::vector<std::string>{"enter:Zone", "exit:Zone", "enter:Zone", "enter:Zone", "exit:Zone",
                                                    "enter:Zone"}));
}

TEST_F(Physics2DTest, ExplicitMassHoldsWhateverTheShapeAndTheCentreOfMassComesFromTheShapes) {
  physics->SetGravity({0, 0});
  struct Case {
    const char* name;
    float mass;
    std::function<void(GameObject*)> shape;
  };
  const std::vector<Case> cases = {
      {"small box", 1, [](GameObject* g) { g->AddComponent<BoxCollider2D>()->SetSize({0.2f, 0.2f}); }},
      {"large box", 3, [](GameObject* g) { g->AddComponent<BoxCollider2D>()->SetSize({4, 3}); }},
      {"circle", 0.5f, [](GameObject* g) { g->AddComponent<CircleCollider2D>()->SetRadius(2); }},
      {"stroke", 2, [](GameObject* g) {
         g->AddComponent<PolygonCollider2D>()->SetPoints(StrokeOutline(FigureEight({0, 0}, 1, 60), 0.05f));
       }},
  };
  float x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* g = engine.CreateObject(c.name);
    g->SetPosition({x, 0});
    x += 20;
    auto* rb = g->AddComponent<Rigidbody2D>();
    rb->SetMass(c.mass);
    c.shape(g);
    rb->AddForce({2, 0}, ForceMode2D::Impulse);
    engine.Frame();
    EXPECT_NEAR(rb->velocity().x, 2 / c.mass, 1e-4);
  }
  // An offset shape: the centre of mass sits in it, the object stays where it is.
  GameObject* g = engine.CreateObject("Offset");
  g->SetPosition({0, 50});
  auto* rb = g->AddComponent<Rigidbody2D>();
  auto* box = g->AddComponent<BoxCollider2D>();
  box->SetOffset({1, 0});
  engine.Frame();
  EXPECT_NEAR(rb->worldCenterOfMass().x, 1, 1e-5);
  EXPECT_NEAR(rb->worldCenterOfMass().y, 50, 1e-5);
  EXPECT_NEAR(g->position().x, 0, 1e-5);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Physics2DTest, ForceActsForOneStepAndImpulseAtOnce) {
  physics->SetGravity({0, 0});
  GameObject* g = Ball("Ball", {0, 0});
  auto* rb = g->GetComponent<Rigidbody2D>();
  rb->SetMass(2);
  rb->AddForce({6, 0});  // Δv = F·dt/m
  engine.Frame();
  const float dt = engine.deltaTime();
  EXPECT_NEAR(rb->velocity().x, 6 * dt / 2, 1e-6);
  engine.Frame();  // nothing more without a new force
  EXPECT_NEAR(rb->velocity().x, 6 * dt / 2, 1e-6);
  rb->AddForce({3, 0}, ForceMode2D::Impulse);
  engine.Frame();
  EXPECT_NEAR(rb->velocity().x, 6 * dt / 2 + 1.5f, 1e-5);
  // A kinematic body takes no force.
  rb->SetBodyType(RigidbodyType2D::Kinematic);
  rb->SetVelocity({0, 0});
  rb->AddForce({100, 0});
  engine.Frame();
  EXPECT_EQ(rb->velocity().x, 0);
}

class QueryTest : public Physics2DTest {
 protected:
  void SetUp() override {
    Physics2DTest::SetUp();
    physics->SetGravity({0, 0});
    zone = StaticBox("Zone", {2, 0}, {1, 4});
    zone->SetLayer(4);  // Water
    zone->GetComponent<BoxCollider2D>()->SetTrigger(true);
    wall = StaticBox("Wall", {5, 0}, {1, 4});
    ghost = StaticBox("Ghost", {8, 0}, {1, 4});
    ghost->SetLayer(2);  // Ignore Raycast
    ball = Ball("Ball", {5, 10});
  }
  Collider2D* Col(GameObject* g) { return g->GetComponent<Collider2D>(); }
  // A crowded world: overlaps, triggers, layers 0-5, bodies of every type.
  std::vector<GameObject*> Crowd(std::mt19937& rng, int n = 40) {
    std::uniform_real_distribution<float> coord(-6, 12), size(0.2f, 2.5f), angle(0, 360);
    std::vector<GameObject*> out;
    for (int i = 0; i < n; ++i) {
      GameObject* g = engine.CreateObject("Piece" + std::to_string(i));
      g->SetPosition({coord(rng), coord(rng)});
      g->SetRotation(angle(rng));
      g->SetLayer(static_cast<int>(rng() % 6));
      if (i % 3 == 0) {
        g->AddComponent<CircleCollider2D>()->SetRadius(size(rng) * 0.5f);
      } else {
        g->AddComponent<BoxCollider2D>()->SetSize({size(rng), size(rng)});
      }
      if (i % 7 == 0) g->GetComponent<Collider2D>()->SetTrigger(true);
      if (i % 5 == 0) g->AddComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Kinematic);
      out.push_back(g);
    }
    return out;
  }
  // What a cast from a to b must answer, from Box2D alone: the first-made
  // collider in the mask whose shape holds a, else the nearest one the
  // segment meets (the first made among equals).
  struct Expected {
    Collider2D* collider = nullptr;
    bool inside = false;
    b2Vec2 point, normal;
    float fraction = 2;
  };
  Expected Box2DAnswer(Vec2 a, Vec2 b, LayerMask mask) {
    Expected e;
    auto colliderOf = [](b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); };
    for (b2Body* body = physics->world().GetBodyList(); body; body = body->GetNext()) {
      if (!body->IsEnabled()) continue;
      for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        Collider2D* c = colliderOf(f);
        if (!mask.Contains(c->gameObject()->layer) || !f->TestPoint({a.x, a.y})) continue;
        if (!e.collider || c->serial() < e.collider->serial()) e.collider = c;
      }
    }
    if (e.collider || a == b) {
      e.inside = e.collider != nullptr;
      return e;
    }
    struct Every : b2RayCastCallback {
      LayerMask mask;
      Expected* e = nullptr;
      float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float t) override {
        auto* c = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
        if (!mask.Contains(c->gameObject()->layer)) return -1;
        if (!e->collider || t < e->fraction || (t == e->fraction && c->serial() < e->collider->serial())) {
          e->collider = c;
          e->point = p;
          e->normal = n;
          e->fraction = t;
        }
        return -1;  // every hit, whatever the order
      }
    } every;
    every.mask = mask;
    every.e = &e;
    physics->world().RayCast(&every, {a.x, a.y}, {b.x, b.y});
    return e;
  }
  GameObject *zone, *wall, *ghost, *ball;
};

TEST_F(QueryTest, LineCastFindsTheFirstColliderSeesTriggersAndRespectsMasks) {
  struct Case {
    const char* name;
    Vec2 a, b;
    LayerMask mask;
    GameObject* expect;
    float distance;
  };
  const LayerMask noWater{kDefaultRaycastLayers.value & ~(1u << 4)};
  const std::vector<Case> cases = {
      {"trigger first", {0, 0}, {10, 0}, kDefaultRaycastLayers, zone, 1.5f},
      {"mask skips the trigger", {0, 0}, {10, 0}, noWater, wall, 4.5f},
      {"default mask skips layer 2", {6, 0}, {10, 0}, kDefaultRaycastLayers, nullptr, 0},
      {"all layers see layer 2", {6, 0}, {10, 0}, LayerMask::All(), ghost, 1.5f},
      {"backwards", {10, 0}, {0, 0}, LayerMask::All(), ghost, 1.5f},
      {"starts inside", {5, 1}, {10, 1}, kDefaultRaycastLayers, wall, 0},
      {"zero length inside", {5.2f, -1}, {5.2f, -1}, kDefaultRaycastLayers, wall, 0},
      {"zero length inside a trigger", {2, 1.9f}, {2, 1.9f}, kDefaultRaycastLayers, zone, 0},
      {"zero length outside", {3.5f, 0}, {3.5f, 0}, kDefaultRaycastLayers, nullptr, 0},
      {"dynamic body", {5, 5}, {5, 20}, kDefaultRaycastLayers, ball, 4.5f},
      {"misses", {0, 3}, {10, 3}, LayerMask::All(), nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastHit2D hit = physics->Linecast(c.a, c.b, c.mask);
    if (!c.expect) {
      EXPECT_FALSE(hit);
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.collider, Col(c.expect));
    EXPECT_NEAR(hit.distance, c.distance, 1e-4);
    const float length = Distance(c.a, c.b);
    if (length > 0) {
      EXPECT_NEAR(hit.fraction, c.distance / length, 1e-5);
    }
  }
  RaycastHit2D hit = physics->Linecast({0, 0}, {10, 0});
  EXPECT_NEAR(hit.point.x, 1.5f, 1e-4);
  EXPECT_NEAR(hit.normal.x, -1, 1e-5);
}

TEST_F(QueryTest, RayCastAndPointQuery) {
  RaycastHit2D hit = physics->Raycast({0, 0}, {5, 0});  // not unit length, endless
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider, Col(zone));
  EXPECT_NEAR(hit.distance, 1.5f, 1e-4);
  EXPECT_FALSE(physics->Raycast({0, 0}, {1, 0}, 1.0f));
  EXPECT_FALSE(physics->Raycast({0, 0}, {-1, 0}));
  hit = physics->Raycast({0, 0}, {1, 0}, 100, LayerMask::Of(2));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider, Col(ghost));
  EXPECT_NEAR(hit.distance, 7.5f, 1e-3);
  EXPECT_NEAR(hit.fraction, 0.075f, 1e-5);
  // Far away, still found by an endless ray.
  StaticBox("Far", {0, -900}, {2, 2});
  hit = physics->Raycast({0, 0}, {0, -1});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit.distance, 899, 1e-2);

  EXPECT_EQ(physics->OverlapPoint({5, 1.9f}), Col(wall));
  EXPECT_EQ(physics->OverlapPoint({8, 0}), nullptr);
  EXPECT_EQ(physics->OverlapPoint({8, 0}, LayerMask::All()), Col(ghost));
  EXPECT_EQ(physics->OverlapPoint({5, 10.4f}), Col(ball));
  EXPECT_EQ(physics->OverlapPoint({0, 0}), nullptr);
  // Overlapping colliders: the one created first answers, whatever the order of the tree.
  GameObject* over = StaticBox("Over", {5, 0}, {3, 3});
  EXPECT_EQ(physics->OverlapPoint({5, 0}), Col(wall));
  EXPECT_EQ(physics->Linecast({5, 0}, {5, 0}).collider, Col(wall));
  engine.DestroyImmediate(wall);
  EXPECT_EQ(physics->OverlapPoint({5, 0}), Col(over));
  EXPECT_EQ(Col(over)->OverlapPoint({5, 1.4f}), true);
  EXPECT_EQ(Col(over)->OverlapPoint({5, 1.6f}), false);
  // Bad input: nothing found, one clear line.
  EXPECT_FALSE(physics->Linecast({NAN, 0}, {1, 0}));
  EXPECT_EQ(errors.size(), 1u);
}

// A cast walks the tree once for what holds its start and what it meets
// first: against a point query and Box2D's own ray cast, over random rays in
// a crowded world (overlaps, triggers, layers, masks, bodies of every type).
TEST_F(QueryTest, CastAgreesWithAPointQueryAndBox2DsOwnRayCast) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-6, 12);
  Crowd(rng);
  engine.Frame();
  const LayerMask masks[] = {LayerMask::All(), kDefaultRaycastLayers, LayerMask::Of(3),
                             LayerMask{LayerMask::Of(1).value | LayerMask::Of(4).value}};
  physics->SetQueryCaching(false);
  int inside = 0, hits = 0;
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    const Vec2 a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)};
    const LayerMask mask = masks[i % 4];
    const RaycastHit2D hit = physics->Linecast(a, b, mask);
    // Asked only whether anything is there: the same answer, found sooner.
    const float length = Distance(a, b);
    EXPECT_EQ(physics->RaycastAny(a, b - a, length, mask), static_cast<bool>(physics->Raycast(a, b - a, length, mask)));
    if (Collider2D* holder = physics->OverlapPoint(a, mask)) {
      ++inside;
      EXPECT_EQ(hit.collider, holder);
      EXPECT_EQ(hit.distance, 0);
      EXPECT_TRUE(hit.point == a);
      continue;
    }
    const Expected ref = Box2DAnswer(a, b, mask);
    ASSERT_FALSE(ref.inside);
    ASSERT_EQ(hit.collider, ref.collider);
    if (!ref.collider) continue;
    ++hits;
    EXPECT_EQ(hit.fraction, ref.fraction);
    EXPECT_EQ(hit.point.x, ref.point.x);
    EXPECT_EQ(hit.point.y, ref.point.y);
    EXPECT_EQ(hit.normal.x, ref.normal.x);
    EXPECT_EQ(hit.normal.y, ref.normal.y);
  }
  EXPECT_GT(inside, 100);  // both kinds of answer were asked for
  EXPECT_GT(hits, 500);
}

TEST_F(Physics2DTest, HandlersMayDestroyTheOtherSideDuringDispatch) {
  struct Case {
    const char* name;
    bool immediate;
  };
  for (const Case c : {Case{"deferred", false}, Case{"immediate", true}}) {
    SCOPED_TRACE(c.name);
    GameObject* ground = StaticBox("Ground", {0, 0}, {10, 1});
    auto* groundRec = ground->AddComponent<Recorder>();
    GameObject* zone = StaticBox("Zone", {20, 0}, {4, 4});
    zone->GetComponent<BoxCollider2D>()->SetTrigger(true);
    auto* zoneRec = zone->AddComponent<Recorder>();
    GameObject* ball = Ball("Ball", {0, 2});
    ball->AddComponent<Recorder>();
    ball->AddComponent<Recorder>();  // would hear after the ground's handler
    GameObject* diver = Ball("Diver", {20, 3});
    Ref<GameObject> ballRef(ball), diverRef(diver);
    Engine* e = &engine;
    groundRec->onBegin = [e, c](const Collision2D& col) {
      c.immediate ? e->DestroyImmediate(col.gameObject) : e->Destroy(col.gameObject);
    };
    zoneRec->onEnter = [e, c](Collider2D& other) {
      c.immediate ? e->DestroyImmediate(other.gameObject()) : e->Destroy(other.gameObject());
    };
    errors.clear();
    ASSERT_GT(RunUntil([&] { return !ballRef && !diverRef; }), 0);
    EXPECT_EQ(groundRec->log, (std::vector<std::string>{"begin:Ball", "end:Ball"}));
    EXPECT_EQ(zoneRec->log, (std::vector<std::string>{"enter:Diver", "exit:Diver"}));
    // "Now" inside the frame is refused: done deferred, with a line that says so.
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         "DestroyImmediate called inside a frame; call Engine::Destroy (deferred) instead"),
              c.immediate ? 2 : 0);
    engine.RunFrames(5);
    engine.DestroyImmediate(ground);
    engine.DestroyImmediate(zone);
  }
  EXPECT_EQ(physics->bodyCount(), 0);
}

TEST_F(Physics2DTest, HandlerThatDestroysItsOwnSideSkipsItsRemainingListeners) {
  GameObject* ground = StaticBox("Ground", {0, 0}, {10, 1});
  GameObject* ball = Ball("Ball", {0, 2});
  auto* first = ball->AddComponent<Recorder>();
  auto* second = ball->AddComponent<Recorder>();
  auto* groundRec = ground->AddComponent<Recorder>();
  Engine* e = &engine;
  first->onBegin = [e](const Collision2D& c) { e->Destroy(c.otherCollider->gameObject()); };
  Ref<GameObject> ballRef(ball);
  Ref<Recorder> secondRef(second);
  ASSERT_GT(RunUntil([&] { return !ballRef; }), 0);
  EXPECT_FALSE(secondRef);
  // The ground was created first, so it heard the begin first; the end comes
  // with the next dispatch pass, the ball being out of the world from its own handler on.
  EXPECT_EQ(groundRec->log, (std::vector<std::string>{"begin:Ball", "end:Ball"}));
}

TEST_F(Physics2DTest, HandlersMayChangeBodiesCreateThemAndReparent) {
  GameObject* ground = StaticBox("Ground", {0, 0}, {20, 1});
  auto* groundRec = ground->AddComponent<Recorder>();
  GameObject* ball = Ball("Ball", {0, 2});
  int spawned = 0;
  groundRec->onBegin = [&](const Collision2D& c) {
    if (c.gameObject->name != "Ball") return;
    c.rigidbody->SetBodyType(RigidbodyType2D::Kinematic);  // it sticks
    c.rigidbody->SetVelocity({0, 0});
    c.gameObject->SetParent(ground, true);
    Ball("Spawned", {5, 2});
    ++spawned;
  };
  engine.RunSeconds(2);
  EXPECT_EQ(spawned, 1);
  EXPECT_EQ(ball->parent(), ground);
  EXPECT_TRUE(ball->GetComponent<Rigidbody2D>()->isKinematic());
  const float stuck = ball->position().y;
  EXPECT_GT(stuck, 0.9f);
  EXPECT_NE(std::find(groundRec->log.begin(), groundRec->log.end(), "begin:Spawned"), groundRec->log.end());
  // Kinematic against static: the ball's touch ended after it stuck.
  EXPECT_NE(std::find(groundRec->log.begin(), groundRec->log.end(), "end:Ball"), groundRec->log.end());
  engine.RunSeconds(1);
  EXPECT_EQ(ball->position().y, stuck);
}

TEST_F(Physics2DTest, StaticColliderMovedByCodeCarriesItsBodyAndWhatRestsOnIt) {
  GameObject* lift = StaticBox("Lift", {0, 0}, {4, 0.5f});
  auto* mover = lift->AddComponent<Mover>();
  GameObject* ball = Ball("Ball", {0, 1});
  engine.RunSeconds(2);  // settles and falls asleep on the lift
  EXPECT_TRUE(ball->GetComponent<Rigidbody2D>()->IsSleeping());
  const float rest = ball->position().y - lift->position().y;
  EXPECT_NEAR(rest, 0.75f, 0.03f);

  mover->velocity = {0, 1};
  engine.RunSeconds(1);
  EXPECT_NEAR(lift->position().y, 1, 1e-3);
  EXPECT_NEAR(ball->position().y - lift->position().y, rest, 0.05f);
  mover->velocity = {0, -1};
  engine.RunSeconds(1.5);
  EXPECT_NEAR(ball->position().y - lift->position().y, rest, 0.05f);
  // The body itself is where the object is.
  mover->velocity = {};
  lift->SetPosition({30, 0, 0});
  engine.Frame();
  EXPECT_EQ(physics->OverlapPoint({30, 0.2f}), lift->GetComponent<Collider2D>());
  EXPECT_EQ(physics->OverlapPoint({0, -0.5f}), nullptr);
}

TEST_F(Physics2DTest, BodiesFollowTheirObjectsWhenCodeMovesThem) {
  physics->SetGravity({0, 0});
  GameObject* ball = Ball("Ball", {0, 0});
  auto* rb = ball->GetComponent<Rigidbody2D>();
  rb->SetVelocity({2, 0});
  engine.Frame();
  ball->SetPosition({10, 10, 3});
  ball->SetRotation(90);
  engine.Frame();
  EXPECT_NEAR(ball->position().x, 10 + 2 * engine.deltaTime(), 1e-4);
  EXPECT_NEAR(ball->position().y, 10, 1e-4);
  EXPECT_EQ(ball->position().z, 3);  // depth is the object's own
  EXPECT_NEAR(ball->rotation(), 90, 1e-3);
  EXPECT_NEAR(rb->velocity().x, 2, 1e-5);  // a teleport keeps the velocity

  // A kinematic body follows too; MovePosition sweeps it there in one step.
  GameObject* pad = engine.CreateObject("Pad");
  auto* padRb = pad->AddComponent<Rigidbody2D>();
  padRb->SetBodyType(RigidbodyType2D::Kinematic);
  pad->AddComponent<BoxCollider2D>();
  pad->SetPosition({-10, 0});
  engine.Frame();
  EXPECT_EQ(physics->OverlapPoint({-10, 0}), pad->GetComponent<Collider2D>());
  padRb->MovePosition({-8, 0});
  engine.Frame();
  EXPECT_NEAR(pad->position().x, -8, 1e-4);
  EXPECT_NEAR(padRb->velocity().x, 0, 1e-6);
  engine.Frame();
  EXPECT_NEAR(pad->position().x, -8, 1e-4);

  // A scaled object scales its shapes.
  GameObject* box = StaticBox("Box", {0, -20}, {1, 1});
  engine.Frame();
  EXPECT_EQ(physics->OverlapPoint({1.2f, -20}), nullptr);
  box->SetLocalScale({3, 1, 1});
  engine.Frame();
  EXPECT_EQ(physics->OverlapPoint({1.2f, -20}), box->GetComponent<Collider2D>());
  // Moved under a body: it becomes part of that body.
  box->SetParent(ball, true);
  engine.Frame();
  EXPECT_EQ(box->GetComponent<Collider2D>()->attachedRigidbody(), rb);
  rb->SetVelocity({0, 0});
  const Vec3 before = box->position();
  rb->SetVelocity({0, 3});
  engine.Frame();
  EXPECT_NEAR(box->position().y - before.y, 3 * engine.deltaTime(), 1e-3);
}

// A body looks at its objects only when something on their chains moved
// since its last look: each way a chain can move must still reach the body.
TEST_F(Physics2DTest, EveryMoveOnABodysChainsReachesTheBody) {
  physics->SetGravity({0, 0});
  struct Case {
    const char* what;
    // Builds the scene and returns the collider to find, then moves things;
    // the collider must then be found at `at` and no longer at `was`.
    std::function<Collider2D*(Engine&)> build;
    std::function<void()> move;
    Vec2 at, was;
  };
  GameObject* parent = nullptr;
  GameObject* child = nullptr;
  Rigidbody2D* rb = nullptr;
  const std::vector<Case> cases = {
      {"the parent of a static collider moved",
       [&](Engine& e) {
         parent = e.CreateObject("Holder");
         parent->SetPosition({0, 0});
         child = StaticBox("Wall", {0, 0}, {1, 1}, parent);
         return child->GetComponent<Collider2D>();
       },
       [&] { parent->SetPosition({5, 0}); }, {5, 0}, {0, 0}},
      {"a child collider moved on a body the code also moves",
       [&](Engine& e) {
         parent = Ball("Carrier", {0, 0}, 0.2f);
         rb = parent->GetComponent<Rigidbody2D>();
         rb->SetBodyType(RigidbodyType2D::Kinematic);
         child = e.CreateObject("Arm", parent);
         child->SetLocalPosition({2, 0, 0});
         child->AddComponent<BoxCollider2D>()->SetSize({0.5f, 0.5f});
         return child->GetComponent<Collider2D>();
       },
       [&] {
         parent->SetPosition({0, 3});
         child->SetLocalPosition({-2, 0, 0});
       },
       {-2, 3}, {2, 0}},
      {"a body under a body the step moves",
       [&](Engine& e) {
         parent = Ball("Outer", {0, 0}, 0.2f);
         parent->GetComponent<Rigidbody2D>()->SetVelocity({60, 0});  // 1 unit a frame
         child = e.CreateObject("Inner", parent);
         child->SetLocalPosition({0, 2, 0});
         child->AddComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Kinematic);
         child->AddComponent<BoxCollider2D>()->SetSize({0.5f, 0.5f});
         return child->GetComponent<Collider2D>();
       },
       // The inner body follows the outer one's move of the frame before.
       [] {}, {2, 2}, {0, 2}},
      {"a body moved while it was not simulated",
       [&](Engine&) {
         parent = Ball("Sleeper", {0, 0});
         rb = parent->GetComponent<Rigidbody2D>();
         rb->SetBodyType(RigidbodyType2D::Kinematic);
         return parent->GetComponent<Collider2D>();
       },
       [&] {
         rb->SetSimulated(false);
         engine.Frame();
         parent->SetPosition({0, -4});
         engine.Frame();
         rb->SetSimulated(true);
       },
       {0, -4}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GameObject*> roots;
    for (auto& r : engine.roots()) roots.push_back(r.get());
    for (GameObject* r : roots) engine.DestroyImmediate(r);
    Collider2D* collider = c.build(engine);
    engine.Frame();
    engine.Frame();
    c.move();
    engine.Frame();
    EXPECT_EQ(physics->OverlapPoint(c.at), collider);
    EXPECT_NE(physics->OverlapPoint(c.was), collider);
  }
}

TEST_F(Physics2DTest, BodyTypeChangesAndLayerMatrix) {
  GameObject* ground = StaticBox("Ground", {0, 0}, {10, 1});
  auto* groundRec = ground->AddComponent<Recorder>();
  GameObject* ball = Ball("Ball", {0, 1.2f});
  auto* rb = ball->GetComponent<Rigidbody2D>();
  engine.RunSeconds(1);
  EXPECT_EQ(groundRec->log, (std::vector<std::string>{"begin:Ball"}));
  // Kinematic against static: no pair at all.
  rb->SetBodyType(RigidbodyType2D::Kinematic);
  engine.Frame();
  EXPECT_EQ(groundRec->log, (std::vector<std::string>{"begin:Ball", "end:Ball"}));
  rb->SetBodyType(RigidbodyType2D::Dynamic);  // and back: the pair begins again
  engine.Frame();
  EXPECT_EQ(groundRec->log.back(), "begin:Ball");

  // Layers set to ignore each other pass through.
  physics->IgnoreLayerCollision(8, 0);
  EXPECT_TRUE(physics->GetIgnoreLayerCollision(0, 8));
  GameObject* ghost = Ball("Ghost", {3, 2});
  ghost->SetLayer(8);
  engine.RunSeconds(1);
  EXPECT_LT(ghost->position().y, -1);
  EXPECT_EQ(groundRec->log.back(), "begin:Ball");
  // And moving the resting ball onto that layer ends its touch.
  ball->SetLayer(8);
  engine.RunFrames(2);
  EXPECT_EQ(groundRec->log.back(), "end:Ball");
  physics->IgnoreLayerCollision(40, 0);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Physics2DTest, RebuildingABodysFixturesRaisesNoSpuriousEvents) {
  GameObject* ground = StaticBox("Ground", {0, 0}, {10, 1});
  auto* groundRec = ground->AddComponent<Recorder>();
  GameObject* crate = engine.CreateObject("Crate");
  crate->SetPosition({0, 1.0f});
  crate->AddComponent<Rigidbody2D>();
  crate->AddComponent<BoxCollider2D>();
  engine.RunSeconds(1);
  ASSERT_EQ(groundRec->log, (std::vector<std::string>{"begin:Crate"}));
  // A second collider moves the centroid: every fixture of the crate is rebuilt.
  GameObject* lamp = engine.CreateObject("Lamp", crate);
  lamp->SetLocalPosition({0, 2, 0});
  lamp->AddComponent<CircleCollider2D>()->SetRadius(0.3f);
  engine.RunSeconds(0.5);
  EXPECT_EQ(groundRec->log, (std::vector<std::string>{"begin:Crate"}));
  crate->GetComponent<BoxCollider2D>()->SetSize({1.2f, 1});
  engine.RunSeconds(0.5);
  EXPECT_EQ(groundRec->log, (std::vector<std::string>{"begin:Crate"}));
}

TEST_F(Physics2DTest, SelfCrossingStrokeBecomesADynamicBodyThatLandsWithoutNaN) {
  GameObject* ground = StaticBox("Ground", {0, -3}, {20, 1});
  auto* groundRec = ground->AddComponent<Recorder>();
  // The game's line object: at the world origin, with the stroke in world coordinates.
  GameObject* line = engine.CreateObject("Line");
  auto* poly = line->AddComponent<PolygonCollider2D>();
  const std::vector<Vec2> outline = StrokeOutline(FigureEight({3, 1}, 1.5f, 200), 0.05f);
  poly->SetPoints(outline);
  EXPECT_EQ(poly->GetPoints(), outline);
  EXPECT_EQ(poly->pointCount(), 400);
  EXPECT_GT(poly->pieceCount(), 10);
  auto* rb = line->AddComponent<Rigidbody2D>();
  rb->SetCollisionDetection(CollisionDetectionMode2D::Continuous);
  rb->SetMaterial(PhysicsMaterial2D{0.15f, 0});  // set after AddComponent, as the game does
  physics->SyncChanges();
  EXPECT_GT(poly->fixtureCount(), 10);
  const b2Body* lineBody = physics->world().GetBodyList();
  while (lineBody && lineBody->GetType() != b2_dynamicBody) lineBody = lineBody->GetNext();
  ASSERT_NE(lineBody, nullptr);
  for (const b2Fixture* f = lineBody->GetFixtureList(); f; f = f->GetNext()) {
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.15f);
    EXPECT_EQ(f->GetDensity(), 0);
  }

  engine.RunSeconds(4);
  const Affine2 m = line->worldMatrix();
  float lowest = 1e9f;
  for (Vec2 p : outline) {
    const Vec2 w = m.Apply(p);
    ASSERT_TRUE(std::isfinite(w.x) && std::isfinite(w.y));
    lowest = std::min(lowest, w.y);
  }
  EXPECT_GT(lowest, -2.5f - 0.05f);  // on the ground, not through it
  EXPECT_LT(lowest, -2.5f + 0.2f);
  EXPECT_LT(rb->velocity().Magnitude(), 0.2f);
  EXPECT_FALSE(groundRec->log.empty());
  // One pair of colliders, however many fixtures touch.
  EXPECT_TRUE(Alternates(groundRec->log, "begin:Line", "end:Line"));
  EXPECT_EQ(poly->GetPoints(), outline);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Physics2DTest, TinyStrokeFarFromTheOriginGetsASoundBody) {
  struct Case {
    const char* name;
    Vec2 at;
    float length;
  };
  for (const Case c : {Case{"near", {8, 15}, 0.05f}, Case{"far", {300, -400}, 0.02f}, Case{"dot", {8, 15}, 0.001f}}) {
    SCOPED_TRACE(c.name);
    physics->SetGravity({0, -9.81f});
    GameObject* line = engine.CreateObject(c.name);
    auto* poly = line->AddComponent<PolygonCollider2D>();
    const std::vector<Vec2> outline =
        StrokeOutline(std::vector<Vec2>{c.at, c.at + Vec2{c.length * 0.5f, c.length * 0.2f}, c.at + Vec2{c.length, 0}}, 0.05f);
    poly->SetPoints(outline);
    auto* rb = line->AddComponent<Rigidbody2D>();
    rb->SetCollisionDetection(CollisionDetectionMode2D::Continuous);
    rb->SetAngularVelocity(90);
    physics->SyncChanges();
    // The inertia is the shape's own: below mass × (farthest point from the centre)².
    const b2Body* body = physics->world().GetBodyList();
    ASSERT_NE(body, nullptr);
    const Vec2 center{body->GetWorldCenter().x, body->GetWorldCenter().y};
    float reach = 0;
    for (Vec2 p : outline) reach = std::max(reach, Distance(p, center));
    EXPECT_GT(body->GetInertia(), 0);
    EXPECT_LT(body->GetInertia(), rb->mass * reach * reach);
    engine.RunFrames(30);
    EXPECT_GT(poly->fixtureCount(), 0);
    const Vec2 com = rb->worldCenterOfMass();
    EXPECT_NEAR(com.x, c.at.x + c.length * 0.5f, 0.05f);
    EXPECT_LT(com.y, c.at.y - 0.5f * 9.81f * 0.25f + 0.05f);  // fell half a second
    EXPECT_TRUE(std::isfinite(line->rotation()));
    EXPECT_NEAR(rb->angularVelocity(), 90, 5);  // it spins about its centroid
    engine.DestroyImmediate(line);
  }
}

TEST_F(Physics2DTest, OutlinesWithoutAreaLeaveNoFixtureAndBadSizesAreReported) {
  GameObject* line = engine.CreateObject("Line");
  auto* poly = line->AddComponent<PolygonCollider2D>();
  line->AddComponent<Rigidbody2D>();
  for (const std::vector<Vec2>& outline :
       {std::vector<Vec2>{}, std::vector<Vec2>{{0, 0}, {1, 1}}, std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}, {3, 0}},
        std::vector<Vec2>{{0, 0}, {0, 0}, {0, 0}}}) {
    poly->SetPoints(outline);
    engine.Frame();
    EXPECT_EQ(poly->GetPoints(), outline);
    EXPECT_EQ(poly->fixtureCount(), 0);
  }
  EXPECT_TRUE(errors.empty());  // nothing noisy
  poly->SetPoints({{0, 0}, {NAN, 1}, {1, 1}});
  engine.Frame();
  EXPECT_EQ(poly->fixtureCount(), 0);
  errors.clear();
  // An outline with area after all.
  poly->SetPoints({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  engine.Frame();
  EXPECT_EQ(poly->fixtureCount(), 1);

  GameObject* flat = StaticBox("Flat", {0, 0}, {0, 1});
  engine.RunFrames(3);
  EXPECT_EQ(flat->GetComponent<Collider2D>()->fixtureCount(), 0);
  EXPECT_EQ(errors.size(), 1u);  // said once, not every frame
  auto* rb = line->GetComponent<Rigidbody2D>();
  rb->SetMass(-1);
  engine.RunFrames(3);
  EXPECT_EQ(errors.size(), 2u);
}

// Box2D asserts (or computes NaN) on coordinates near 1e19. Whatever code
// does to transforms and shapes at run time, nothing beyond the physics
// world's bounds reaches it: an error line each, and the rest keeps working.
TEST_F(Physics2DTest, FarTransformsAndShapesSetAtRunTimeNeverReachBox2D) {
  constexpr float kFar = 1e19f;
  StaticBox("Ground", {0, -1}, {40, 1});
  struct Case {
    const char* name;
    std::function<void(GameObject*)> spoil;  // applied to a falling crate after a few frames
  } cases[] = {
      {"moved far", [](GameObject* g) { g->SetPosition({kFar, 0}); }},
      {"moved far on both axes", [](GameObject* g) { g->SetPosition({-kFar, kFar}); }},
      {"scaled up", [](GameObject* g) { g->SetLocalScale({kFar, 1, 1}); }},
      {"box grown", [](GameObject* g) { g->GetComponent<BoxCollider2D>()->SetSize({kFar, 1}); }},
      {"offset far", [](GameObject* g) { g->GetComponent<BoxCollider2D>()->SetOffset({0, kFar}); }},
      {"child moved far", [](GameObject* g) { g->FindChild("Wheel")->SetLocalPosition({kFar, 0, 0}); }},
      {"outline far", [](GameObject* g) { g->FindChild("Roof")->GetComponent<PolygonCollider2D>()->SetPoints({{0, 0}, {kFar, 0}, {0, kFar}}); }},
      {"move target far", [](GameObject* g) { g->GetComponent<Rigidbody2D>()->MovePosition({kFar, kFar}); }},
  };
  std::vector<GameObject*> crates;
  float x = -15;
  for (auto& c : cases) {
    GameObject* g = engine.CreateObject(c.name);
    g->SetPosition({x += 3.5f, 1});
    g->AddComponent<Rigidbody2D>();
    g->AddComponent<BoxCollider2D>()->SetSize({1, 1});
    engine.CreateObject("Roof", g)->AddComponent<PolygonCollider2D>()->SetPoints({{-0.5f, 0.5f}, {0.5f, 0.5f}, {0, 1}});
    GameObject* wheel = engine.CreateObject("Wheel", g);
    wheel->SetLocalPosition({0, -0.5f, 0});
    wheel->AddComponent<CircleCollider2D>()->SetRadius(0.25f);
    crates.push_back(g);
  }
  GameObject* far = engine.CreateObject("Born far");
  far->SetPosition({kFar, -kFar});
  far->AddComponent<Rigidbody2D>();
  far->AddComponent<BoxCollider2D>();
  engine.RunFrames(10);
  for (size_t i = 0; i < crates.size(); ++i) cases[i].spoil(crates[i]);
  engine.RunFrames(120);
  for (b2Body* b = physics->world().GetBodyList(); b; b = b->GetNext()) {
    const b2Vec2 p = b->GetPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= kMaxPhysicsCoordinate * 2 &&
                std::fabs(p.y) <= kMaxPhysicsCoordinate * 2)
        << p.x << ", " << p.y;
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      const b2AABB box = f->GetAABB(0);
      EXPECT_LE(std::max(box.upperBound.x - box.lowerBound.x, box.upperBound.y - box.lowerBound.y), 4 * kMaxPhysicsCoordinate);
    }
  }
  // Each spoiled crate was reported by name, once; the one born far too.
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(std::count(errors.begin(), errors.end(), errors[i]), 1) << errors[i];
  }
  for (auto& c : cases) {
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(c.name) != std::string::npos; }))
        << c.name;
  }
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) { return e.find("Born far") != std::string::npos; }));
  // The world still simulates: a ball dropped now lands on the ground.
  GameObject* ball = Ball("Late ball", {-18, 3});
  engine.RunFrames(120);
  EXPECT_NEAR(ball->position().y, -0.5f + 0.5f, 0.05f);
}

TEST_F(Physics2DTest, LevelTemplatesSetTheFields) {
  std::vector<std::string> problems;
  auto tpl = Template::Parse(nlohmann::json::parse(R"({"name": "Cart", "position": [0, 5], "components": [
      {"type": "Rigidbody2D", "bodyType": "Kinematic", "mass": 2, "gravityScale": 0.5, "freezeRotation": true,
       "collisionDetection": "Continuous", "sharedMaterial": {"friction": 0.1, "bounciness": 0.5}}],
    "children": [{"name": "Hull", "components": [
      {"type": "PolygonCollider2D", "points": [[0, 0], [2, 0], [2, 1], [0, 1]], "offset": [-1, 0]},
      {"type": "CircleCollider2D", "radius": 0.25, "isTrigger": true, "sharedMaterial": null}]}]})"),
                             "cart", problems);
  ASSERT_TRUE(tpl) << (problems.empty() ? "" : problems[0]);
  GameObject* cart = Assets::Instantiate(tpl, nullptr);
  ASSERT_NE(cart, nullptr);
  auto* rb = cart->GetComponent<Rigidbody2D>();
  EXPECT_TRUE(rb->isKinematic());
  EXPECT_EQ(rb->mass, 2);
  EXPECT_EQ(rb->collisionDetection, CollisionDetectionMode2D::Continuous);
  ASSERT_TRUE(rb->sharedMaterial.has_value());
  EXPECT_EQ(rb->sharedMaterial->friction, 0.1f);
  GameObject* hull = cart->FindChild("Hull");
  auto* poly = hull->GetComponent<PolygonCollider2D>();
  EXPECT_EQ(poly->pointCount(), 4);
  EXPECT_FALSE(hull->GetComponent<CircleCollider2D>()->sharedMaterial.has_value());
  EXPECT_TRUE(hull->GetComponent<CircleCollider2D>()->isTrigger);
  engine.Frame();
  EXPECT_EQ(poly->attachedRigidbody(), rb);
  EXPECT_EQ(physics->OverlapPoint({0.5f, 5.5f}), poly);
  EXPECT_EQ(physics->OverlapPoint({1.5f, 5.5f}), nullptr);  // the offset moved it left

  problems.clear();
  EXPECT_FALSE(Template::Parse(nlohmann::json::parse(R"({"name": "Bad", "components": [
      {"type": "BoxCollider2D", "sharedMaterial": {"grip": 1}}]})"),
                               "bad", problems));
  EXPECT_FALSE(problems.empty());
}

TEST(Physics2DDeterminism, SameInputSameRun) {
  auto run = [] {
    Engine engine;
    auto physics = Physics2D::Install(engine);
    GameObject* ground = engine.CreateObject("Ground");
    ground->AddComponent<BoxCollider2D>()->SetSize({20, 1});
    std::vector<GameObject*> balls;
    for (int i = 0; i < 6; ++i) {
      GameObject* b = engine.CreateObject("B");
      b->SetPosition({i * 0.3f, 2.0f + i * 1.1f});
      b->AddComponent<Rigidbody2D>();
      b->AddComponent<CircleCollider2D>()->SetRadius(0.4f);
      balls.push_back(b);
    }
    engine.RunSeconds(3);
    std::vector<float> out;
    for (auto* b : balls) {
      out.push_back(b->position().x);
      out.push_back(b->position().y);
      out.push_back(b->rotation());
    }
    return out;
  };
  EXPECT_EQ(run(), run());
}

TEST_F(Physics2DTest, TriggerThatAppearsOverASleepingBodyStillReportsTheEnter) {
  StaticBox("Floor", {0, 0}, {6, 0.5f});
  GameObject* ball = Ball("Ball", {0, 0.75f});
  auto* rec = ball->AddComponent<Recorder>();
  engine.RunSeconds(2);
  ASSERT_TRUE(ball->GetComponent<Rigidbody2D>()->IsSleeping());
  GameObject* blast = StaticBox("Blast", {0, 1}, {2, 2});
  blast->GetComponent<BoxCollider2D>()->SetTrigger(true);
  blast->SetActive(false);
  engine.Frame();
  blast->SetActive(true);  // a blast area switched on around the sleeping ball
  engine.Frame();
  EXPECT_NE(std::find(rec->log.begin(), rec->log.end(), "enter:Blast"), rec->log.end());
}

// Kept query answers against a fresh search. Each row changes the world in
// one way; the queries asked before it (some aimed at what the row changes,
// some at random) are asked again, from what was kept and afresh, and must
// agree to the bit. Every row changes at least one answer, so an answer kept
// past that change shows up as a difference.
// Every ray kind, kept or searched, against Box2D alone, bit for bit: more
// distinct questions than answers are kept (found again, pushed out), asked
// along a few directions (the same one again, one that differs only in the
// sign of a zero), while layers are written between the questions and
// pieces moved between frames.
TEST_F(QueryTest, EveryRayKindKeptOrNotAgreesWithBox2D) {
  std::mt19937 rng(11);
  std::vector<GameObject*> crowd = Crowd(rng);
  StaticBox("Far", {40, 40}, {1, 1});  // every ray below ends short of the world's reach
  engine.Frame();
  struct Ask {
    int kind;  // 0 linecast, 1 ray, 2 whether a ray meets anything
    Vec2 a, dir;
    float distance;
    LayerMask mask;
  };
  const Vec2 dirs[] = {{1, 0}, {-0.0f, 1}, {0, 1}, {0.6f, -0.8f}, {3, 4}, {-2, 0.5f}};
  const LayerMask masks[] = {LayerMask::All(), kDefaultRaycastLayers, LayerMask::Of(3),
                             LayerMask{LayerMask::Of(1).value | LayerMask::Of(4).value}};
  std::uniform_real_distribution<float> coord(-6, 12), len(0.5f, 15);
  std::vector<Ask> pool;
  for (int i = 0; i < 40; ++i) {
    const float distance = i % 13 == 0 ? 0 : len(rng);  // a few of no length: only what holds the start
    pool.push_back({i % 3, {coord(rng), coord(rng)}, dirs[rng() % 6], distance, masks[rng() % 4]});
  }
  const uint64_t keptBefore = physics->queryCacheHits();
  int inside = 0, met = 0;
  for (int round = 0; round < 4000; ++round) {
    if (round % 97 == 96) {
      crowd[rng() % crowd.size()]->SetPosition({coord(rng), coord(rng)});
      engine.Frame();
    } else if (round % 11 == 10) {
      crowd[rng() % crowd.size()]->SetLayer(static_cast<int>(rng() % 6));
    }
    physics->SetQueryCaching(round % 500 < 450);  // and now and then without what was kept
    const Ask& q = pool[rng() % pool.size()];
    SCOPED_TRACE(::testing::Message() << "round " << round << " kind " << q.kind);
    const Vec2 b = q.kind == 0 ? q.a + q.dir * q.distance : q.a + q.dir.Normalized() * q.distance;
    const Expected ref = Box2DAnswer(q.a, b, q.mask);
    if (q.kind == 2) {
      EXPECT_EQ(physics->RaycastAny(q.a, q.dir, q.distance, q.mask), ref.collider != nullptr);
      continue;
    }
    const RaycastHit2D hit = q.kind == 0 ? physics->Linecast(q.a, b, q.mask) : physics->Raycast(q.a, q.dir, q.distance, q.mask);
    ASSERT_EQ(hit.collider, ref.collider);
    if (!ref.collider) continue;
    if (ref.inside) {
      ++inside;
      EXPECT_TRUE(hit.point == q.a);
      EXPECT_EQ(hit.distance, 0);
      continue;
    }
    ++met;
    EXPECT_EQ(hit.point.x, ref.point.x);
    EXPECT_EQ(hit.point.y, ref.point.y);
    EXPECT_EQ(hit.normal.x, ref.normal.x);
    EXPECT_EQ(hit.normal.y, ref.normal.y);
    if (q.kind == 0) {
      EXPECT_EQ(hit.fraction, ref.fraction);
    }
    EXPECT_NEAR(hit.distance, ref.fraction * Distance(q.a, b), 1e-4f);
  }
  EXPECT_GT(inside, 50);  // every kind of answer was asked for, and many were kept ones
  EXPECT_GT(met, 500);
  EXPECT_GT(physics->queryCacheHits() - keptBefore, 1000u);
  EXPECT_TRUE(errors.empty());
}

class KeptQueryTest : public Physics2DTest {
 protected:
  struct Query {
    int kind;  // 0 linecast, 1 ray, 2 point, 3 every collider at the point, 4 whether a ray meets anything
    Vec2 a, b;
    float distance;
    LayerMask mask;
  };
  struct Answer {
    RaycastHit2D hit;
    std::vector<Collider2D*> all;
    bool operator==(const Answer& o) const {
      const float x[6] = {hit.point.x, hit.point.y, hit.normal.x, hit.normal.y, hit.distance, hit.fraction};
      const float y[6] = {o.hit.point.x, o.hit.point.y, o.hit.normal.x, o.hit.normal.y, o.hit.distance,
                          o.hit.fraction};
      return hit.collider == o.hit.collider && std::memcmp(x, y, sizeof x) == 0 && all == o.all;
    }
  };
  Answer Ask(const Query& q) {
    Answer out;
    switch (q.kind) {
      case 0: out.hit = physics->Linecast(q.a, q.b, q.mask); break;
      case 1: out.hit = physics->Raycast(q.a, q.b, q.distance, q.mask); break;
      case 2: out.hit.collider = physics->OverlapPoint(q.a, q.mask); break;
      case 4: out.hit.distance = physics->RaycastAny(q.a, q.b, q.distance, q.mask) ? 1 : 0; break;
      default: out.all = physics->OverlapPointAll(q.a, q.mask); break;
    }
    return out;
  }
  std::vector<Answer> AskAll(const std::vector<Query>& qs) {
    std::vector<Answer> out;
    for (const Query& q : qs) out.push_back(Ask(q));
    return out;
  }
  // Through the middle of `target` from both sides, at its middle, and at random.
  std::vector<Query> QueriesFor(const GameObject* target) {
    const Vec2 c = target->position().xy();
    const LayerMask masks[] = {kDefaultRaycastLayers, LayerMask::All(), LayerMask::Of(5),
                               LayerMask{LayerMask::Of(0).value | LayerMask::Of(5).value}};
    std::uniform_real_distribution<float> coord(-7, 7), unit(-1, 1), len(1, 12);
    std::vector<Query> qs = {
        {1, {-8, 7}, c - Vec2{-8, 7}, std::numeric_limits<float>::infinity(), kDefaultRaycastLayers},
        {0, {8, -4}, c + (c - Vec2{8, -4}), 0, LayerMask::All()},
        {2, c, {}, 0, kDefaultRaycastLayers},
        {3, c, {}, 0, LayerMask::All()},
        {4, {-8, 7}, c - Vec2{-8, 7}, std::numeric_limits<float>::infinity(), kDefaultRaycastLayers},
    };
    for (int i = 0; i < 10; ++i) {
      const int kind = static_cast<int>(rng() % 4);
      const LayerMask mask = masks[rng() % 4];
      const Vec2 a{coord(rng), coord(rng)};
      if (kind == 0) qs.push_back({0, a, {coord(rng), coord(rng)}, 0, mask});
      if (kind == 1) {
        const float d = i % 3 == 0 ? std::numeric_limits<float>::infinity() : len(rng);
        qs.push_back({kind, a, {unit(rng), unit(rng)}, d, mask});
      }
      if (kind == 2 || kind == 3) qs.push_back({kind, a, {}, 0, mask});
    }
    return qs;
  }
  bool AnyBodyAwake() {
    for (const b2Body* b = physics->world().GetBodyList(); b; b = b->GetNext()) {
      if (b->GetType() != b2_staticBody && b->IsEnabled() && b->IsAwake()) return true;
    }
    return false;
  }
  std::mt19937 rng{20261225};
};

TEST_F(KeptQueryTest, EveryKeptAnswerIsAFreshOneAfterEveryKindOfChange) {
  StaticBox("Ground", {0, -5}, {16, 1});
  GameObject* wall = StaticBox("Wall", {3, 0}, {1, 4});
  GameObject* pillar = StaticBox("Pillar", {-3, 0}, {1, 3});
  pillar->SetLayer(5);
  GameObject* holder = engine.CreateObject("Holder");
  holder->SetPosition({0, 2.5f});
  GameObject* arm = StaticBox("Arm", {1, 0}, {0.6f, 0.6f}, holder);
  arm->SetPosition({1, 2.5f});
  GameObject* block = StaticBox("Block", {0, -4}, {0.8f, 0.8f});  // a box: it does not roll on for ever
  auto* blockBody = block->AddComponent<Rigidbody2D>();
  GameObject* kin = engine.CreateObject("Kin");
  kin->SetPosition({-1.5f, -2});
  auto* kinBody = kin->AddComponent<Rigidbody2D>();
  kinBody->SetBodyType(RigidbodyType2D::Kinematic);
  kin->AddComponent<CircleCollider2D>()->SetRadius(0.4f);
  GameObject* crate = StaticBox("Crate", {5, 3}, {0.8f, 0.8f});
  auto* crateBody = crate->AddComponent<Rigidbody2D>();
  crateBody->SetBodyType(RigidbodyType2D::Static);
  GameObject* poly = engine.CreateObject("Poly");
  poly->SetPosition({-5, 3});
  auto* outline = poly->AddComponent<PolygonCollider2D>();
  outline->SetPoints({{-1, -1}, {1, -1}, {0, 1}});
  GameObject* added = nullptr;
  ASSERT_GT(RunUntil([&] { return blockBody->IsSleeping(); }), 0);

  // Nothing awake, nothing moved: a step keeps every answer.
  {
    const std::vector<Query> qs = QueriesFor(wall);
    const std::vector<Answer> before = AskAll(qs);
    engine.Frame();
    const uint64_t hits = physics->queryCacheHits();
    EXPECT_TRUE(AskAll(qs) == before);
    EXPECT_EQ(physics->queryCacheHits() - hits, qs.size());
  }

  struct Row {
    const char* name;
    std::function<GameObject*()> target;  // what the aimed queries go through
    std::function<void()> change;
    int steps = 0;  // frames run after the change
  };
  const std::vector<Row> rows = {
      {"a step moves an awakened body", [&] { return block; },
       [&] { blockBody->SetVelocity({0, 6}); }, 1},
      {"a step moves a kinematic body", [&] { return kin; },
       [&] {
         kinBody->SetVelocity({3, 0});
         engine.Frame();
         kinBody->SetVelocity({0, 0});
       }},
      {"code moves a static collider", [&] { return wall; },
       [&] { wall->SetPosition({3.4f, 0.3f}); }, 1},
      {"code rotates one", [&] { return pillar; },
       [&] { pillar->SetRotation(35); }, 1},
      {"a parent's move carries a child's collider", [&] { return arm; },
       [&] { holder->SetPosition({-0.5f, 2}); }, 1},
      {"reparented", [&] { return arm; },
       [&] { arm->SetParent(pillar, false); }, 1},
      {"resized by its setter, no step", [&] { return wall; },
       [&] { wall->GetComponent<BoxCollider2D>()->SetSize({2, 5}); }},
      {"resized by its field, then a step", [&] { return pillar; },
       [&] { pillar->GetComponent<BoxCollider2D>()->SetSize({0.5f, 1.5f}); }, 1},
      {"an offset", [&] { return kin; }, [&] { kin->GetComponent<CircleCollider2D>()->SetOffset({0.5f, 0.5f}); }},
      {"a radius", [&] { return kin; }, [&] { kin->GetComponent<CircleCollider2D>()->SetRadius(0.9f); }},
      {"an outline", [&] { return poly; }, [&] { outline->SetPoints({{-1.5f, -1}, {1, -1.5f}, {1, 1}, {-1, 1}}); }},
      {"a collider made", [&] { return wall; }, [&] { added = StaticBox("Added", {3.2f, 0.3f}, {1, 1}); }},
      {"a collider destroyed", [&] { return added; },
       [&] { engine.DestroyImmediate(added->GetComponent<BoxCollider2D>()); }},
      {"a collider disabled", [&] { return wall; }, [&] { wall->GetComponent<Collider2D>()->SetEnabled(false); }},
      {"enabled again", [&] { return wall; }, [&] { wall->GetComponent<Collider2D>()->SetEnabled(true); }},
      {"its object deactivated", [&] { return pillar; }, [&] { pillar->SetActive(false); }},
      {"activated again", [&] { return pillar; }, [&] { pillar->SetActive(true); }},
      {"a layer written, no step", [&] { return wall; }, [&] { wall->SetLayer(2); }},
      {"a layer into the mask", [&] { return wall; }, [&] { wall->SetLayer(5); }},
      {"a layer written, then a step", [&] { return wall; },
       [&] { wall->SetLayer(0); }, 1},
      {"not simulated", [&] { return block; }, [&] { blockBody->SetSimulated(false); }},
      {"simulated again", [&] { return block; }, [&] { blockBody->SetSimulated(true); }},
      {"retyped, then a step", [&] { return crate; },
       [&] { crateBody->SetBodyType(RigidbodyType2D::Dynamic); }, 2},
      {"a body added above colliders, then steps", [&] { return arm; },
       [&] { pillar->AddComponent<Rigidbody2D>(); }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Everything asleep first: the row's change is then the only one.
    ASSERT_GT(RunUntil([&] { return !AnyBodyAwake(); }, 900), 0);
    const std::vector<Query> qs = QueriesFor(row.target());
    const std::vector<Answer> before = AskAll(qs);
    const uint64_t warm = physics->queryCacheHits();
    ASSERT_TRUE(AskAll(qs) == before);
    ASSERT_EQ(physics->queryCacheHits() - warm, qs.size()) << "every answer kept before the change";
    row.change();
    engine.RunFrames(row.steps);
    const std::vector<Answer> kept = AskAll(qs);
    physics->SetQueryCaching(false);
    const std::vector<Answer> fresh = AskAll(qs);
    physics->SetQueryCaching(true);
    int changed = 0;
    for (size_t i = 0; i < qs.size(); ++i) {
      EXPECT_TRUE(kept[i] == fresh[i]) << "query " << i << " (kind " << qs[i].kind << ")";
      changed += before[i] == fresh[i] ? 0 : 1;
    }
    EXPECT_GT(changed, 0) << "the row changes no answer: it would not show a stale one";
    // And asked once more, the answers come from what was kept.
    const uint64_t hits = physics->queryCacheHits();
    EXPECT_TRUE(AskAll(qs) == fresh);
    EXPECT_EQ(physics->queryCacheHits() - hits, qs.size());
  }
  EXPECT_TRUE(errors.empty());
}

// Runs an action from its update, once, on the frame it is armed for.
class OnFrame : public Component {
 public:
  uint64_t frame = 0;
  std::function<void()> action;
  void OnUpdate() override {
    if (action && Engine::Get().frameCount() == frame) action();
  }
};

// A level that is replaced is marked in the same frame that builds the new
// one: from the mark on, its colliders are out of the world, so the new
// bodies never meet them, and its components hear nothing more.
TEST_F(Physics2DTest, MarkedObjectLeavesTheWorldAtOnce) {
  GameObject* ground = StaticBox("Ground", {0, 0}, {10, 1});
  auto* groundRec = ground->AddComponent<Recorder>();
  GameObject* old = Ball("Old", {0, 1});
  std::vector<std::string> oldHeard;
  old->AddComponent<Recorder>()->sink = &oldHeard;
  ASSERT_GT(RunUntil([&] { return !groundRec->log.empty(); }), 0);
  engine.RunFrames(30);  // at rest on the ground
  ASSERT_EQ(groundRec->log, (std::vector<std::string>{"begin:Old"}));
  const size_t heardBefore = oldHeard.size();

  Recorder* newRec = nullptr;
  GameObject* spawned = nullptr;
  auto* trigger = engine.CreateObject("Swap")->AddComponent<OnFrame>();
  trigger->frame = engine.frameCount() + 1;
  trigger->action = [&] {
    const Vec2 at = old->position().xy();
    engine.Destroy(old);
    spawned = Ball("New", at + Vec2{0.3f, 0});  // overlaps the old ball
    newRec = spawned->AddComponent<Recorder>();
  };
  engine.Frame();
  ASSERT_NE(spawned, nullptr);
  const float x = spawned->position().x;
  engine.RunFrames(30);
  EXPECT_NEAR(spawned->position().x, x, 1e-4f);  // not shoved sideways
  EXPECT_EQ(newRec->log, (std::vector<std::string>{"begin:Ground"}));
  EXPECT_EQ(groundRec->log, (std::vector<std::string>{"begin:Old", "end:Old", "begin:New"}));
  EXPECT_EQ(oldHeard.size(), heardBefore);  // no end event for the marked side

  // Out of the queries at once, whole objects and single colliders alike.
  GameObject* box = StaticBox("Box", {20, 0}, {2, 2});
  GameObject* other = StaticBox("Other", {30, 0}, {2, 2});
  engine.Frame();
  ASSERT_EQ(physics->OverlapPoint({20, 0}), box->GetComponent<Collider2D>());
  engine.Destroy(box);
  EXPECT_EQ(physics->OverlapPoint({20, 0}), nullptr);
  engine.Destroy(other->GetComponent<Collider2D>());
  EXPECT_EQ(physics->OverlapPoint({30, 0}), nullptr);
  engine.Frame();
  EXPECT_TRUE(errors.empty());
}

}  // namespace
