#include "platform/physics/Physics2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "platform/core/Log.h"
#include "platform/physics/PolygonDecomposition.h"
#include "platform/physics/StepClock.h"
#include "platform/core/CurrentInstance.h"

namespace lw {
namespace {

// Passes of one dispatch: events raised by handlers are dispatched in the
// following pass; whatever is left after the last waits for the next step.
constexpr int kMaxDispatchPasses = 8;
// Removal events of a dying collider are dispatched while it still exists;
// handlers that destroy more colliders from there nest at most this deep.
constexpr int kMaxDispatchDepth = 4;
// More fixtures than this are removed from a dynamic body in bulk (see
// DestroyFixtures).
constexpr size_t kBulkRemoval = 8;

b2Vec2 ToB2(Vec2 v) { return {v.x, v.y}; }
Vec2 FromB2(const b2Vec2& v) { return {v.x, v.y}; }
bool Finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// Finite and within the physics world's bounds (NaN fails too).
bool InWorld(Vec2 v) { return std::fabs(v.x) <= kMaxPhysicsCoordinate && std::fabs(v.y) <= kMaxPhysicsCoordinate; }
bool InWorld(const ShapePiece2D& p) {
  if (p.count == 0) return InWorld(p.center) && p.radius <= kMaxPhysicsCoordinate;
  for (int i = 0; i < p.count; ++i) {
    if (!InWorld(p.v[i])) return false;
  }
  return true;
}
std::string Text(Vec2 v) {
  std::string s = "(";
  s += std::to_string(v.x);
  s += ", ";
  s += std::to_string(v.y);
  s += ")";
  return s;
}
const std::string kBounds = "+-" + std::to_string(static_cast<int>(kMaxPhysicsCoordinate));

Collider2D* ColliderOf(const b2Fixture* f) {
  return reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

uint64_t PairKey(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(a) << 32) | b;
}
bool KeyHas(uint64_t key, uint32_t serial) {
  return static_cast<uint32_t>(key >> 32) == serial || static_cast<uint32_t>(key) == serial;
}

// World position and rotation of an object; a root object's are its local ones.
void ReadPose(const GameObject* g, Vec2& position, float& rotation) {
  if (!g->parent()) {
    position = g->localPosition().xy();
    rotation = g->localRotation();
  } else {
    position = g->position().xy();
    rotation = g->rotation();
  }
}

b2BodyType ToB2(RigidbodyType2D t) {
  switch (t) {
    case RigidbodyType2D::Kinematic: return b2_kinematicBody;
    case RigidbodyType2D::Static: return b2_staticBody;
    default: return b2_dynamicBody;
  }
}

bool Near(const Affine2& x, const Affine2& y) {
  auto close = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * (1.0f + std::fabs(b)); };
  return close(x.a, y.a) && close(x.b, y.b) && close(x.c, y.c) && close(x.d, y.d) && close(x.tx, y.tx) &&
         close(x.ty, y.ty);
}

bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Unit-density area, centroid and inertia about the centroid of one piece,
// in double and relative to its own first point so that a piece far from the
// origin keeps its precision.
void PieceMass(const ShapePiece2D& p, double& area, double& cx, double& cy, double& inertia) {
  if (p.count == 0) {
    const double r = p.radius;
    area = 3.14159265358979323846 * r * r;
    cx = p.center.x;
    cy = p.center.y;
    inertia = 0.5 * area * r * r;
    return;
  }
  const double rx = p.v[0].x, ry = p.v[0].y;
  double a = 0, mx = 0, my = 0, i = 0;
  for (int k = 1; k + 1 < p.count; ++k) {
    const double e1x = p.v[k].x - rx, e1y = p.v[k].y - ry;
    const double e2x = p.v[k + 1].x - rx, e2y = p.v[k + 1].y - ry;
    const double d = e1x * e2y - e1y * e2x;
    const double t = 0.5 * d;
    a += t;
    mx += t * (e1x + e2x) / 3.0;
    my += t * (e1y + e2y) / 3.0;
    const double ix = e1x * e1x + e2x * e1x + e2x * e2x;
    const double iy = e1y * e1y + e2y * e1y + e2y * e2y;
    i += (0.25 / 3.0) * d * (ix + iy);
  }
  if (a < 0) {  // clockwise: same magnitudes
    a = -a;
    mx = -mx;
    my = -my;
    i = -i;
  }
  if (a <= 0) {
    area = 0;
    cx = rx;
    cy = ry;
    inertia = 0;
    return;
  }
  const double lx = mx / a, ly = my / a;
  area = a;
  cx = rx + lx;
  cy = ry + ly;
  inertia = std::max(0.0, i - a * (lx * lx + ly * ly));
}

}  // namespace

// --- Box2D callbacks -------------------------------------------------------

class Physics2D::Listener : public b2ContactListener {
 public:
  explicit Listener(Physics2D& p) : p_(p) {}
  void BeginContact(b2Contact* contact) override { p_.OnBeginContact(contact); }
  void EndContact(b2Contact* contact) override { p_.OnEndContact(contact); }

 private:
  Physics2D& p_;
};

class Physics2D::Filter : public b2ContactFilter {
 public:
  explicit Filter(Physics2D& p) : p_(p) {}
  bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
    const Collider2D* a = ColliderOf(fa);
    const Collider2D* b = ColliderOf(fb);
    if (!a || !b) return b2ContactFilter::ShouldCollide(fa, fb);
    const int la = a->gameObject()->layer, lb = b->gameObject()->layer;
    if (la < 0 || la > 31 || lb < 0 || lb > 31) return true;
    return ((p_.ignore_[la] >> lb) & 1u) == 0;
  }

 private:
  Physics2D& p_;
};

// --- world -------------------------------------------------------------------

Physics2D::Physics2D() : engine_(Engine::Current()) {
  listener_ = std::make_unique<Listener>(*this);
  filter_ = std::make_unique<Filter>(*this);
  world_ = std::make_unique<b2World>(b2Vec2(0.0f, -9.81f));
  world_->SetContactListener(listener_.get());
  world_->SetContactFilter(filter_.get());
  CurrentInstance<Physics2D>::Enter(this);
  // Components enabled before there was a world join this one.
  if (engine_) {
    for (auto& root : engine_->roots()) {
      for (Rigidbody2D* rb : root->GetComponentsInChildren<Rigidbody2D>()) {
        if (!rb->physics_ && rb->isActiveAndEnabled()) {
          rb->physics_ = this;
          AddRigidbody(rb);
        }
      }
      for (Collider2D* c : root->GetComponentsInChildren<Collider2D>()) {
        if (!c->physics_ && c->isActiveAndEnabled()) {
          c->physics_ = this;
          AddCollider(c);
        }
      }
    }
  }
}

Physics2D::~Physics2D() {
  // Box2D frees its own memory; the components only forget the world.
  world_->SetContactListener(nullptr);
  for (auto& b : bodies_) GameObject::RemoveWatcher(&b->watch);
  for (Collider2D* c : colliders_) {
    GameObject::RemoveWatcher(&c->watch_);
    c->physics_ = nullptr;
    c->body_ = nullptr;
    c->fixtures_.clear();
    c->tracked_ = c->registered_ = c->pendingAttach_ = false;
  }
  for (Rigidbody2D* rb : rigidbodies_) {
    rb->physics_ = nullptr;
    rb->body_ = nullptr;
    rb->tracked_ = rb->queuedMotion_ = false;
  }
  world_.reset();
  if (engine_ && Engine::Current() == engine_) engine_->RemoveSystem(this);
  CurrentInstance<Physics2D>::Leave(this);
}

std::unique_ptr<Physics2D> Physics2D::Install(Engine& engine) {
  auto p = std::make_unique<Physics2D>();
  p->engine_ = &engine;
  engine.AddSystem(p.get());
  return p;
}

Physics2D* Physics2D::Current() { return CurrentInstance<Physics2D>::Get(); }

Vec2 Physics2D::gravity() const { return FromB2(world_->GetGravity()); }

void Physics2D::SetGravity(Vec2 g) {
  if (!Finite(g)) {
    Log::Error("Physics2D: gravity must be finite; kept " + std::to_string(gravity().x) + ", " +
               std::to_string(gravity().y));
    return;
  }
  world_->SetGravity(ToB2(g));
  for (auto& b : bodies_) b->body->SetAwake(true);
}

