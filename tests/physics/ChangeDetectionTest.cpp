// The physics world hears of changes instead of looking for them: every kind
// of change made before a step is in the world after that step, exactly as a
// world built afresh from the scene has it, and a body nothing touched is not
// looked at.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/Rigidbody2D.h"
#include "support/ErrorLines.h"

using namespace lw;

namespace {

// Configure makes this layer ignore layer 0, where the scene's objects are unless a test moves
// them. Putting one object of a touching pair on it must end the contact.
constexpr int kIgnoredLayer = 9;

// What the Box2D world holds, by object path: each enabled body's settings
// and the world outline of each of its colliders' fixtures, and every
// touching pair.
struct FixtureShot {
  bool sensor = false;
  // The radius is compared for polygons too, since Box2D gives them a small skin radius.
  float friction = 0, restitution = 0, radius = 0;
  std::vector<Vec2> points;  // world
};
struct BodyShot {
  int type = 0;
  bool bullet = false, fixedRotation = false;
  float mass = 0, gravityScale = 0, linearDamping = 0, angularDamping = 0;
  // The key is what NameOf returns, and the value is a list because one collider may be made of
  // several fixtures.
  std::map<std::string, std::vector<FixtureShot>> colliders;  // by the collider's object
};
struct WorldShot {
  std::map<std::string, BodyShot> bodies;  // by the body's object
  std::vector<std::pair<std::string, std::string>> touching;
};

// The fixture's user data holds its Collider2D. The serial tells apart several colliders on one
// object, and it stays the same in a rebuilt world because Fresh replaces only the physics and
// keeps the components. The const_cast is there because GetUserData is not a const method.
std::string NameOf(const b2Fixture* f) {
  auto* c = reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
  return c->gameObject()->Path() + "#" + std::to_string(c->serial());
}

WorldShot Shoot(b2World& world) {
  WorldShot shot;
  for (b2Body* b = world.GetBodyList(); b; b = b->GetNext()) {
    // A disabled body is left out, so a world that keeps one for an inactive object compares equal
    // to a fresh world that has none.
    if (!b->IsEnabled()) continue;
    auto* rec = reinterpret_cast<PhysicsBody2D*>(b->GetUserData().pointer);
    // Bodies are filed by object path, so the objects in a scene need distinct paths or two bodies
    // would end up in one entry.
    BodyShot& s = shot.bodies[rec->object->Path()];
    s.type = b->GetType();
    s.bullet = b->IsBullet();
    s.fixedRotation = b->IsFixedRotation();
    s.mass = b->GetMass();
    s.gravityScale = b->GetGravityScale();
    s.linearDamping = b->GetLinearDamping();
    s.angularDamping = b->GetAngularDamping();
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
      FixtureShot fs;
      fs.sensor = f->IsSensor();
      fs.friction = f->GetFriction();
      fs.restitution = f->GetRestitution();
      const b2Shape* shape = f->GetShape();
      fs.radius = shape->m_radius;
      if (shape->GetType() == b2Shape::e_circle) {
        // Outlines are recorded in world coordinates. Two bodies with different origins but the
        // same shape in the same place then give the same shot.
        const b2Vec2 p = b->GetWorldPoint(static_cast<const b2CircleShape*>(shape)->m_p);
        fs.points.push_back({p.x, p.y});
      } else {
        // Whatever is not a circle is read as a polygon. That holds for the boxes, circles and
        // polygons these scenes use, and another shape type would need a branch of its own.
        const auto* poly = static_cast<const b2PolygonShape*>(shape);
        for (int i = 0; i < poly->m_count; ++i) {
          const b2Vec2 p = b->GetWorldPoint(poly->m_vertices[i]);
          fs.points.push_back({p.x, p.y});
        }
      }
      s.colliders[NameOf(f)].push_back(fs);
    }
  }
  for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) {
    // Box2D lists a contact as soon as the bounding boxes overlap, so pairs that do not really
    // touch have to be sifted out.
    if (!c->IsTouching()) continue;
    std::string a = NameOf(c->GetFixtureA()), b = NameOf(c->GetFixtureB());
    // Which fixture comes first in a contact, and the order of the contact list, depend on how the
    // world came about. Sorting within each pair, and then the whole list, makes two worlds
    // comparable.
    if (b < a) std::swap(a, b);
    shot.touching.emplace_back(std::move(a), std::move(b));
  }
  std::sort(shot.touching.begin(), shot.touching.end());
  return shot;
}

