#include "platform/physics/KinematicDrive.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lw {
namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A velocity v with c + h*v == target in floats (as the step sums it), or false.
bool LandingSpeed(float c, float target, float h, float& v) {
  if (SameBits(c, target)) {
    v = -0.0f;  // c + -0 is c, for either zero too
    return true;
  }
  if (c == 0 && target == 0) {
    v = 0.0f;  // -0 + +0 is +0
    return true;
  }
  v = (target - c) / h;
  if (!std::isfinite(v)) return false;
  // The quotient is within an ulp or two; walk to the value that lands.
  for (int i = 0; i < 8; ++i) {
    const float at = c + h * v;
    if (SameBits(at, target)) return true;
    v = std::nextafter(v, at < target ? INFINITY : -INFINITY);
  }
  return false;
}

}  // namespace

bool PlanKinematicDrive(const b2Body& body, const b2Vec2& object, const b2Vec2& origin, float angle, float h,
                        KinematicDrivePlan& plan) {
  if (body.GetType() != b2_kinematicBody || !(h > 0)) return false;
  const b2Vec2 local = body.GetLocalCenter();
  if (local.x != 0 || local.y != 0) return false;
  // Only a move: the angle the body has now must come out of the step as
  // the placement's would.
  const float a = angle + h * 0.0f;
  if (!SameBits(body.GetAngle() + h * 0.0f, a)) return false;
  // Where a placement puts the body origin, and what a step at rest leaves
  // of it: the centre set from the transform, then the step's sums with a
  // zero velocity.
  const b2Rot q(angle);
  const b2Vec2 position = object + b2Mul(q, origin);
  const b2Vec2 zero(0, 0);
  b2Transform xf(position, q);
  b2Vec2 c = b2Mul(xf, zero);
  c += h * zero;
  const b2Vec2 from = body.GetWorldCenter();
  b2Vec2 v;
  if (!LandingSpeed(from.x, c.x, h, v.x) || !LandingSpeed(from.y, c.y, h, v.y)) return false;
  const b2Vec2 step = h * v;
  if (b2Dot(step, step) > b2_maxTranslationSquared) return false;  // the step would clamp it
  // The origin comes back from the centre with the rotation of the angle
  // the step leaves, which is this one unless the angle was -0.
  const b2Vec2 p = c - b2Mul(SameBits(a, angle) ? q : b2Rot(a), zero);
  plan = {v.x, v.y, c.x, c.y, a, p.x, p.y, from.x, from.y, position.x, position.y};
  return true;
}

bool KinematicDriveLanded(const b2Body& body, const KinematicDrivePlan& plan) {
  const b2Vec2& c = body.GetWorldCenter();
  const b2Vec2& p = body.GetPosition();
  return SameBits(c.x, plan.cx) && SameBits(c.y, plan.cy) && SameBits(p.x, plan.px) && SameBits(p.y, plan.py) &&
         SameBits(body.GetAngle(), plan.angle);
}

}  // namespace lw

// --- the world's side --------------------------------------------------------

#include "platform/physics/Physics2D.h"

namespace lw {
namespace {

// Beyond the fat boxes of the body before and after its move: room for a
// dynamic body's own move within the step, so that no pair with the driven
// body is found in the step or at the next look.
constexpr float kDriveClearance = 1.0f;

}  // namespace

bool Physics2D::DriveByVelocity(PhysicsBody2D& b, Vec2 position, float rotation) {
  b2Body* body = b.body;
  if (!kinematicDrive_ || body->GetType() != b2_kinematicBody) return false;
  if (!(std::fabs(position.x) <= kMaxPhysicsCoordinate && std::fabs(position.y) <= kMaxPhysicsCoordinate) ||
      !std::isfinite(rotation)) {
    return false;  // Teleport reports it
  }
  // Touching or jointed, or driven by its own velocity or a queued move this
  // step, or about to be rebuilt: placed as always.
  if (body->GetContactList() || body->GetJointList() || b.dirty) return false;
  if (b.rigidbody && b.rigidbody->queuedMotion_) return false;
  const b2Vec2 rest = body->GetLinearVelocity();
  if (rest.x != 0 || rest.y != 0 || body->GetAngularVelocity() != 0) return false;
  const float angle = rotation * kDeg2Rad;
  KinematicDrivePlan plan;
  if (!PlanKinematicDrive(*body, b2Vec2(position.x, position.y), b2Vec2(b.origin.x, b.origin.y), angle, stepDt_,
                          plan)) {
    return false;
  }
  // Nothing dynamic within reach of where it is and where it goes: no pair
  // with it, no contact, and nothing a teleport's wake would have woken.
  b2AABB box;
  if (FatBoxOf(*world_, *body, box)) {
    const b2Vec2 d(plan.cx - plan.fromX, plan.cy - plan.fromY);
    const float pad = kDriveClearance + 4.0f * std::max(std::fabs(d.x), std::fabs(d.y));
    b2AABB reach;
    reach.lowerBound = b2Min(box.lowerBound, box.lowerBound + d) - b2Vec2(pad, pad);
    reach.upperBound = b2Max(box.upperBound, box.upperBound + d) + b2Vec2(pad, pad);
    if (reach_.AnyNear(*world_, reach)) return false;
  }
  body->SetLinearVelocity(b2Vec2(plan.vx, plan.vy));
  body->SetAwake(true);
  // What a teleport records, so that the write-back after the step treats
  // the body exactly as it would a placed one.
  WorldChanged();
  b.objectPosition = position;
  b.objectRotation = rotation;
  b.bodyX = plan.placedX;
  b.bodyY = plan.placedY;
  b.bodyAngle = angle;
  findContacts_ = true;
  drives_.push_back({&b, plan, rest.x, rest.y});
  ++drivenMoves_;
  return true;
}

void Physics2D::CheckDrives() {
  for (Drive& d : drives_) {
    b2Body* body = d.body->body;
    const b2Vec2& c = body->GetWorldCenter();
    const b2Vec2& v = body->GetLinearVelocity();
    if (body->GetType() == b2_kinematicBody && body->IsEnabled() && c.x == d.plan.fromX && c.y == d.plan.fromY &&
        v.x == d.plan.vx && v.y == d.plan.vy) {
      continue;
    }
    // Rebuilt, retyped or given a velocity since the plan: placed now.
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(d.restX, d.restY));
    Teleport(*d.body, d.body->objectPosition, d.body->objectRotation);
    d.body = nullptr;
  }
  std::erase_if(drives_, [](const Drive& d) { return d.body == nullptr; });
}

void Physics2D::LandDrives() {
  for (const Drive& d : drives_) {
    b2Body* body = d.body->body;
    body->SetLinearVelocity(b2Vec2(d.restX, d.restY));
    if (!KinematicDriveLanded(*body, d.plan)) {
      // The sums missed (or the step held it): put where the plan said.
      ++drivenMisses_;
      body->SetTransform(b2Vec2(d.plan.px, d.plan.py), d.plan.angle);
      findContacts_ = true;
    }
  }
  drives_.clear();
}

}  // namespace lw