void Physics2D::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    Log::Error("Physics2D: no layer " + std::to_string(a < 0 || a > 31 ? a : b) + " (layers are 0 to 31)");
    return;
  }
  const uint32_t before = ignore_[a];
  if (ignore) {
    ignore_[a] |= 1u << b;
    ignore_[b] |= 1u << a;
  } else {
    ignore_[a] &= ~(1u << b);
    ignore_[b] &= ~(1u << a);
  }
  if (before == ignore_[a]) return;
  for (Collider2D* c : colliders_) {
    const int layer = c->gameObject()->layer;
    if (c->registered_ && (layer == a || layer == b)) Refilter(*c);
  }
}

bool Physics2D::GetIgnoreLayerCollision(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return ((ignore_[a] >> b) & 1u) != 0;
}

// --- the step ----------------------------------------------------------------

void Physics2D::FixedStep(float dt) {
  if (!(dt > 0) || !std::isfinite(dt)) {
    if (!reportedBadStep_) Log::Error("Physics2D: step of " + std::to_string(dt) + " s skipped (must be positive)");
    reportedBadStep_ = true;
    return;
  }
  stepDt_ = dt;
  DetectChanges();
  SyncChanges();
  moves_.clear();
  ApplyMotion(dt, moves_);
  if (!drives_.empty()) CheckDrives();
  if (findContacts_) {
    // Proxies moved outside the step (new fixtures, type changes, filters):
    // pair them now, so that a pair that ended and began again during the
    // changes is touching again within this step.
    const_cast<b2ContactManager&>(world_->GetContactManager()).FindNewContacts();
    findContacts_ = false;
  }
  if (timeSteps_) {
    const uint64_t start = Ticks();
    world_->Step(dt, velocityIterations, positionIterations);
    stepTicks_ += Ticks() - start;
    ++timedSteps_;
  } else {
    world_->Step(dt, velocityIterations, positionIterations);
  }
  reach_.Stepped();
  if (!drives_.empty()) LandDrives();
  for (const Move& m : moves_) {
    b2Body* body = m.rb->body_ ? m.rb->body_->body : nullptr;
    if (!body) continue;
    if (m.linear) body->SetLinearVelocity(ToB2(m.velocity));
    if (m.angular) body->SetAngularVelocity(m.angularVelocity);
  }
  WriteBack();
  Dispatch();
}

// Once per step, for the bodies something may have changed since the last
// look (BodyChanged: told by the objects they watch, by their creation and
// by the settings that enable them): colliders whose scale, placement, layer
// or parent changed, and objects moved by code. The rest are not visited.
// Those listed are visited in creation order, the order in which every body
// was once looked at, so that Box2D hears of the changes in that order.
void Physics2D::DetectChanges() {
  std::vector<Collider2D*>& reattach = reattach_;
  reattach.clear();
  if (!changedBodies_.empty()) {
    visiting_.swap(changedBodies_);
    if (visiting_.size() > 1) {
      std::sort(visiting_.begin(), visiting_.end(),
                [](const PhysicsBody2D* x, const PhysicsBody2D* y) { return x->order < y->order; });
    }
    bodiesLookedAt_ += visiting_.size();
    for (PhysicsBody2D* b : visiting_) {
      VisitBody(*b, reattach);
      b->queued = false;
    }
    visiting_.clear();
  }
  for (Collider2D* c : reattach) {
    Detach(c);
    c->pendingAttach_ = true;
    pending_.push_back(c);
    dirty_ = true;
  }
}

// A body whose object chains did not move since it was last looked at costs
// its field checks alone (no pose read, no matrix).
void Physics2D::VisitBody(PhysicsBody2D& b, std::vector<Collider2D*>& reattach) {
  GameObject* obj = b.object;
  if (b.rigidbody && SettingsChanged(*b.rigidbody)) ApplySettings(*b.rigidbody);
  const bool rootObject = obj->parent() == nullptr;
  const uint64_t objectAt = obj->placedAt();
  for (Collider2D* c : b.colliders) {
    GameObject* g = c->gameObject();
    // Nothing from the collider's object up was placed, moved or
    // re-attached since the last look: only its own fields can differ.
    if ((g == obj ? objectAt : g->placedAt()) <= b.seenAt) {
      CheckColliderFields(b, *c, false);
      continue;
    }
    bool shape;
    if (g == obj && rootObject) {
      // The common case: the collider sits on a root body object.
      if (!c->ancestors_.empty()) {
        reattach.push_back(c);
        continue;
      }
      const Vec3 s = g->localScale();
      shape = s.x != c->builtScale_.x || s.y != c->builtScale_.y;
    } else {
      // Reparented (here or above): the collider may belong to another body now.
      size_t depth = 0;
      bool moved = false;
      for (const GameObject* q = g->parent(); q; q = q->parent(), ++depth) {
        if (depth >= c->ancestors_.size() || c->ancestors_[depth] != q) {
          moved = true;
          break;
        }
      }
      if (moved || depth != c->ancestors_.size()) {
        reattach.push_back(c);
        continue;
      }
      // Worked out again only when what it is made of changed: the chain
      // from the collider up to the body object, and that object's world
      // rotation and linear part (a body object that only moves, as
      // movers and the step move them, keeps it).
      // On the body object itself (a mover's platform, or a part of one):
      // its frame in the body is made of the rotations and scales of the
      // object and the chain above, never of where they are, so while none
      // of those changed a move needs no world matrix.
      const bool onBodyObject = g == obj;
      bool kept = onBodyObject && c->toBodyFor_ == &b;
      if (kept) {
        size_t i = 0;
        for (const GameObject* q = obj; q; q = q->parent(), i += 3) {
          const Vec3 s = q->localScale();
          const float now[3] = {q->localRotation(), s.x, s.y};
          if (i + 3 > c->toBodyChain_.size() || std::memcmp(now, &c->toBodyChain_[i], sizeof now) != 0) {
            kept = false;
            break;
          }
        }
        kept = kept && i == c->toBodyChain_.size();
      }
      if (!kept) {
        const uint64_t at = g->placedAtBelow(obj);
        const Collider2D::BodyFrameKey key = BodyFrameKeyOf(obj);
        if (c->toBodyFor_ != &b || c->toBodyAt_ != at || std::memcmp(&key, &c->toBodyKey_, sizeof key) != 0) {
          c->toBodyMemo_ = ToBody(b, g);
          c->toBodyFor_ = &b;
          c->toBodyAt_ = at;
          c->toBodyKey_ = key;
        }
        if (onBodyObject) {
          c->toBodyChain_.clear();
          for (const GameObject* q = obj; q; q = q->parent()) {
            const Vec3 s = q->localScale();
            c->toBodyChain_.insert(c->toBodyChain_.end(), {q->localRotation(), s.x, s.y});
          }
        }
      }
      shape = !Near(c->toBodyMemo_, c->builtToBody_);
    }
    CheckColliderFields(b, *c, shape);
  }
  if (objectAt > b.seenAt) {
    // Moved by code since the last step: the body follows.
    Vec2 p;
    float r;
    ReadPose(obj, p, r);
    if ((p != b.objectPosition || r != b.objectRotation) && b.body->IsEnabled() && !DriveByVelocity(b, p, r)) {
      Teleport(b, p, r);
    }
  }
  // A disabled body keeps what it saw: a move made meanwhile still
  // carries it at the look after it is enabled again (ApplySettings lists it).
  if (b.body->IsEnabled()) b.seenAt = GameObject::transformEpoch();
}

void PhysicsBody2D::Watch::OnObjectChanged(GameObject&) { world->BodyChanged(*body); }

// A collider's layer, offset, trigger flag and material against what its
// fixtures were built from; `placed` says its placement changed. (The setters
// mark a change of these at once; the layer is only seen here.)
void Physics2D::CheckColliderFields(PhysicsBody2D& b, Collider2D& c, bool placed) {
  if (c.gameObject()->layer != c.builtLayer_) Refilter(c);
  if (placed || c.offset != c.builtOffset_) {
    c.needsPieces_ = true;
  } else if (c.isTrigger != c.builtTrigger_ || c.sharedMaterial != c.builtMaterial_) {
    c.needsFixtures_ = true;
  } else {
    return;
  }
  b.dirty = true;
  dirty_ = true;
}

