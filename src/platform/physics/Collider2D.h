// 2D colliders: the shapes a body is made of. A collider becomes fixtures of
// the nearest Rigidbody2D on its object or above it; without one it is held by
// a static body of its own at its object's place.
//
// The fields read as plain members; they change through the setters (a level
// template writes them before the collider is enabled), which mark the
// fixtures for a rebuild before the next step or query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/core/Math.h"
#include "platform/core/Component.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"

class b2Fixture;

namespace lw {

class Rigidbody2D;
class Physics2D;
struct PhysicsBody2D;

// Surface of a collider or of every collider of a body. Friction mixes as the
// square root of the product, bounciness as the larger of the two.
struct PhysicsMaterial2D {
  float friction = 0.4f;
  float bounciness = 0.0f;
  constexpr bool operator==(const PhysicsMaterial2D&) const = default;
  static void Fields(FieldList<PhysicsMaterial2D>& f) {
    f.Add("friction", &PhysicsMaterial2D::friction).Add("bounciness", &PhysicsMaterial2D::bounciness);
  }
};

// A material that may be absent: JSON null (or no field) for none, an object for one.
template <>
struct FieldCodec<std::optional<PhysicsMaterial2D>> {
  static std::optional<Writer<std::optional<PhysicsMaterial2D>>> Prepare(const Json& j, PrepareContext& ctx) {
    using W = Writer<std::optional<PhysicsMaterial2D>>;
    if (j.is_null()) return W([](std::optional<PhysicsMaterial2D>& out, InstanceContext&) { out.reset(); });
    auto w = FieldCodec<PhysicsMaterial2D>::Prepare(j, ctx);
    if (!w) return std::nullopt;
    return W([w = std::move(*w)](std::optional<PhysicsMaterial2D>& out, InstanceContext& ic) {
      PhysicsMaterial2D m;
      w(m, ic);
      out = m;
    });
  }
  static Json Schema() {
    return {{"oneOf", Json::array({{{"type", "null"}}, FieldCodec<PhysicsMaterial2D>::Schema()})}};
  }
};

// What a listener hears about a collision. Everything is seen from the
// listener's side: `collider` is the other collider, `otherCollider` its own.
struct Collision2D {
  Collider2D* collider = nullptr;         // the collider that touched us
  Collider2D* otherCollider = nullptr;    // our own collider
  Rigidbody2D* rigidbody = nullptr;       // the other collider's body, or null
  Rigidbody2D* otherRigidbody = nullptr;  // our own body, or null
  // The other body: the object carrying the other collider's Rigidbody2D, or
  // the other collider's own object when it has none.
  GameObject* gameObject = nullptr;
  // World contact points when the touch began (the first point of the
  // manifold first); empty for an end.
  std::vector<Vec2> contacts;
  Vec2 normal;            // unit normal pointing from the other collider towards ours
  Vec2 relativeVelocity;  // our velocity minus the other's at the first point, at the start
};

// The answer of a ray cast, line cast or point query.
struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Vec2 point;
  Vec2 normal;
  float distance = 0;
  float fraction = 0;  // of the cast's length
  explicit operator bool() const { return collider != nullptr; }
};

// One convex part of a collider, in the frame of its body's object (position
// and rotation only; scale already applied). count 0 means a circle.
struct ShapePiece2D {
  int count = 0;
  Vec2 v[8];
  Vec2 center;  // circle centre
  float radius = 0;
};

class Collider2D : public Component {
 public:
  Collider2D();
  ~Collider2D() override;

  const bool& isTrigger = isTrigger_;
  const Vec2& offset = offset_;
  const std::optional<PhysicsMaterial2D>& sharedMaterial = sharedMaterial_;  // overrides the body's material
  static void Fields(FieldList<Collider2D>& f) {
    f.Add("isTrigger", &Collider2D::isTrigger_)
        .Add("offset", &Collider2D::offset_, FieldRange::Coordinate())
        .Add("sharedMaterial", &Collider2D::sharedMaterial_);
  }

  void SetTrigger(bool trigger);
  void SetOffset(Vec2 o);
  void SetMaterial(std::optional<PhysicsMaterial2D> material);