// The same to within rounding (a rebuilt body may keep its origin elsewhere).
void ExpectSame(const WorldShot& live, const WorldShot& fresh) {
  // The tolerance grows with the value: 0.0001 near zero and about 0.002 at 20. It is used for
  // what is calculated, namely mass, radius and points, while settings that are merely passed on
  // must match exactly.
  auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-4f * (1 + std::fabs(b)); };
  ASSERT_EQ(live.bodies.size(), fresh.bodies.size());
  // Walking through the fresh side is enough, because the sizes were found equal before: if each
  // fresh name exists in the live world, the live world has no extra ones. The colliders are
  // compared in the same way.
  for (const auto& [name, f] : fresh.bodies) {
    SCOPED_TRACE("body " + name);
    auto it = live.bodies.find(name);
    ASSERT_TRUE(it != live.bodies.end());
    const BodyShot& l = it->second;
    EXPECT_EQ(l.type, f.type);
    EXPECT_EQ(l.bullet, f.bullet);
    EXPECT_EQ(l.fixedRotation, f.fixedRotation);
    EXPECT_TRUE(near(l.mass, f.mass)) << l.mass << " vs " << f.mass;
    EXPECT_EQ(l.gravityScale, f.gravityScale);
    EXPECT_EQ(l.linearDamping, f.linearDamping);
    EXPECT_EQ(l.angularDamping, f.angularDamping);
    ASSERT_EQ(l.colliders.size(), f.colliders.size());
    for (const auto& [cname, fixtures] : f.colliders) {
      SCOPED_TRACE("collider " + cname);
      auto lc = l.colliders.find(cname);
      ASSERT_TRUE(lc != l.colliders.end());
      ASSERT_EQ(lc->second.size(), fixtures.size());
      // Fixtures and their points are compared by index, so the live world must also keep them in
      // the order in which a rebuild would create them.
      for (size_t i = 0; i < fixtures.size(); ++i) {
        const FixtureShot &a = lc->second[i], &b = fixtures[i];
        EXPECT_EQ(a.sensor, b.sensor);
        EXPECT_EQ(a.friction, b.friction);
        EXPECT_EQ(a.restitution, b.restitution);
        EXPECT_TRUE(near(a.radius, b.radius));
        ASSERT_EQ(a.points.size(), b.points.size());
        for (size_t k = 0; k < b.points.size(); ++k) {
          EXPECT_TRUE(near(a.points[k].x, b.points[k].x) && near(a.points[k].y, b.points[k].y))
              << "point " << k << ": (" << a.points[k].x << ", " << a.points[k].y << ") vs (" << b.points[k].x
              << ", " << b.points[k].y << ")";
        }
      }
    }
  }
  EXPECT_EQ(live.touching, fresh.touching);
}