void Physics2D::BuildPending() {
  dirty_ = false;
  if (!pending_.empty()) {
    std::vector<Collider2D*> list;
    list.swap(pending_);
    for (Collider2D* c : list) {
      if (!c->pendingAttach_ || !c->registered_) continue;
      c->pendingAttach_ = false;
      Rigidbody2D* rb = c->gameObject()->GetComponentInParent<Rigidbody2D>();
      PhysicsBody2D* body = rb && rb->physics_ == this ? rb->body_ : nullptr;
      if (!body) body = CreateBody(c->gameObject(), nullptr, c);
      Attach(c, body);
    }
  }
  for (size_t i = 0; i < bodies_.size(); ++i) {
    if (bodies_[i]->dirty) RebuildBody(*bodies_[i]);
  }
}

void Physics2D::ApplyMotion(float dt, std::vector<Move>& moves) {
  if (motion_.empty()) return;
  std::vector<Rigidbody2D*> list;
  list.swap(motion_);
  for (Rigidbody2D* rb : list) {
    rb->queuedMotion_ = false;
    b2Body* body = rb->body_ ? rb->body_->body : nullptr;
    if (!body) {
      // No body yet: keep the motion for the step that has one.
      QueueMotion(*rb);
      continue;
    }
    if (body->GetType() == b2_dynamicBody && body->IsEnabled()) {
      const Vec2 j = rb->pendingImpulse_ + rb->pendingForce_ * dt;
      if (j.x != 0 || j.y != 0) body->ApplyLinearImpulseToCenter(ToB2(j), true);
    }
    rb->pendingImpulse_ = {};
    rb->pendingForce_ = {};
    if (body->GetType() == b2_staticBody || !body->IsEnabled()) {
      rb->moveTarget_.reset();
      rb->moveRotationTarget_.reset();
      continue;
    }
    Move m{rb, FromB2(body->GetLinearVelocity()), body->GetAngularVelocity(), false, false};
    if (rb->moveTarget_) {
      const Vec2 now = rb->position();
      body->SetLinearVelocity(ToB2((*rb->moveTarget_ - now) / dt));
      m.linear = true;
    }
    if (rb->moveRotationTarget_) {
      const float delta = (*rb->moveRotationTarget_ - rb->rotation()) * kDeg2Rad;
      body->SetAngularVelocity(delta / dt);
      m.angular = true;
    }
    rb->moveTarget_.reset();
    rb->moveRotationTarget_.reset();
    if (m.linear || m.angular) {
      body->SetAwake(true);
      moves.push_back(m);
    }
  }
}

void Physics2D::WriteBack() {
  for (auto& up : bodies_) {
    PhysicsBody2D& b = *up;
    if (b.fixed) continue;  // most of a level: not even a look at the Box2D body
    b2Body* body = b.body;
    if (!body->IsEnabled()) continue;
    const b2Transform& xf = body->GetTransform();
    const float angle = body->GetAngle();
    // Bit for bit for the queries (a sign of zero shows in their answers).
    const float pose[3] = {xf.p.x, xf.p.y, angle};
    const float was[3] = {b.bodyX, b.bodyY, b.bodyAngle};
    if (std::memcmp(pose, was, sizeof pose) != 0) WorldChanged();
    if (xf.p.x == b.bodyX && xf.p.y == b.bodyY && angle == b.bodyAngle) continue;
    const Vec2 p = FromB2(xf.p - b2Mul(xf.q, ToB2(b.origin)));
    const float deg = angle * kRad2Deg;
    GameObject* g = b.object;
    if (!g->parent()) {
      // A root object's new pose is all there is to know: the body does not
      // hear of its own write (other bodies below do).
      writingBack_ = &b;
      g->SetLocalPosition({p.x, p.y, g->localPosition().z});
      g->SetLocalRotation(deg);
      writingBack_ = nullptr;
    } else {
      g->SetPosition({p.x, p.y, g->position().z});
      g->SetRotation(deg);
    }
    // What the object reads back now (a parent's inverse may round) is what
    // the next step compares with.
    ReadPose(g, b.objectPosition, b.objectRotation);
    RecordBodyPose(b);
    // Nothing moved between the look before the step and this write (the
    // body is not listed): a root object's new pose is all there is to know.
    // (Below a parent, the colliders' frames may depend on it: the next step
    // looks again.)
    if (!g->parent() && !b.queued) b.seenAt = GameObject::transformEpoch();
  }
}

// --- bodies and fixtures -----------------------------------------------------

PhysicsBody2D* Physics2D::CreateBody(GameObject* object, Rigidbody2D* rb, Collider2D* owner) {
  auto rec = std::make_unique<PhysicsBody2D>();
  rec->object = object;
  rec->rigidbody = rb;
  rec->owner = owner;
  ReadPose(object, rec->objectPosition, rec->objectRotation);
  if (!InWorld(rec->objectPosition) || !std::isfinite(rec->objectRotation)) {
    Log::Error("Physics2D: " + object->Path() + " is at " + Text(rec->objectPosition) + ", rotation " +
               std::to_string(rec->objectRotation) + ", not a finite place within " + kBounds +
               "; its body starts at the origin");
  }
  // objectPosition keeps what the object says, so that only a further move is news.
  const bool placeable = InWorld(rec->objectPosition) && std::isfinite(rec->objectRotation);
  b2BodyDef def;
  def.type = rb ? ToB2(rb->bodyType) : b2_staticBody;
  if (placeable) {
    def.position = ToB2(rec->objectPosition);
    def.angle = rec->objectRotation * kDeg2Rad;
  }
  def.userData.pointer = reinterpret_cast<uintptr_t>(rec.get());
  if (rb) {
    def.enabled = rb->active_ && rb->simulated;
    if (Finite(rb->pendingVelocity_)) def.linearVelocity = ToB2(rb->pendingVelocity_);
    if (std::isfinite(rb->pendingAngularVelocity_)) def.angularVelocity = rb->pendingAngularVelocity_;
  }
  rec->body = world_->CreateBody(&def);
  WorldChanged();
  reach_.ShapesChanged();
  RecordBodyPose(*rec);
  PhysicsBody2D* raw = rec.get();
  raw->order = ++nextBodyOrder_;
  raw->fixed = def.type == b2_staticBody;
  raw->watch.world = this;
  raw->watch.body = raw;
  object->AddWatcher(&raw->watch);
  BodyChanged(*raw);
  bodies_.push_back(std::move(rec));
  if (rb) {
    rb->body_ = raw;
    // Everything else goes through the same checks as a later change.
    rb->applied_.bodyType = rb->bodyType;
    rb->applied_.simulated = rb->simulated;
    rb->applied_.mass = -1;  // always set
    rb->applied_.gravityScale = 1;
    rb->applied_.linearDrag = 0;
    rb->applied_.angularDrag = 0;
    rb->applied_.freezeRotation = false;
    rb->applied_.collisionDetection = CollisionDetectionMode2D::Discrete;
    rb->applied_.sharedMaterial.reset();
    raw->body->SetAngularDamping(0);
    ApplySettings(*rb);
  }
  return raw;
}

void Physics2D::DestroyBody(PhysicsBody2D* body) {
  for (Collider2D* c : body->colliders) {
    c->fixtures_.clear();  // destroyed with the body
    c->body_ = nullptr;
    GameObject::RemoveWatcher(&c->watch_);
  }
  GameObject::RemoveWatcher(&body->watch);
  if (body->queued) std::erase(changedBodies_, body);
  if (writingBack_ == body) writingBack_ = nullptr;
  std::erase_if(drives_, [body](const Drive& d) { return d.body == body; });
  body->colliders.clear();
  world_->DestroyBody(body->body);  // ends its contacts: buffered like any other
  WorldChanged();
  reach_.ShapesChanged();
  auto it = std::find_if(bodies_.begin(), bodies_.end(), [body](auto& b) { return b.get() == body; });
  if (it != bodies_.end()) bodies_.erase(it);
}

void Physics2D::Attach(Collider2D* c, PhysicsBody2D* body) {
  c->body_ = body;
  c->watch_.collider = c;
  c->gameObject()->AddWatcher(&c->watch_);
  BodyChanged(*body);
  body->colliders.push_back(c);
  c->needsPieces_ = true;
  c->ancestors_.clear();
  for (const GameObject* p = c->gameObject()->parent(); p; p = p->parent()) c->ancestors_.push_back(p);
  c->builtLayer_ = c->gameObject()->layer;
  body->dirty = true;
}