  // The Rigidbody2D this collider moves with (null for a static collider).
  Rigidbody2D* attachedRigidbody() const;
  // Whether a world point lies inside the collider as the physics world has it.
  bool OverlapPoint(Vec2 worldPoint) const;
  int fixtureCount() const { return static_cast<int>(fixtures_.size()); }
  // Creation order: the tie-break when several colliders answer a query.
  uint32_t serial() const { return serial_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  // Appends the collider's pieces; toBody maps the collider's local
  // coordinates (offset not applied yet) into its body's frame.
  virtual void BuildPieces(const Affine2& toBody, std::vector<ShapePiece2D>& out) = 0;
  // A note for the log: which collider is meant.
  std::string Describe() const;
  // Marks the shape for a rebuild before the next step or query.
  void MarkShapeDirty();
  // Adds a convex polygon in collider-local coordinates (offset applied here).
  void AddPolygonPiece(const Affine2& toBody, const Vec2* local, int count, std::vector<ShapePiece2D>& out) const;

 private:
  friend class Physics2D;
  bool isTrigger_ = false;
  Vec2 offset_;
  std::optional<PhysicsMaterial2D> sharedMaterial_;
  // Tells the world when the collider's object moves or changes layer, while
  // the collider is part of a body.
  struct Watch final : ObjectWatcher {
    Collider2D* collider = nullptr;
    void OnObjectChanged(GameObject&) override;
  } watch_;
  Physics2D* physics_ = nullptr;
  PhysicsBody2D* body_ = nullptr;
  std::vector<b2Fixture*> fixtures_;
  std::vector<ShapePiece2D> pieces_;  // in the body object's frame, unshifted
  // Unit-density mass of the pieces: area, centroid, inertia about the centroid.
  double area_ = 0, centroidX_ = 0, centroidY_ = 0, inertia_ = 0;
  // What the fixtures were last built from.
  Affine2 builtToBody_;
  // The collider's frame in its body as the last step worked it out, with
  // what it was worked out from: the body, the epoch of the object chain up
  // to the body object, and what the frame takes from that object.
  struct BodyFrameKey {
    float kind, rotation, a, b, c, d;  // compared bit for bit
  };
  Affine2 toBodyMemo_;
  const void* toBodyFor_ = nullptr;
  uint64_t toBodyAt_ = 0;
  BodyFrameKey toBodyKey_{};
  // On the body object: the local rotation and scale of it and of each
  // object above, which say the same while the chain only moves.
  std::vector<float> toBodyChain_;
  Vec2 builtScale_{1, 1};
  Vec2 builtOffset_;
  bool builtTrigger_ = false;
  std::optional<PhysicsMaterial2D> builtMaterial_;  // its own, as built
  int builtLayer_ = 0;
  std::vector<const GameObject*> ancestors_;  // parent chain when attached
  uint32_t serial_ = 0;
  bool tracked_ = false;        // listed by physics_
  bool registered_ = false;     // enabled in physics_
  bool pendingAttach_ = false;  // waiting for a body
  bool needsPieces_ = false;
  bool needsFixtures_ = false;
  bool reportedSkips_ = false;
  bool reportedFar_ = false;  // pieces beyond the physics world's bounds were reported
};

class BoxCollider2D : public Collider2D {
 public:
  const Vec2& size = size_;
  static void Fields(FieldList<BoxCollider2D>& f) { f.Add("size", &BoxCollider2D::size_, FieldRange::Size()); }
  void SetSize(Vec2 s);

 protected:
  void BuildPieces(const Affine2& toBody, std::vector<ShapePiece2D>& out) override;

 private:
  Vec2 size_{1, 1};
  Vec2 loggedSize_{1, 1};
};

class CircleCollider2D : public Collider2D {
 public:
  const float& radius = radius_;
  static void Fields(FieldList<CircleCollider2D>& f) { f.Add("radius", &CircleCollider2D::radius_, FieldRange::Size()); }
  void SetRadius(float r);

 protected:
  void BuildPieces(const Affine2& toBody, std::vector<ShapePiece2D>& out) override;

 private:
  float radius_ = 0.5f;
  float loggedRadius_ = 0.5f;
};

// Any closed outline, concave or crossing itself: it is split into convex
// pieces for Box2D, while `points` stays exactly as given.
class PolygonCollider2D : public Collider2D {
 public:
  const std::vector<Vec2>& points = points_;
  static void Fields(FieldList<PolygonCollider2D>& f) { f.Add("points", &PolygonCollider2D::points_, FieldRange::Coordinate()); }

  // Replaces the outline and splits it at once; fixtures follow before the
  // next step or query. An outline without usable area leaves no fixture.
  void SetPoints(std::vector<Vec2> outline);
  const std::vector<Vec2>& GetPoints() const { return points; }
  int pointCount() const { return static_cast<int>(points.size()); }
  // Convex pieces the outline was split into.
  int pieceCount() const { return static_cast<int>(convex_.size()); }

 protected:
  void BuildPieces(const Affine2& toBody, std::vector<ShapePiece2D>& out) override;

 private:
  void Split();
  std::vector<Vec2> points_;
  std::vector<Vec2> splitFrom_;  // the outline convex_ was made from
  std::vector<std::vector<Vec2>> convex_;
  bool split_ = false;
};

}  // namespace lw