// A small scene with one collider of each kind, a body with a collider on a
// child object, a static collider beside it under the same parent, a body
// touching a sensor, and a bystander. No gravity and no speed: a step moves
// nothing, so that a world stepped for a while and one built afresh agree.
struct Scene {
  Scene() {
    Configure(*physics);
    // The rig is shifted and turned so that local and world places differ for what hangs below it.
    // A change that ignored the parent would show up in the comparison.
    rig = engine.CreateObject("rig");
    rig->SetLocalPosition({0.5f, -0.25f, 0});
    rig->SetLocalRotation(10);
    body = engine.CreateObject("body", rig);
    rb = body->AddComponent<Rigidbody2D>();
    box = body->AddComponent<BoxCollider2D>();
    box->SetSize({1, 0.5f});
    box->SetTrigger(true);
    arm = engine.CreateObject("arm", body);
    arm->SetLocalPosition({1, 0, 0});
    circle = arm->AddComponent<CircleCollider2D>();
    circle->SetRadius(0.3f);
    circle->SetTrigger(true);
    // The post has a collider and no Rigidbody2D, so it is static although it shares its parent
    // with a dynamic body.
    post = engine.CreateObject("post", rig);
    post->SetLocalPosition({-3, 0, 0});
    post->AddComponent<BoxCollider2D>();
    pad = engine.CreateObject("pad");
    pad->SetLocalPosition({0, 5, 0});
    poly = pad->AddComponent<PolygonCollider2D>();
    poly->SetPoints({{-1, -1}, {1, -1}, {0, 1}});
    floater = engine.CreateObject("floater");
    // The offset of 0.1 from the pad's place makes the two overlap from the start, which gives the
    // one touching pair that the layer cases need.
    floater->SetLocalPosition({0.1f, 5.1f, 0});
    floater->AddComponent<Rigidbody2D>();
    floater->AddComponent<CircleCollider2D>()->SetTrigger(true);
    bystander = engine.CreateObject("bystander");
    bystander->SetLocalPosition({20, 20, 0});
    bystander->AddComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Kinematic);
    bystander->AddComponent<BoxCollider2D>();
    target = engine.CreateObject("target");
    // The target is turned and scaled so that re-parenting the arm to it with and without keeping
    // its world place gives two clearly different results.
    target->SetLocalPosition({-5, -5, 0});
    target->SetLocalRotation(30);
    target->SetLocalScale({2, 2, 1});
    // Lets the bodies and the touching pair be set up, so that a later change meets a settled
    // world and not one still being built.
    for (int i = 0; i < 3; ++i) engine.Frame();
  }
  // Both the first world and the one built by Fresh go through this. If only one of them had these
  // settings, the comparison would find differences that no change had caused.
  static void Configure(Physics2D& p) {
    p.SetGravity({0, 0});
    p.IgnoreLayerCollision(kIgnoredLayer, 0);
  }
  // The world the scene would have if it were built now.
  WorldShot Fresh() {
    // The old world is destroyed before the new one is installed, so anything wanted from it must
    // be recorded before calling Fresh. The engine and its objects stay, and a single frame brings
    // them into the new world.
    physics.reset();
    physics = Physics2D::Install(engine);
    Configure(*physics);
    engine.Frame();
    return Shoot(physics->world());
  }

  lw::testing::ErrorLines captured;  // before the engine: outlives it
  Engine engine;
  // Declared after the engine because the initializer needs it. Members are destroyed in reverse
  // order, so the physics also goes before the engine it was installed in.
  std::unique_ptr<Physics2D> physics = Physics2D::Install(engine);
  GameObject *rig, *body, *arm, *post, *pad, *floater, *bystander, *target;
  Rigidbody2D* rb;
  BoxCollider2D* box;
  CircleCollider2D* circle;
  PolygonCollider2D* poly;
};