void Physics2D::Detach(Collider2D* c) {
  c->toBodyFor_ = nullptr;
  GameObject::RemoveWatcher(&c->watch_);
  PhysicsBody2D* body = c->body_;
  if (!body) return;
  if (body->owner == c) {
    DestroyBody(body);
  } else {
    DestroyFixtures(c);
    std::erase(body->colliders, c);
    c->body_ = nullptr;
    body->dirty = true;  // mass and origin follow the remaining shapes
    dirty_ = true;
  }
  c->pieces_.clear();
  c->area_ = 0;
}

void Physics2D::DestroyFixtures(Collider2D* c) {
  if (c->fixtures_.empty()) return;
  WorldChanged();
  reach_.ShapesChanged();
  b2Body* body = c->body_->body;
  // Box2D recomputes a dynamic body's mass after each removal, and unlinks
  // each fixture's proxies from the broad phase's pending moves: both make
  // removing a long stroke quadratic. A disabled static body does neither,
  // so a big removal switches the body to that meanwhile.
  const bool bulk = body->GetType() == b2_dynamicBody && c->fixtures_.size() > kBulkRemoval;
  const b2Vec2 v = body->GetLinearVelocity();
  const float w = body->GetAngularVelocity();
  const bool awake = body->IsAwake();
  const bool enabled = body->IsEnabled();
  if (bulk) {
    body->SetEnabled(false);  // ends its contacts: buffered as usual
    body->SetType(b2_staticBody);
  }
  // Newest first: Box2D finds each at the head of the body's list.
  for (auto it = c->fixtures_.rbegin(); it != c->fixtures_.rend(); ++it) body->DestroyFixture(*it);
  c->fixtures_.clear();
  if (bulk) {
    body->SetType(b2_dynamicBody);
    body->SetEnabled(enabled);
    body->SetLinearVelocity(v);
    body->SetAngularVelocity(w);
    body->SetAwake(awake);
    c->body_->dirty = true;  // the mass is set again in the rebuild
    dirty_ = true;
  }
  findContacts_ = true;
}

PhysicsMaterial2D Physics2D::MaterialOf(const Collider2D& c) const {
  if (c.sharedMaterial) return *c.sharedMaterial;
  if (c.body_ && c.body_->rigidbody && c.body_->rigidbody->sharedMaterial) return *c.body_->rigidbody->sharedMaterial;
  return {};
}

void Physics2D::CreateFixtures(Collider2D* c, PhysicsBody2D& body) {
  WorldChanged();
  reach_.ShapesChanged();
  const PhysicsMaterial2D mat = MaterialOf(*c);
  b2FixtureDef fd;
  fd.density = 0;  // the mass is set once for the whole body
  fd.friction = std::isfinite(mat.friction) ? std::max(0.0f, mat.friction) : 0.4f;
  fd.restitution = std::isfinite(mat.bounciness) ? std::max(0.0f, mat.bounciness) : 0.0f;
  fd.isSensor = c->isTrigger;
  fd.userData.pointer = reinterpret_cast<uintptr_t>(c);
  c->fixtures_.reserve(c->pieces_.size());
  const Vec2 o = body.origin;
  int skipped = 0;
  for (const ShapePiece2D& piece : c->pieces_) {
    if (piece.count == 0) {
      b2CircleShape s;
      s.m_p = ToB2(piece.center - o);
      s.m_radius = piece.radius;
      fd.shape = &s;
      c->fixtures_.push_back(body.body->CreateFixture(&fd));
      continue;
    }
    Vec2 v[8];
    for (int i = 0; i < piece.count; ++i) v[i] = piece.v[i] - o;
    if (!IsBox2DSafeConvex(std::span<const Vec2>(v, piece.count))) {
      ++skipped;  // too small or thin at this scale for Box2D
      continue;
    }
    b2Vec2 bv[8];
    for (int i = 0; i < piece.count; ++i) bv[i] = ToB2(v[i]);
    b2PolygonShape s;
    s.Set(bv, piece.count);
    fd.shape = &s;
    c->fixtures_.push_back(body.body->CreateFixture(&fd));
  }
  if (skipped > 0 && !c->reportedSkips_) {
    c->reportedSkips_ = true;
    Log::Info(c->Describe() + ": " + std::to_string(skipped) + " of " + std::to_string(c->pieces_.size()) +
              " pieces too small for the physics at this scale, left out");
  }
  // A collider that appears on a static or kinematic body (a blast area, a
  // punch coming out) would meet no sleeping body that it overlaps: Box2D
  // skips contacts between a sleeping body and one that never moves.
  if (body.body->GetType() != b2_dynamicBody) WakeDynamicBodiesOver(c->fixtures_);
  c->builtTrigger_ = c->isTrigger;
  c->builtMaterial_ = c->sharedMaterial;
  c->builtLayer_ = c->gameObject()->layer;
  findContacts_ = true;
}

void Physics2D::RebuildBody(PhysicsBody2D& b) {
  // Fields set right after AddComponent (a material, say) count for the first build.
  if (b.rigidbody && SettingsChanged(*b.rigidbody)) ApplySettings(*b.rigidbody);
  b.dirty = false;
  WorldChanged();  // its origin, reach and fixtures may all change
  reach_.ShapesChanged();
  GameObject* obj = b.object;
  Vec2 p;
  float r;
  ReadPose(obj, p, r);
  for (Collider2D* c : b.colliders) {
    if (!c->needsPieces_) continue;
    GameObject* g = c->gameObject();
    const Affine2 toBody = ToBody(b, g);
    const Vec3 s = g->localScale();
    c->builtScale_ = {s.x, s.y};
    c->pieces_.clear();
    c->BuildPieces(toBody, c->pieces_);
    const size_t built = c->pieces_.size();
    std::erase_if(c->pieces_, [](const ShapePiece2D& piece) { return !InWorld(piece); });
    if (c->pieces_.size() != built && !c->reportedFar_) {
      Log::Error(c->Describe() + ": " + std::to_string(built - c->pieces_.size()) + " of " + std::to_string(built) +
                 " pieces reach beyond " + kBounds + " around the body; left out");
    }
    c->reportedFar_ = c->pieces_.size() != built;
    // Unit-density mass of the collider, pieces combined about their centroid.
    double area = 0, mx = 0, my = 0;
    scratchMass_.resize(c->pieces_.size());
    for (size_t i = 0; i < c->pieces_.size(); ++i) {
      auto& m = scratchMass_[i];
      PieceMass(c->pieces_[i], m.area, m.cx, m.cy, m.inertia);
      area += m.area;
      mx += m.area * m.cx;
      my += m.area * m.cy;
    }
    double cx = area > 0 ? mx / area : 0, cy = area > 0 ? my / area : 0, inertia = 0;
    for (const auto& m : scratchMass_) {
      const double dx = m.cx - cx, dy = m.cy - cy;
      inertia += m.inertia + m.area * (dx * dx + dy * dy);
    }
    c->area_ = area;
    c->centroidX_ = cx;
    c->centroidY_ = cy;
    c->inertia_ = inertia;
    c->builtToBody_ = toBody;
    c->toBodyFor_ = nullptr;  // a new build: the memo starts again
    c->builtOffset_ = c->offset;
    c->needsPieces_ = false;
    c->needsFixtures_ = true;
  }
  // The whole body.
  double area = 0, mx = 0, my = 0;
  bool hasFixtures = false;
  for (Collider2D* c : b.colliders) {
    area += c->area_;
    mx += c->area_ * c->centroidX_;
    my += c->area_ * c->centroidY_;
    hasFixtures = hasFixtures || (!c->fixtures_.empty() && !c->needsFixtures_);
  }
  const double cx = area > 0 ? mx / area : b.origin.x, cy = area > 0 ? my / area : b.origin.y;
  double inertia = 0;
  for (Collider2D* c : b.colliders) {
    const double dx = c->centroidX_ - cx, dy = c->centroidY_ - cy;
    inertia += c->inertia_ + c->area_ * (dx * dx + dy * dy);
  }
  b.area = area;
  b.centroidX = cx;
  b.centroidY = cy;
  b.inertia = inertia;
  // Keep Box2D's origin at the centroid; move it (and every fixture) when the
  // shapes have drifted away from it.
  const Vec2 centroid{static_cast<float>(cx), static_cast<float>(cy)};
  const bool relocate = area > 0 && (!hasFixtures || (centroid - b.origin).SqrMagnitude() > 0.01 * area);
  b2Body* body = b.body;
  const b2Vec2 v = body->GetLinearVelocity();
  const float w = body->GetAngularVelocity();
  if (!InWorld(p) || !std::isfinite(r)) {
    // The object is where its body was refused to follow: the body keeps its place.
    const b2Transform& xf = body->GetTransform();
    p = FromB2(xf.p - b2Mul(xf.q, ToB2(b.origin)));
    r = body->GetAngle() * kRad2Deg;
  }
  if (relocate) {
    for (Collider2D* c : b.colliders) c->needsFixtures_ = true;
    b.origin = centroid;
    const b2Rot q(r * kDeg2Rad);
    body->SetTransform(ToB2(p) + b2Mul(q, ToB2(b.origin)), r * kDeg2Rad);
    b.objectPosition = p;
    b.objectRotation = r;
  }
  for (Collider2D* c : b.colliders) {
    if (!c->needsFixtures_) continue;
    DestroyFixtures(c);
    CreateFixtures(c, b);
    c->needsFixtures_ = false;
  }
  b.dirty = false;  // fixture removal above may have flagged it again
  ApplyMass(b);
  if (relocate && body->GetType() != b2_staticBody) {
    body->SetLinearVelocity(v);
    body->SetAngularVelocity(w);
  }
  float bound = 0;
  for (Collider2D* c : b.colliders) {
    for (const ShapePiece2D& piece : c->pieces_) {
      if (piece.count == 0) {
        bound = std::max(bound, (piece.center - b.origin).Magnitude() + piece.radius);
      } else {
        for (int i = 0; i < piece.count; ++i) bound = std::max(bound, (piece.v[i] - b.origin).Magnitude());
      }
    }
  }
  b.boundRadius = bound + b2_polygonRadius;
  RecordBodyPose(b);
}

