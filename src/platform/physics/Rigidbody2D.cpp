/*
 * Wraps one Box2D body behind a component. Setting changes are stored in fields and then pushed to
 * the physics world through Apply, while motion calls go straight to the Box2D body or wait in
 * pending fields until there is one. Forces and move targets are only recorded here and queued;
 * the world uses them at its next step. Getters prefer the live body and otherwise fall back on
 * the pending values or the object's transform.
 */
#include "platform/physics/Rigidbody2D.h"

#include <box2d/box2d.h>

#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics2D.h"

namespace lw {

LW_REGISTER_COMPONENT(Rigidbody2D, Component)

namespace {
// Null both when there is no PhysicsBody2D and when it holds no b2Body, so callers need one test
// before falling back.
b2Body* BodyOf(PhysicsBody2D* b) { return b ? b->body : nullptr; }
bool Finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
}  // namespace

Rigidbody2D::~Rigidbody2D() {
  if (physics_) physics_->RemoveRigidbody(this);
}

void Rigidbody2D::OnEnable() {
  // Looked up only while none is held, so enabling again returns to the same world even if the
  // current one has changed.
  if (!physics_) physics_ = Physics2D::Current();
  if (physics_) physics_->AddRigidbody(this);
}

void Rigidbody2D::OnDisable() {
  if (!physics_) return;
  // Marked for destruction: the body goes now, and colliders that stay fall
  // back on a body above or their own static one, as after the destruction.
  if (destroyPending()) {
    physics_->RemoveRigidbody(this);
  } else {
    physics_->DisableRigidbody(this);
  }
}

void Rigidbody2D::OnDestroy() {
  if (physics_) physics_->RemoveRigidbody(this);
}

void Rigidbody2D::Apply() {
  // Without a world this does nothing; the setter's value simply stays in its field.
  if (physics_) physics_->ApplySettings(*this);
}

Vec2 Rigidbody2D::velocity() const {
  if (b2Body* b = BodyOf(body_)) return {b->GetLinearVelocity().x, b->GetLinearVelocity().y};
  return pendingVelocity_;
}

void Rigidbody2D::SetVelocity(Vec2 v) {
  if (!Finite(v)) {
    Log::Error("Rigidbody2D on " + gameObject()->Path() + ": velocity must be finite; not changed");
    return;
  }
  if (b2Body* b = BodyOf(body_)) {
    b->SetLinearVelocity({v.x, v.y});
  } else {
    pendingVelocity_ = v;
  }
}

float Rigidbody2D::angularVelocity() const {
  // Box2D and the pending field both hold radians, so both paths convert: pi radians reads as 180
  // degrees.
  if (b2Body* b = BodyOf(body_)) return b->GetAngularVelocity() * kRad2Deg;
  return pendingAngularVelocity_ * kRad2Deg;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
  if (!std::isfinite(degreesPerSecond)) {
    Log::Error("Rigidbody2D on " + gameObject()->Path() + ": angular velocity must be finite; not changed");
    return;
  }
  if (b2Body* b = BodyOf(body_)) {
    b->SetAngularVelocity(degreesPerSecond * kDeg2Rad);
  } else {
    pendingAngularVelocity_ = degreesPerSecond * kDeg2Rad;
  }
}

void Rigidbody2D::AddForce(Vec2 force, ForceMode2D mode) {
  if (!Finite(force)) {
    Log::Error("Rigidbody2D on " + gameObject()->Path() + ": force must be finite; ignored");
    return;
  }
  if (mode == ForceMode2D::Force) {
    // Calls add up until the step: (1,0) then (2,0) leaves (3,0). Impulses are summed apart
    // because step length scales only forces.
    pendingForce_ += force;
  } else {
    pendingImpulse_ += force;
  }
  if (physics_) physics_->QueueMotion(*this);
}

Vec2 Rigidbody2D::position() const {
  if (b2Body* b = BodyOf(body_)) {
    const b2Transform& xf = b->GetTransform();
    // The body's own origin sits at body_->origin in the object's frame, so that offset is rotated
    // and taken off. With the body at (5,3) turned 90 degrees and origin (1,0), the object is at
    // (5,2).
    const b2Vec2 p = xf.p - b2Mul(xf.q, b2Vec2(body_->origin.x, body_->origin.y));
    return {p.x, p.y};
  }
  return gameObject()->position().xy();
}

float Rigidbody2D::rotation() const {
  if (b2Body* b = BodyOf(body_)) return b->GetAngle() * kRad2Deg;
  return gameObject()->rotation();
}

void Rigidbody2D::MovePosition(Vec2 target) {
  // Written as a negated <= so that NaN, which fails every comparison, is refused too.
  if (!(std::fabs(target.x) <= kMaxPhysicsCoordinate && std::fabs(target.y) <= kMaxPhysicsCoordinate)) {
    Log::Error("Rigidbody2D on " + gameObject()->Path() + ": move target must be finite and within +-" +
               std::to_string(static_cast<int>(kMaxPhysicsCoordinate)) + "; ignored");
    return;
  }
  if (bodyType == RigidbodyType2D::Static || !body_) {
    gameObject()->SetPosition({target.x, target.y, gameObject()->position().z});
    return;
  }
  // Replaces an earlier target, so the last call before the step wins, unlike the summed forces.
  moveTarget_ = target;
  if (physics_) physics_->QueueMotion(*this);
}

void Rigidbody2D::MoveRotation(float degrees) {
  if (!std::isfinite(degrees)) {
    Log::Error("Rigidbody2D on " + gameObject()->Path() + ": move rotation must be finite; ignored");
    return;
  }
  if (bodyType == RigidbodyType2D::Static || !body_) {
    gameObject()->SetRotation(degrees);
    return;
  }
  // Kept apart from moveTarget_, so a turn and a move can be queued for the same step.
  moveRotationTarget_ = degrees;
  if (physics_) physics_->QueueMotion(*this);
}

Vec2 Rigidbody2D::worldCenterOfMass() const {
  if (b2Body* b = BodyOf(body_)) return {b->GetWorldCenter().x, b->GetWorldCenter().y};
  return position();
}

bool Rigidbody2D::IsSleeping() const {
  b2Body* b = BodyOf(body_);
  return b && !b->IsAwake();
}

void Rigidbody2D::WakeUp() {
  if (b2Body* b = BodyOf(body_)) b->SetAwake(true);
}

void Rigidbody2D::SetBodyType(RigidbodyType2D type) {
  // Stored before Apply, which hands over the whole component and not the single value.
  bodyType_ = type;
  Apply();
}

void Rigidbody2D::SetMass(float m) {
  mass_ = m;
  Apply();
}

void Rigidbody2D::SetGravityScale(float scale) {
  gravityScale_ = scale;
  Apply();
}

void Rigidbody2D::SetDrag(float linear, float angular) {
  linearDrag_ = linear;
  angularDrag_ = angular;
  Apply();
}

void Rigidbody2D::SetFreezeRotation(bool freeze) {
  freezeRotation_ = freeze;
  Apply();
}

void Rigidbody2D::SetCollisionDetection(CollisionDetectionMode2D mode) {
  collisionDetection_ = mode;
  Apply();
}

void Rigidbody2D::SetSimulated(bool on) {
  simulated_ = on;
  Apply();
}

void Rigidbody2D::SetMaterial(std::optional<PhysicsMaterial2D> material) {
  // An empty optional clears the shared material.
  sharedMaterial_ = material;
  Apply();
}

}  // namespace lw