// Each change is made to a new scene, followed by a single frame, and the stepped world is then
// compared with one rebuilt from the same objects. A new setter that affects physics belongs in
// this table.
TEST(ChangeDetection, EveryChangeIsInTheWorldAfterTheStepItWasMadeBefore) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
  } cases[] = {
      {"box size", [](Scene& t) { t.box->SetSize({1.5f, 0.25f}); }},
      {"box offset", [](Scene& t) { t.box->SetOffset({0.2f, 0.1f}); }},
      {"box trigger", [](Scene& t) { t.box->SetTrigger(false); }},
      {"box material", [](Scene& t) { t.box->SetMaterial(PhysicsMaterial2D{0.9f, 0.3f}); }},
      {"circle radius", [](Scene& t) { t.circle->SetRadius(0.45f); }},
      {"circle offset", [](Scene& t) { t.circle->SetOffset({0, 0.2f}); }},
      {"circle material gone", [](Scene& t) { t.circle->SetMaterial(std::nullopt); }},
      {"polygon outline", [](Scene& t) { t.poly->SetPoints({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}); }},
      {"polygon trigger", [](Scene& t) { t.poly->SetTrigger(true); }},
      {"body type kinematic", [](Scene& t) { t.rb->SetBodyType(RigidbodyType2D::Kinematic); }},
      {"body type static", [](Scene& t) { t.rb->SetBodyType(RigidbodyType2D::Static); }},
      {"mass", [](Scene& t) { t.rb->SetMass(3); }},
      {"gravity scale", [](Scene& t) { t.rb->SetGravityScale(0.5f); }},
      {"drag", [](Scene& t) { t.rb->SetDrag(0.3f, 0.7f); }},
      {"frozen rotation", [](Scene& t) { t.rb->SetFreezeRotation(true); }},
      {"continuous detection", [](Scene& t) { t.rb->SetCollisionDetection(CollisionDetectionMode2D::Continuous); }},
      {"body material", [](Scene& t) { t.rb->SetMaterial(PhysicsMaterial2D{0.1f, 0.8f}); }},
      {"not simulated", [](Scene& t) { t.rb->SetSimulated(false); }},
      {"layer of a body touching a sensor", [](Scene& t) { t.floater->SetLayer(kIgnoredLayer); }},
      {"layer of the sensor it touches", [](Scene& t) { t.pad->SetLayer(kIgnoredLayer); }},
      {"collider object moves", [](Scene& t) { t.arm->SetLocalPosition({1.5f, 0.3f, 0}); }},
      {"collider object turns", [](Scene& t) { t.arm->SetLocalRotation(40); }},
      {"collider object scales", [](Scene& t) { t.arm->SetLocalScale({2, 0.5f, 1}); }},
      {"collider object placed in the world", [](Scene& t) { t.arm->SetPosition({3, 2, 0}); }},
      {"body object moves", [](Scene& t) { t.body->SetLocalPosition({0.5f, 0.5f, 0}); }},
      {"body object turns", [](Scene& t) { t.body->SetLocalRotation(-25); }},
      {"body object scales", [](Scene& t) { t.body->SetLocalScale({1.5f, 1.5f, 1}); }},
      {"ancestor moves", [](Scene& t) { t.rig->SetLocalPosition({-1, 2, 0}); }},
      {"ancestor turns", [](Scene& t) { t.rig->SetLocalRotation(80); }},
      {"ancestor scales", [](Scene& t) { t.rig->SetLocalScale({0.5f, 2, 1}); }},
      {"static collider moves", [](Scene& t) { t.pad->SetLocalPosition({0.5f, 5, 0}); }},
      {"collider object re-parented, keeping its place", [](Scene& t) { t.arm->SetParent(t.target, true); }},
      {"collider object re-parented, keeping its local place",
       [](Scene& t) { t.arm->SetParent(t.target, false); }},
      {"body object becomes a root", [](Scene& t) { t.body->SetParent(nullptr, true); }},
      {"static collider goes under the body", [](Scene& t) { t.post->SetParent(t.body, true); }},
      {"collider object deactivated", [](Scene& t) { t.arm->SetActive(false); }},
      {"ancestor deactivated", [](Scene& t) { t.rig->SetActive(false); }},
      {"moved while inactive, then activated",
       [](Scene& t) {
         // The frames in between matter: the deactivation reaches the world first, then the move
         // happens while the body is out of it. Activating the rig again must bring in the new
         // place and not the one from before.
         t.rig->SetActive(false);
         t.engine.Frame();
         t.rig->SetLocalPosition({2, 2, 0});
         t.engine.Frame();
         t.rig->SetActive(true);
       }},
      {"moved while not simulated, then simulated",
       [](Scene& t) {
         // The same sequence by way of the simulated flag, with the object itself active all the
         // time.
         t.rb->SetSimulated(false);
         t.engine.Frame();
         t.body->SetLocalPosition({-1, 1, 0});
         t.engine.Frame();
         t.rb->SetSimulated(true);
       }},
      {"-0 for +0", [](Scene& t) { t.pad->SetLocalPosition({-0.0f, 5, 0}); }},
      {"the same place, to the bit", [](Scene& t) { t.body->SetLocalPosition(t.body->localPosition()); }},
      {"moved and moved back before the step",
       [](Scene& t) {
         // No frame runs between the two moves, so the world may hear of them but must end up
         // exactly where it began.
         const Vec3 was = t.rig->localPosition();
         t.rig->SetLocalPosition({4, 4, 0});
         t.rig->SetLocalPosition(was);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto scene = std::make_unique<Scene>();
    c.change(*scene);
    // Exactly one frame, since a second one could hide a change that arrives a step late.
    scene->engine.Frame();
    // This has to be taken before the call to Fresh, which destroys the world it is read from.
    const WorldShot live = Shoot(scene->physics->world());
    ExpectSame(live, scene->Fresh());
  }
}

TEST(ChangeDetection, TheSceneHasTheSensorPairItNeeds) {
  // The comparison above is only a fair judge of layers if the pair touches.
  Scene s;
  const WorldShot shot = Shoot(s.physics->world());
  ASSERT_EQ(shot.touching.size(), 1u);
  // The names in a pair are sorted, so the floater comes before the pad and is found in first.
  EXPECT_NE(shot.touching[0].first.find("floater"), std::string::npos);
  s.floater->SetLayer(kIgnoredLayer);
  s.engine.Frame();
  EXPECT_TRUE(Shoot(s.physics->world()).touching.empty());
}

// Only bodies something happened to are looked at; the count the world keeps
// tells them.
TEST(ChangeDetection, ABodyNothingTouchedIsNotLookedAt) {
  Scene s;
  Engine& engine = s.engine;
  Physics2D* physics = s.physics.get();
  GameObject *rig = s.rig, *body = s.body, *arm = s.arm, *pad = s.pad, *floater = s.floater, *bystander = s.bystander,
             *target = s.target;
  BoxCollider2D* box = s.box;
  // A body that moves by itself has its object's place written by the physics each step. Those
  // writes must not count as changes from outside, or it would be looked at every time.
  GameObject* faller = engine.CreateObject("faller");
  faller->SetLocalPosition({-20, 0, 0});
  faller->AddComponent<Rigidbody2D>();
  faller->AddComponent<CircleCollider2D>();
  faller->GetComponent<Rigidbody2D>()->SetVelocity({0, -3});  // moving: written back every step
  // The faller was added after the scene had settled, so its own setup has to be over before the
  // counting begins.
  engine.Frame();
  engine.Frame();
  // The cases share one scene and run in order, each starting from what the earlier ones left
  // behind. That is why the bystander goes to 21 and then to 22: going to 21 again would be no
  // change.
  struct Case {
    const char* what;
    std::function<void()> change;
    uint64_t looked;
  } cases[] = {
      {"nothing (one body moving by itself)", [] {}, 0},
      {"the same place, rotation, scale and layer to the bit",
       [&] {
         // Writing back the very value just read must be recognised as no change, whether it is
         // set as a local or as a world value.
         rig->SetLocalPosition(rig->localPosition());
         rig->SetLocalRotation(rig->localRotation());
         rig->SetLocalScale(rig->localScale());
         body->SetPosition(body->position());
         arm->SetRotation(arm->rotation());
         pad->SetLayer(pad->layer);
       },
       0},
      {"a box resized (built again without a look)", [&] { box->SetSize({2, 1}); }, 0},
      {"the bystander moved", [&] { bystander->SetLocalPosition({21, 20, 0}); }, 1},
      {"the bystander moved twice", [&] {
         // Two changes to one body before the same step cost one look, not two.
         bystander->SetLocalPosition({22, 20, 0});
         bystander->SetLocalRotation(3);
       }, 1},
      {"the collider on the child object moved", [&] { arm->SetLocalPosition({1.2f, 0, 0}); }, 1},
      {"the rig moved: the body and the static collider below", [&] { rig->SetLocalPosition({0, 0, 0}); }, 2},
      {"the floater's layer", [&] { floater->SetLayer(3); }, 1},
      {"an object with no collider below moved", [&] { target->SetLocalPosition({0, 0, 0}); }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter keeps running across the cases, so it is the difference that is compared.
    const uint64_t before = physics->bodiesLookedAt();
    c.change();
    engine.Frame();
    EXPECT_EQ(physics->bodiesLookedAt() - before, c.looked);
    const uint64_t after = physics->bodiesLookedAt();
    // A look must also settle the matter: a body that stayed marked as changed would be counted
    // again here.
    engine.Frame();  // and nothing again the step after
    EXPECT_EQ(physics->bodiesLookedAt(), after);
  }
  // The two frames above and two for each of the nine cases make 20, and at 3 units a second that
  // is about one unit down. The check makes sure that the zeros above were counted with a body
  // really in motion.
  EXPECT_LT(faller->position().y, -0.1f);  // it did move all along
}

}  // namespace