// What a collider's frame in its body depends on above the body object
// (see Physics2D::ToBody): a root object's scale, or any other's world
// rotation and the linear part of its world matrix.
Collider2D::BodyFrameKey Physics2D::BodyFrameKeyOf(const GameObject* obj) {
  if (!obj->parent()) {
    const Vec3 s = obj->localScale();
    return {1, 0, s.x, 0, 0, s.y};
  }
  const Affine2 m = obj->worldMatrix();
  return {2, obj->rotation(), m.a, m.b, m.c, m.d};
}

// From a collider's object to its body's frame (the body object's position
// and rotation taken out). Made of local transforms below the body object, so
// that it does not drift with the body's place in the world.
Affine2 Physics2D::ToBody(const PhysicsBody2D& b, const GameObject* g) const {
  const GameObject* obj = b.object;
  Affine2 head;
  if (!obj->parent()) {
    const Vec3 s = obj->localScale();
    head = Affine2::Scale({s.x, s.y});
  } else {
    Vec2 p;
    float r;
    ReadPose(obj, p, r);
    head = Affine2::Rotation(-r) * Affine2::Translation(-p) * obj->worldMatrix();
    head.tx = head.ty = 0;  // zero but for rounding
  }
  Affine2 rel;
  for (const GameObject* q = g; q && q != obj; q = q->parent()) rel = q->localMatrix() * rel;
  return head * rel;
}

void Physics2D::ApplyMass(PhysicsBody2D& b) {
  b2Body* body = b.body;
  if (body->GetType() != b2_dynamicBody) return;
  float m = 1;
  if (Rigidbody2D* rb = b.rigidbody) {
    m = rb->mass;
    if (!(m > 0) || !std::isfinite(m)) {
      if (!rb->reportedBadValue_) {
        Log::Error("Rigidbody2D on " + rb->gameObject()->Path() + ": mass must be positive, is " +
                   std::to_string(rb->mass) + "; 1 is used");
      }
      rb->reportedBadValue_ = true;
      m = 1;
    }
  }
  b2MassData md;
  md.mass = m;
  md.center.SetZero();
  md.I = 0;
  if (b.area > 0) {
    md.center.Set(static_cast<float>(b.centroidX - b.origin.x), static_cast<float>(b.centroidY - b.origin.y));
    // The shapes' unit-density inertia scaled to the given mass.
    const double central = static_cast<double>(m) * b.inertia / b.area;
    const float offsetTerm = md.mass * b2Dot(md.center, md.center);
    md.I = static_cast<float>(central) + offsetTerm;
    // Box2D subtracts the offset term again and asserts on what is left.
    const float left = md.I - md.mass * b2Dot(md.center, md.center);
    if (!(central > 0) || !std::isfinite(md.I) || !(left > 0.5f * static_cast<float>(central))) md.I = 0;
  }
  body->SetMassData(&md);  // the pose stays: no query answer changes until a step moves it
}

void Physics2D::RecordBodyPose(PhysicsBody2D& b) {
  const b2Vec2& p = b.body->GetPosition();
  b.bodyX = p.x;
  b.bodyY = p.y;
  b.bodyAngle = b.body->GetAngle();
}

void Physics2D::Teleport(PhysicsBody2D& b, Vec2 position, float rotation) {
  b2Body* body = b.body;
  if (!InWorld(position) || !std::isfinite(rotation)) {
    Log::Error("Physics2D: " + b.object->Path() + " was moved to " + Text(position) + ", rotation " +
               std::to_string(rotation) + ", not a finite place within " + kBounds + "; its body stays");
    b.objectPosition = position;
    b.objectRotation = rotation;
    return;
  }
  const float angle = rotation * kDeg2Rad;
  const b2Rot q(angle);
  body->SetTransform(ToB2(position) + b2Mul(q, ToB2(b.origin)), angle);
  WorldChanged();
  const bool dynamic = body->GetType() == b2_dynamicBody;
  if (dynamic) reach_.ShapesChanged();
  b.objectPosition = position;
  b.objectRotation = rotation;
  RecordBodyPose(b);
  findContacts_ = true;
  if (body->GetType() != b2_staticBody) body->SetAwake(true);
  // Wake what touches it, and what it was moved into: Box2D skips contacts
  // between a sleeping body and a static or kinematic one.
  for (b2ContactEdge* ce = body->GetContactList(); ce; ce = ce->next) ce->other->SetAwake(true);
  const b2Fixture* f = body->GetFixtureList();
  if (!dynamic && f) {
    // A mover does this every frame; mostly nothing dynamic is anywhere near.
    b2AABB box = f->GetAABB(0);
    for (f = f->GetNext(); f; f = f->GetNext()) box.Combine(f->GetAABB(0));
    // (Touching something, it mostly has a dynamic body near: no need to look.)
    if (body->GetContactList() || reach_.AnyNear(*world_, box)) WakeDynamicBodiesOver(box);
  }
}

void Physics2D::WakeDynamicBodiesOver(const std::vector<b2Fixture*>& fixtures) {
  if (fixtures.empty() || !world_) return;
  b2AABB box = fixtures.front()->GetAABB(0);
  for (b2Fixture* f : fixtures) box.Combine(f->GetAABB(0));
  WakeDynamicBodiesOver(box);
}

void Physics2D::WakeDynamicBodiesOver(const b2AABB& box) {
  struct Waker : b2QueryCallback {
    bool ReportFixture(b2Fixture* f) override {
      if (f->GetBody()->GetType() == b2_dynamicBody) f->GetBody()->SetAwake(true);
      return true;
    }
  } waker;
  world_->QueryAABB(&waker, box);
}

void Physics2D::Refilter(Collider2D& c) {
  for (b2Fixture* f : c.fixtures_) f->Refilter();  // queries do not read filters: their answers stay
  c.builtLayer_ = c.gameObject()->layer;
  findContacts_ = true;
}

// --- components --------------------------------------------------------------

void Physics2D::AddCollider(Collider2D* c) {
  if (!c->tracked_) {
    c->tracked_ = true;
    colliders_.push_back(c);
  }
  if (c->registered_) return;
  c->registered_ = true;
  c->pendingAttach_ = true;
  pending_.push_back(c);
  dirty_ = true;
}

void Physics2D::RemoveCollider(Collider2D* c, bool dying) {
  if (c->registered_) {
    c->registered_ = false;
    if (c->pendingAttach_) {
      c->pendingAttach_ = false;
      std::erase(pending_, c);
    }
    Detach(c);
  }
  if (dying) FlushEventsOf(c);
}

void Physics2D::ColliderDestroyed(Collider2D* c, bool deliver) {
  RemoveCollider(c, deliver);
  // Forget its pairs (every fixture is gone, so none is touching).
  const uint32_t s = c->serial_;
  std::erase_if(changed_, [s](uint64_t k) { return KeyHas(k, s); });
  std::erase_if(pairs_, [s](const auto& kv) { return KeyHas(kv.first, s); });
  if (c->tracked_) std::erase(colliders_, c);
  c->tracked_ = false;
  c->physics_ = nullptr;
}

