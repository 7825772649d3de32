#include "platform/physics/Collider2D.h"

#include <box2d/box2d.h>

#include <cmath>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/PolygonDecomposition.h"
#include "platform/physics/Rigidbody2D.h"

namespace lw {

LW_REGISTER_COMPONENT(Collider2D, Component)
LW_REGISTER_COMPONENT(BoxCollider2D, Collider2D)
LW_REGISTER_COMPONENT(CircleCollider2D, Collider2D)
LW_REGISTER_COMPONENT(PolygonCollider2D, Collider2D)

namespace {
uint32_t gNextSerial = 0;

std::string Pair(Vec2 v) { return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")"; }
}  // namespace

Collider2D::Collider2D() : serial_(++gNextSerial) { watch_.collider = this; }

Collider2D::~Collider2D() {
  // Normally gone already (OnDestroy); this covers a collider freed without it.
  if (physics_) physics_->ColliderDestroyed(this, false);
  GameObject::RemoveWatcher(&watch_);
}

void Collider2D::Watch::OnObjectChanged(GameObject&) {
  if (collider->physics_ && collider->body_) collider->physics_->BodyChanged(*collider->body_);
}

void Collider2D::OnEnable() {
  if (!physics_) physics_ = Physics2D::Current();
  if (physics_) physics_->AddCollider(this);
}

void Collider2D::OnDisable() {
  // Also when marked for destruction: its touches end with the next dispatch,
  // as on deactivation; what is left is flushed when it is destroyed.
  if (physics_) physics_->RemoveCollider(this, false);
}

void Collider2D::OnDestroy() {
  if (physics_) physics_->ColliderDestroyed(this, true);
}

void Collider2D::MarkShapeDirty() {
  if (physics_) physics_->MarkDirty(*this);
}

void Collider2D::SetTrigger(bool trigger) {
  isTrigger_ = trigger;
  MarkShapeDirty();
}

void Collider2D::SetOffset(Vec2 o) {
  offset_ = o;
  MarkShapeDirty();
}

void Collider2D::SetMaterial(std::optional<PhysicsMaterial2D> material) {
  sharedMaterial_ = material;
  MarkShapeDirty();
}

Rigidbody2D* Collider2D::attachedRigidbody() const {
  if (body_) return body_->rigidbody;
  return gameObject() ? gameObject()->GetComponentInParent<Rigidbody2D>() : nullptr;
}

bool Collider2D::OverlapPoint(Vec2 worldPoint) const {
  if (physics_) physics_->SyncChanges();
  for (const b2Fixture* f : fixtures_) {
    if (f->TestPoint({worldPoint.x, worldPoint.y})) return true;
  }
  return false;
}

std::string Collider2D::Describe() const {
  std::string kind = type() ? type()->name : "Collider2D";
  return kind + " on " + (gameObject() ? gameObject()->Path() : std::string("nothing"));
}

void Collider2D::AddPolygonPiece(const Affine2& toBody, const Vec2* local, int count,
                                 std::vector<ShapePiece2D>& out) const {
  ShapePiece2D piece;
  piece.count = count;
  // A mirroring transform turns the winding; keep it counter-clockwise.
  const bool flip = toBody.Determinant() < 0;
  for (int i = 0; i < count; ++i) piece.v[flip ? count - 1 - i : i] = toBody.Apply(local[i] + offset);
  out.push_back(piece);
}

// --- box ---------------------------------------------------------------------

void BoxCollider2D::SetSize(Vec2 s) {
  size_ = s;
  MarkShapeDirty();
}

void BoxCollider2D::BuildPieces(const Affine2& toBody, std::vector<ShapePiece2D>& out) {
  if (!(size.x > 0 && size.y > 0 && std::isfinite(size.x) && std::isfinite(size.y))) {
    if (!(size == loggedSize_)) Log::Error(Describe() + ": size must be positive, is " + Pair(size) + "; no shape");
    loggedSize_ = size;
    return;
  }
  const Vec2 h = size * 0.5f;
  const Vec2 corners[4] = {{-h.x, -h.y}, {h.x, -h.y}, {h.x, h.y}, {-h.x, h.y}};
  AddPolygonPiece(toBody, corners, 4, out);
}

// --- circle ------------------------------------------------------------------

void CircleCollider2D::SetRadius(float r) {
  radius_ = r;
  MarkShapeDirty();
}

void CircleCollider2D::BuildPieces(const Affine2& toBody, std::vector<ShapePiece2D>& out) {
  if (!(radius > 0) || !std::isfinite(radius)) {
    if (!(radius == loggedRadius_)) Log::Error(Describe() + ": radius must be positive, is " + std::to_string(radius) + "; no shape");
    loggedRadius_ = radius;
    return;
  }
  // A stretched circle stays a circle, as wide as its wider axis.
  const float sx = std::hypot(toBody.a, toBody.b), sy = std::hypot(toBody.c, toBody.d);
  const float r = radius * std::max(sx, sy);
  if (!(r > 0) || !std::isfinite(r)) return;  // scaled to nothing
  ShapePiece2D piece;
  piece.count = 0;
  piece.center = toBody.Apply(offset);
  piece.radius = r;
  out.push_back(piece);
}

// --- polygon -----------------------------------------------------------------

void PolygonCollider2D::SetPoints(std::vector<Vec2> outline) {
  points_ = std::move(outline);
  Split();
  MarkShapeDirty();
}

void PolygonCollider2D::Split() {
  splitFrom_ = points;
  convex_ = DecomposeOutline(points);
  split_ = true;
}

void PolygonCollider2D::BuildPieces(const Affine2& toBody, std::vector<ShapePiece2D>& out) {
  if (!split_ || points != splitFrom_) Split();
  out.reserve(out.size() + convex_.size());
  for (const auto& piece : convex_) {
    if (piece.size() < 3 || piece.size() > 8) continue;
    AddPolygonPiece(toBody, piece.data(), static_cast<int>(piece.size()), out);
  }
}

}  // namespace lw
