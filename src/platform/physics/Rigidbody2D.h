// A body the physics world moves. Its object is the body: colliders on it and
// on child objects without a body of their own become its fixtures. The
// body follows its object when code moves the object, and writes its motion
// back into the object after every step.
#pragma once

#include <optional>

#include "platform/core/Math.h"
#include "platform/physics/Collider2D.h"
#include "platform/core/Component.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class Physics2D;
struct PhysicsBody2D;

enum class RigidbodyType2D { Dynamic, Kinematic, Static };
enum class CollisionDetectionMode2D { Discrete, Continuous };
enum class ForceMode2D { Force, Impulse };

template <>
struct EnumNames<RigidbodyType2D> {
  static constexpr const char* names[] = {"Dynamic", "Kinematic", "Static"};
};
template <>
struct EnumNames<CollisionDetectionMode2D> {
  static constexpr const char* names[] = {"Discrete", "Continuous"};
};

class Rigidbody2D : public Component {
 public:
  ~Rigidbody2D() override;

  // Settings: read here, changed with the setters below (a level template
  // writes them before the body is enabled).
  const RigidbodyType2D& bodyType = bodyType_;
  const float& mass = mass_;  // the body's mass whatever its shapes' areas
  const float& gravityScale = gravityScale_;
  const float& linearDrag = linearDrag_;
  const float& angularDrag = angularDrag_;
  const bool& freezeRotation = freezeRotation_;
  // Continuous: swept against every body, also dynamic ones (a bullet).
  const CollisionDetectionMode2D& collisionDetection = collisionDetection_;
  const std::optional<PhysicsMaterial2D>& sharedMaterial = sharedMaterial_;  // for colliders without their own
  const bool& simulated = simulated_;

  static void Fields(FieldList<Rigidbody2D>& f) {
    f.Add("bodyType", &Rigidbody2D::bodyType_)
        .Add("mass", &Rigidbody2D::mass_)
        .Add("gravityScale", &Rigidbody2D::gravityScale_)
        .Add("linearDrag", &Rigidbody2D::linearDrag_)
        .Add("angularDrag", &Rigidbody2D::angularDrag_)
        .Add("freezeRotation", &Rigidbody2D::freezeRotation_)
        .Add("collisionDetection", &Rigidbody2D::collisionDetection_)
        .Add("sharedMaterial", &Rigidbody2D::sharedMaterial_)
        .Add("simulated", &Rigidbody2D::simulated_);
  }

  // Motion. Velocity is the centre of mass's, in units per second; angular
  // velocity in degrees per second, counter-clockwise.
  Vec2 velocity() const;
  void SetVelocity(Vec2 v);
  float angularVelocity() const;
  void SetAngularVelocity(float degreesPerSecond);
  // Force: acts during the next step only (velocity change force × step ÷ mass).
  // Impulse: velocity change impulse ÷ mass, at the next step. Dynamic bodies only.
  void AddForce(Vec2 force, ForceMode2D mode = ForceMode2D::Force);

  // The object's world position and rotation as the body has them.
  Vec2 position() const;
  float rotation() const;
  // Moves the body there during the next step, sweeping it so that it pushes
  // what is in the way (a static body is placed at once).
  void MovePosition(Vec2 target);
  void MoveRotation(float degrees);
  Vec2 worldCenterOfMass() const;
  bool IsSleeping() const;
  void WakeUp();

  // Settings, given to the body at once.
  void SetBodyType(RigidbodyType2D type);
  bool isKinematic() const { return bodyType == RigidbodyType2D::Kinematic; }
  void SetKinematic(bool kinematic) { SetBodyType(kinematic ? RigidbodyType2D::Kinematic : RigidbodyType2D::Dynamic); }
  void SetMass(float m);
  void SetGravityScale(float scale);
  void SetDrag(float linear, float angular);
  void SetFreezeRotation(bool freeze);
  void SetCollisionDetection(CollisionDetectionMode2D mode);
  void SetSimulated(bool on);
  void SetMaterial(std::optional<PhysicsMaterial2D> material);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class Physics2D;
  RigidbodyType2D bodyType_ = RigidbodyType2D::Dynamic;
  float mass_ = 1;
  float gravityScale_ = 1;
  float linearDrag_ = 0;
  float angularDrag_ = 0.05f;
  bool freezeRotation_ = false;
  CollisionDetectionMode2D collisionDetection_ = CollisionDetectionMode2D::Discrete;
  std::optional<PhysicsMaterial2D> sharedMaterial_;
  bool simulated_ = true;
  void Apply();  // pushes changed settings into the body now
  Physics2D* physics_ = nullptr;
  PhysicsBody2D* body_ = nullptr;
  bool tracked_ = false;  // listed by physics_
  bool active_ = false;   // enabled on an active object
  bool queuedMotion_ = false;
  // Before the body exists, motion set by code waits here.
  Vec2 pendingVelocity_;
  float pendingAngularVelocity_ = 0;  // radians per second
  // Applied at the next step.
  Vec2 pendingForce_;
  Vec2 pendingImpulse_;
  std::optional<Vec2> moveTarget_;
  std::optional<float> moveRotationTarget_;
  // Settings as last given to the body.
  struct Applied {
    RigidbodyType2D bodyType = RigidbodyType2D::Dynamic;
    float mass = 1, gravityScale = 1, linearDrag = 0, angularDrag = 0.05f;
    bool freezeRotation = false;
    CollisionDetectionMode2D collisionDetection = CollisionDetectionMode2D::Discrete;
    std::optional<PhysicsMaterial2D> sharedMaterial;
    bool simulated = true;
  } applied_;
  bool reportedBadValue_ = false;
};

}  // namespace lw