void Physics2D::MarkDirty(Collider2D& c) {
  if (!c.body_) return;
  c.needsPieces_ = true;
  c.body_->dirty = true;
  dirty_ = true;
}

void Physics2D::AddRigidbody(Rigidbody2D* rb) {
  if (!rb->tracked_) {
    rb->tracked_ = true;
    rigidbodies_.push_back(rb);
  }
  rb->active_ = true;
  if (rb->body_) {  // enabled again
    ApplySettings(*rb);
    return;
  }
  PhysicsBody2D* body = CreateBody(rb->gameObject(), rb, nullptr);
  // Colliders below whose nearest body this is now move over to it.
  GameObject* g = rb->gameObject();
  for (Collider2D* c : colliders_) {
    if (!c->registered_ || c->body_ == body || !c->gameObject()->IsChildOf(g)) continue;
    if (c->gameObject()->GetComponentInParent<Rigidbody2D>() != rb) continue;
    Detach(c);
    if (!c->pendingAttach_) {
      c->pendingAttach_ = true;
      pending_.push_back(c);
    }
    dirty_ = true;
  }
  if (rb->pendingForce_ != Vec2{} || rb->pendingImpulse_ != Vec2{} || rb->moveTarget_ || rb->moveRotationTarget_) {
    QueueMotion(*rb);
  }
}

void Physics2D::DisableRigidbody(Rigidbody2D* rb) {
  rb->active_ = false;
  ApplySettings(*rb);
}

void Physics2D::RemoveRigidbody(Rigidbody2D* rb) {
  if (PhysicsBody2D* body = rb->body_) {
    rb->pendingVelocity_ = FromB2(body->body->GetLinearVelocity());
    rb->pendingAngularVelocity_ = body->body->GetAngularVelocity();
    // Its colliders fall back on a body above, or their own static one.
    std::vector<Collider2D*> cols = body->colliders;
    DestroyBody(body);
    rb->body_ = nullptr;
    for (Collider2D* c : cols) {
      c->pieces_.clear();
      c->area_ = 0;
      if (c->registered_ && !c->gameObject()->destroyPending() && !c->pendingAttach_) {
        c->pendingAttach_ = true;
        pending_.push_back(c);
        dirty_ = true;
      }
    }
  }
  if (rb->queuedMotion_) std::erase(motion_, rb);
  rb->queuedMotion_ = false;
  if (rb->tracked_) std::erase(rigidbodies_, rb);
  rb->tracked_ = false;
  rb->active_ = false;
  rb->physics_ = nullptr;
}

void Physics2D::QueueMotion(Rigidbody2D& rb) {
  if (rb.queuedMotion_) return;
  rb.queuedMotion_ = true;
  motion_.push_back(&rb);
}

bool Physics2D::SettingsChanged(const Rigidbody2D& rb) const {
  const auto& a = rb.applied_;
  return rb.bodyType != a.bodyType || !Same(rb.mass, a.mass) || !Same(rb.gravityScale, a.gravityScale) ||
         !Same(rb.linearDrag, a.linearDrag) || !Same(rb.angularDrag, a.angularDrag) ||
         rb.freezeRotation != a.freezeRotation || rb.collisionDetection != a.collisionDetection ||
         rb.simulated != a.simulated || rb.sharedMaterial != a.sharedMaterial;
}

void Physics2D::ApplySettings(Rigidbody2D& rb) {
  PhysicsBody2D* b = rb.body_;
  if (!b) return;
  WorldChanged();  // a type or an enabled flag of its own, or its fixtures' proxies
  reach_.ShapesChanged();
  b2Body* body = b->body;
  auto& a = rb.applied_;
  auto sane = [&rb](float value, float fallback, bool nonNegative, const char* what) {
    if (std::isfinite(value) && (!nonNegative || value >= 0)) return value;
    if (!rb.reportedBadValue_) {
      Log::Error("Rigidbody2D on " + rb.gameObject()->Path() + ": " + what + " " + std::to_string(value) +
                 " is not usable; " + std::to_string(fallback) + " is used");
    }
    rb.reportedBadValue_ = true;
    return fallback;
  };
  bool mass = !Same(rb.mass, a.mass);
  if (rb.bodyType != a.bodyType) {
    body->SetType(ToB2(rb.bodyType));  // ends its contacts: buffered as usual
    b->fixed = rb.bodyType == RigidbodyType2D::Static;
    findContacts_ = true;
    mass = true;
  }
  if (!Same(rb.gravityScale, a.gravityScale)) body->SetGravityScale(sane(rb.gravityScale, 1, false, "gravityScale"));
  if (!Same(rb.linearDrag, a.linearDrag)) body->SetLinearDamping(sane(rb.linearDrag, 0, true, "linearDrag"));
  if (!Same(rb.angularDrag, a.angularDrag)) body->SetAngularDamping(sane(rb.angularDrag, 0.05f, true, "angularDrag"));
  if (rb.freezeRotation != a.freezeRotation) {
    body->SetFixedRotation(rb.freezeRotation);
    mass = true;
  }
  if (rb.collisionDetection != a.collisionDetection) {
    body->SetBullet(rb.collisionDetection == CollisionDetectionMode2D::Continuous);
  }
  if (rb.sharedMaterial != a.sharedMaterial) {
    for (Collider2D* c : b->colliders) {
      if (!c->sharedMaterial) c->needsFixtures_ = true;
    }
    b->dirty = true;
    dirty_ = true;
  }
  const bool enabled = rb.active_ && rb.simulated;
  if (body->IsEnabled() != enabled) {
    body->SetEnabled(enabled);  // disabling ends its contacts
    findContacts_ = true;
    // Back in the world: a move made while it was out carries it now.
    if (enabled) BodyChanged(*b);
  }
  a.bodyType = rb.bodyType;
  a.mass = rb.mass;
  a.gravityScale = rb.gravityScale;
  a.linearDrag = rb.linearDrag;
  a.angularDrag = rb.angularDrag;
  a.freezeRotation = rb.freezeRotation;
  a.collisionDetection = rb.collisionDetection;
  a.sharedMaterial = rb.sharedMaterial;
  a.simulated = rb.simulated;
  if (mass) ApplyMass(*b);
}

// --- contacts ----------------------------------------------------------------

void Physics2D::OnBeginContact(b2Contact* contact) {
  b2Fixture* fa = contact->GetFixtureA();
  b2Fixture* fb = contact->GetFixtureB();
  Collider2D* ca = ColliderOf(fa);
  Collider2D* cb = ColliderOf(fb);
  if (!ca || !cb) return;
  const uint64_t key = PairKey(ca->serial_, cb->serial_);
  Pair& p = pairs_[key];
  const bool aFirst = ca->serial_ < cb->serial_;
  if (!p.a) {
    p.a = aFirst ? ca : cb;
    p.b = aFirst ? cb : ca;
  }
  ++p.touching;
  p.trigger = fa->IsSensor() || fb->IsSensor();
  if (p.touching == 1 && !p.reported) {
    // How the touch begins, kept for the begin event.
    p.points.clear();
    p.normal = {};
    p.relativeVelocity = {};
    if (!p.trigger) {
      b2WorldManifold wm;
      contact->GetWorldManifold(&wm);
      const int n = contact->GetManifold()->pointCount;
      for (int i = 0; i < n; ++i) p.points.push_back(FromB2(wm.points[i]));
      const Vec2 normal = FromB2(wm.normal);  // from fixture A to fixture B
      p.normal = aFirst ? normal : -normal;
      if (n > 0) {
        const Vec2 va = FromB2(fa->GetBody()->GetLinearVelocityFromWorldPoint(wm.points[0]));
        const Vec2 vb = FromB2(fb->GetBody()->GetLinearVelocityFromWorldPoint(wm.points[0]));
        p.relativeVelocity = aFirst ? va - vb : vb - va;
      }
    }
  }
  Queue(key, p);
}

void Physics2D::OnEndContact(b2Contact* contact) {
  Collider2D* ca = ColliderOf(contact->GetFixtureA());
  Collider2D* cb = ColliderOf(contact->GetFixtureB());
  if (!ca || !cb) return;
  const uint64_t key = PairKey(ca->serial_, cb->serial_);
  auto it = pairs_.find(key);
  if (it == pairs_.end()) return;
  if (it->second.touching > 0) --it->second.touching;
  Queue(key, it->second);
}

void Physics2D::Queue(uint64_t key, Pair& pair) {
  if (pair.queued) return;
  pair.queued = true;
  changed_.push_back(key);
}

bool Physics2D::TakeEvent(uint64_t key, std::vector<Event>& triggers, std::vector<Event>& collisions) {
  auto it = pairs_.find(key);
  if (it == pairs_.end()) return false;
  Pair& p = it->second;
  p.queued = false;
  const bool now = p.touching > 0;
  bool any = false;
  // Only the change since the last dispatch counts: a touch that ended and
  // began again meanwhile (fixtures rebuilt, a type change) raises nothing.
  if (p.reported && (!now || p.trigger != p.reportedTrigger)) {
    Event e;
    e.a = p.a;
    e.b = p.b;
    e.trigger = p.reportedTrigger;
    e.begin = false;
    (e.trigger ? triggers : collisions).push_back(std::move(e));
    p.reported = false;
    any = true;
  }
  if (now && !p.reported) {
    Event e;
    e.a = p.a;
    e.b = p.b;
    e.trigger = p.trigger;
    e.begin = true;
    e.points = p.points;
    e.normal = p.normal;
    e.relativeVelocity = p.relativeVelocity;
    (e.trigger ? triggers : collisions).push_back(std::move(e));
    p.reported = true;
    p.reportedTrigger = p.trigger;
    any = true;
  }
  if (!now && !p.reported) pairs_.erase(it);
  return any;
}

void Physics2D::Dispatch() {
  if (changed_.empty()) return;
  ++dispatchDepth_;
  std::vector<Event> triggers, collisions;
  for (int pass = 0; pass < kMaxDispatchPasses && !changed_.empty(); ++pass) {
    std::vector<uint64_t> keys;
    keys.swap(changed_);
    triggers.clear();
    collisions.clear();
    for (uint64_t key : keys) TakeEvent(key, triggers, collisions);
    for (const Event& e : triggers) Deliver(e);
    for (const Event& e : collisions) Deliver(e);
  }
  --dispatchDepth_;
}

void Physics2D::FlushEventsOf(Collider2D* c) {
  if (changed_.empty()) return;
  const uint32_t s = c->serial_;
  std::vector<uint64_t> mine;
  std::erase_if(changed_, [&](uint64_t k) {
    if (!KeyHas(k, s)) return false;
    mine.push_back(k);
    return true;
  });
  std::vector<Event> triggers, collisions;
  for (uint64_t key : mine) TakeEvent(key, triggers, collisions);
  if (dispatchDepth_ >= kMaxDispatchDepth) return;
  ++dispatchDepth_;
  for (const Event& e : triggers) Deliver(e);
  for (const Event& e : collisions) Deliver(e);
  --dispatchDepth_;
}

void Physics2D::Deliver(const Event& e) {
  Collider2D* a = e.a.get();
  Collider2D* b = e.b.get();
  if (!a || !b) return;
  struct Listener {
    Ref<Component> component;
    bool sideA;
  };
  std::vector<Listener> listeners;
  auto collect = [&listeners](Collider2D* own, bool sideA) {
    GameObject* g = own->gameObject();
    for (auto& comp : g->components()) listeners.push_back({Ref<Component>(comp.get()), sideA});
    Rigidbody2D* rb = own->attachedRigidbody();
    if (rb && rb->gameObject() != g) {
      for (auto& comp : rb->gameObject()->components()) listeners.push_back({Ref<Component>(comp.get()), sideA});
    }
  };
  collect(a, true);
  collect(b, false);
  for (const Listener& l : listeners) {
    a = e.a.get();
    b = e.b.get();
    if (!a || !b) return;  // a handler destroyed one of them
    Component* comp = l.component.get();
    if (!comp) continue;
    GameObject* g = comp->gameObject();
    // A component marked for destruction (or on a marked object) hears nothing more.
    if (!g || !g->activeInHierarchy() || comp->destroyPending()) continue;
    Collider2D* own = l.sideA ? a : b;
    Collider2D* other = l.sideA ? b : a;
    if (e.trigger) {
      if (e.begin) {
        comp->OnTriggerEnter(*other);
      } else {
        comp->OnTriggerExit(*other);
      }
      continue;
    }
    Collision2D col;
    col.collider = other;
    col.otherCollider = own;
    col.rigidbody = other->attachedRigidbody();
    col.otherRigidbody = own->attachedRigidbody();
    col.gameObject = col.rigidbody ? col.rigidbody->gameObject() : other->gameObject();
    if (e.begin) {
      col.contacts = e.points;
      col.normal = l.sideA ? -e.normal : e.normal;
      col.relativeVelocity = l.sideA ? e.relativeVelocity : -e.relativeVelocity;
      comp->OnCollisionBegin(col);
    } else {
      comp->OnCollisionEnd(col);
    }
  }
}

// --- queries -------------------------------------------------------------------

bool Physics2D::CheckQuery(bool finite) {
  if (finite) return true;
  if (!reportedBadQuery_) Log::Error("Physics2D: a query with a point or direction that is not finite finds nothing");
  reportedBadQuery_ = true;
  return false;
}

void Physics2D::SetQueryCaching(bool on) { keepQueries_ = on; }

const Physics2D::KeptQuery* Physics2D::FindQuery(const QueryKey& key) {
  // Nothing kept since the world last changed: no slot can answer.
  if (!keepQueries_ || keptEpoch_ != worldEpoch_) return nullptr;
  const LayerMask mask{key.mask};
  for (size_t i = 0; i < keptCount_; ++i) {
    KeptQuery& q = kept_[i];
    if (q.epoch != worldEpoch_ || q.key.kind != key.kind || q.key.mask != key.mask ||
        std::memcmp(q.key.in, key.in, sizeof key.in) != 0)
      continue;
    // The search read these layers; with any of them moved in or out of the
    // mask it might go another way.
    for (const LayerRead& r : q.reads) {
      if (mask.Contains(r.object->layer) != r.inMask) {
        q.epoch = 0;
        return nullptr;
      }
    }
    ++queryHits_;
    q.usedAt = ++queryClock_;
    return &q;
  }
  return nullptr;
}

Physics2D::KeptQuery* Physics2D::KeepQuery(const QueryKey& key) {
  if (!keepQueries_) return nullptr;
  // An outdated slot first, else the one least recently used. The answers
  // of this world's state fill the slots from the first one on, so none
  // lies at or past keptCount_.
  if (keptEpoch_ != worldEpoch_) {
    keptEpoch_ = worldEpoch_;
    keptCount_ = 0;
  }
  KeptQuery* slot = nullptr;
  for (size_t i = 0; i < keptCount_; ++i) {
    if (kept_[i].epoch != worldEpoch_) {
      slot = &kept_[i];
      break;
    }
  }
  if (!slot && keptCount_ < kKeptQueries) slot = &kept_[keptCount_++];
  if (!slot) {
    slot = &kept_[0];
    for (KeptQuery& q : kept_) {
      if (q.usedAt < slot->usedAt) slot = &q;
    }
  }
  slot->epoch = worldEpoch_;
  slot->usedAt = ++queryClock_;
  slot->key = key;
  slot->reads.assign(reads_.begin(), reads_.end());
  return slot;
}

Collider2D* Physics2D::ColliderAt(Vec2 point, LayerMask mask, std::vector<LayerRead>* reads) const {
  struct Query : b2QueryCallback {
    b2Vec2 p;
    LayerMask mask;
    std::vector<LayerRead>* reads = nullptr;
    Collider2D* best = nullptr;
    bool ReportFixture(b2Fixture* f) override {
      Collider2D* c = ColliderOf(f);
      // One created later than the best so far cannot answer, whatever its layer.
      if (!c || (best && best->serial_ <= c->serial_)) return true;
      const GameObject* g = c->gameObject();
      const bool in = mask.Contains(g->layer);
      if (reads) reads->push_back({g, in});
      if (in && f->TestPoint(p)) best = c;
      return true;
    }
  } q;
  q.p = ToB2(point);
  q.mask = mask;
  q.reads = reads;
  b2AABB box;
  box.lowerBound = q.p;
  box.upperBound = q.p;
  world_->QueryAABB(&q, box);
  return q.best;
}

RaycastHit2D Physics2D::Cast(Vec2 start, Vec2 end, LayerMask mask, bool any) {
  RaycastHit2D hit;
  const Vec2 d = end - start;
  // The layers read matter only to an answer that is kept.
  std::vector<LayerRead>* reads = keepQueries_ ? &reads_ : nullptr;
  // Box2D's tree asserts on a zero-length ray: only what holds the point.
  if (!(d.SqrMagnitude() > 1e-24f)) {
    if (Collider2D* inside = ColliderAt(start, mask, reads)) {
      hit.collider = inside;
      hit.point = start;
      hit.normal = -d.Normalized();
    }
    return hit;
  }
  // One walk of the tree along the ray answers both questions: which
  // collider holds the start point (the same test as ColliderAt: the fat
  // box, then the shape; every leaf whose box holds the start lies on the
  // ray's path), and which one the ray meets first (as b2World::RayCast
  // reports them).
  struct Walk {
    const b2BroadPhase* broadPhase = nullptr;
    LayerMask mask;
    bool any = false;
    std::vector<LayerRead>* reads = nullptr;
    b2Vec2 start;
    b2AABB startBox;
    Collider2D* inside = nullptr;
    Collider2D* best = nullptr;
    b2Vec2 point, normal;
    float fraction = 2;
    float RayCastCallback(const b2RayCastInput& input, int32 proxyId) {
      const auto* proxy = static_cast<const b2FixtureProxy*>(broadPhase->GetUserData(proxyId));
      b2Fixture* f = proxy->fixture;
      Collider2D* c = ColliderOf(f);
      if (!c) return input.maxFraction;
      // A collider outside the mask can neither hold the start nor be met:
      // the walk goes on as it would after testing its shape, without the test.
      const GameObject* g = c->gameObject();
      const bool in = mask.Contains(g->layer);
      if (reads) reads->push_back({g, in});
      if (!in) return -1;
      // One created later than the holder found so far cannot hold the start instead.
      if ((!inside || c->serial_ < inside->serial_) && b2TestOverlap(broadPhase->GetFatAABB(proxyId), startBox) &&
          f->TestPoint(start)) {
        inside = c;
        if (any) return 0;  // found: the walk ends here
      }
      b2RayCastOutput out;
      if (!f->RayCast(&out, input, proxy->childIndex)) return input.maxFraction;
      const float t = out.fraction;
      if (!best || t < fraction || (t == fraction && c->serial_ < best->serial_)) {
        best = c;
        point = (1.0f - t) * input.p1 + t * input.p2;
        normal = out.normal;
        fraction = t;
      }
      if (any) return 0;
      // Only nearer hits from here on. At 0 the tree would stop at once and
      // the answer would hang on its order: go on, and let the serials decide.
      return fraction > 0 ? fraction : -1;
    }
  } walk;
  walk.broadPhase = &world_->GetContactManager().m_broadPhase;
  walk.mask = mask;
  walk.any = any;
  walk.reads = reads;
  walk.start = ToB2(start);
  walk.startBox.lowerBound = walk.start;
  walk.startBox.upperBound = walk.start;
  b2RayCastInput input;
  input.p1 = ToB2(start);
  input.p2 = ToB2(end);
  input.maxFraction = 1.0f;
  walk.broadPhase->RayCast(&walk, input);
  if (walk.inside) {
    hit.collider = walk.inside;
    hit.point = start;
    hit.normal = -d.Normalized();
    return hit;
  }
  if (!walk.best) return hit;
  hit.collider = walk.best;
  hit.point = FromB2(walk.point);
  hit.normal = FromB2(walk.normal);
  hit.fraction = walk.fraction;
  hit.distance = walk.fraction * d.Magnitude();
  return hit;
}

RaycastHit2D Physics2D::Linecast(Vec2 start, Vec2 end, LayerMask mask) {
  if (!CheckQuery(Finite(start) && Finite(end))) return {};
  SyncChanges();
  const QueryKey key{QueryKind::Linecast, mask.value, {start.x, start.y, end.x, end.y, 0}};
  if (const KeptQuery* q = FindQuery(key)) return q->hit;
  reads_.clear();
  const RaycastHit2D hit = Cast(start, end, mask);
  if (KeptQuery* q = KeepQuery(key)) q->hit = hit;
  return hit;
}

float Physics2D::Reach(Vec2 origin) {
  if (reachEpoch_ != worldEpoch_) {
    // Bodies only move, come and go with a change of the world: read them once per change.
    reachBodies_.clear();
    for (auto& b : bodies_) {
      if (!b->body->IsEnabled() || !b->body->GetFixtureList()) continue;
      reachBodies_.push_back({FromB2(b->body->GetPosition()), b->boundRadius});
    }
    reachEpoch_ = worldEpoch_;
  }
  float reach = 0;
  for (const ReachBody& b : reachBodies_) reach = std::max(reach, (b.position - origin).Magnitude() + b.radius);
  return reach + 1;
}

RaycastHit2D Physics2D::CastRay(Vec2 origin, Vec2 direction, float distance, LayerMask mask, bool any) {
  if (!CheckQuery(Finite(origin) && Finite(direction) && !std::isnan(distance))) return {};
  SyncChanges();
  const QueryKey key{any ? QueryKind::RaycastAny : QueryKind::Raycast, mask.value,
                     {origin.x, origin.y, direction.x, direction.y, distance}};
  if (const KeptQuery* q = FindQuery(key)) return q->hit;
  reads_.clear();
  // Rays are asked again and again along the same direction: its unit
  // vector is worked out once per change.
  if (std::memcmp(&direction, &unitOf_, sizeof direction) != 0) {
    unitOf_ = direction;
    unit_ = direction.Normalized();
  }
  const Vec2 dir = unit_;
  const float wanted = std::max(0.0f, distance);
  // Nothing lies beyond the farthest body: an endless ray stops there.
  const float length = std::min(wanted, Reach(origin));
  RaycastHit2D hit = Cast(origin, origin + dir * length, mask, any);
  if (hit && hit.distance > 0) hit.fraction = std::isfinite(wanted) && wanted > 0 ? hit.distance / wanted : 0;
  if (KeptQuery* q = KeepQuery(key)) q->hit = hit;
  return hit;
}

RaycastHit2D Physics2D::Raycast(Vec2 origin, Vec2 direction, float distance, LayerMask mask) {
  return CastRay(origin, direction, distance, mask, false);
}

bool Physics2D::RaycastAny(Vec2 origin, Vec2 direction, float distance, LayerMask mask) {
  return CastRay(origin, direction, distance, mask, true).collider != nullptr;
}

Collider2D* Physics2D::OverlapPoint(Vec2 point, LayerMask mask) {
  if (!CheckQuery(Finite(point))) return nullptr;
  SyncChanges();
  const QueryKey key{QueryKind::Point, mask.value, {point.x, point.y, 0, 0, 0}};
  if (const KeptQuery* q = FindQuery(key)) return q->hit.collider;
  reads_.clear();
  Collider2D* c = ColliderAt(point, mask, keepQueries_ ? &reads_ : nullptr);
  if (KeptQuery* q = KeepQuery(key)) q->hit.collider = c;
  return c;
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vec2 point, LayerMask mask) {
  std::vector<Collider2D*> out;
  if (!CheckQuery(Finite(point))) return out;
  SyncChanges();
  const QueryKey key{QueryKind::PointAll, mask.value, {point.x, point.y, 0, 0, 0}};
  if (const KeptQuery* q = FindQuery(key)) return q->all;
  reads_.clear();
  struct Query : b2QueryCallback {
    b2Vec2 p;
    LayerMask mask;
    std::vector<Collider2D*>* out = nullptr;
    std::vector<LayerRead>* reads = nullptr;
    bool ReportFixture(b2Fixture* f) override {
      Collider2D* c = ColliderOf(f);
      if (!c) return true;
      const GameObject* g = c->gameObject();
      const bool in = mask.Contains(g->layer);
      if (reads) reads->push_back({g, in});
      if (in && f->TestPoint(p) && std::find(out->begin(), out->end(), c) == out->end()) out->push_back(c);
      return true;
    }
  } q;
  q.p = ToB2(point);
  q.mask = mask;
  q.out = &out;
  q.reads = keepQueries_ ? &reads_ : nullptr;
  b2AABB box;
  box.lowerBound = q.p;
  box.upperBound = q.p;
  world_->QueryAABB(&q, box);
  std::sort(out.begin(), out.end(), [](const Collider2D* a, const Collider2D* b) { return a->serial_ < b->serial_; });
  if (KeptQuery* kept = KeepQuery(key)) kept->all = out;
  return out;
}

}  // namespace lw
