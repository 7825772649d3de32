// The base of the props that react to being hit (bombs, charges, planks,
// stones, lasers, seesaws, effects): the shared steps they are made of, and
// the check of their level data when they are created (common/DataCheck.h).
#pragma once

#include <initializer_list>
#include <string>

#include "audio/SoundManager.h"
#include "common/DataCheck.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody2D.h"
#include "platform/render/ParticleEffect.h"

namespace lw {

// A prop whose data has a problem reports it and does what it can without
// the missing piece (CheckedComponent's default).
class Prop : public CheckedComponent {
 public:
  // The scene object that carries the collider's rigid body, or the
  // collider's own object when it has none.
  static GameObject* BodyOf(const Collider2D& collider);
  static bool Tagged(const GameObject* g, std::initializer_list<const char*> tags);
  // The first collider of the object (null when it has none).
  static Collider2D* FirstCollider(const GameObject* g);
  static BoxCollider2D* FirstBoxCollider(const GameObject* g);

 protected:
  Prop() = default;  // a base only: never placed on its own

  // Plays one of the sound manager's clips, when there is a sound manager.
  template <class Clip>
  static void PlayClip(Clip SoundManager::*clip) {
    if (SoundManager* sm = SoundManager::instance) sm->PlayAudioClip(sm->*clip);
  }
  // The effect moved to `at` and played; `at` with depth 0 for a contact point.
  static void EffectAt(const Ref<ParticleEffect>& effect, Vec3 at);
  // The effect played where it stands.
  static void PlayEffect(const Ref<ParticleEffect>& effect);
  void EffectAtOwnPosition(const Ref<ParticleEffect>& effect) const;
  // The first contact point of a collision (its other body's place when it has none).
  static Vec3 ContactPoint(const Collision2D& collision);
  // The prop's own object is deactivated.
  void Vanish();
  // Every shape drawn by the object itself (not its children) stops drawing.
  static void HideSprite(const GameObject* g);
  // The object of the skeletal animation on the object or a child, deactivated.
  static void HideSkeleton(const GameObject* g);
  static void SetEnabled(const Ref<Collider2D>& collider, bool enabled);
  static void SetActive(const Ref<GameObject>& g, bool active);
  // A blast area switched on: the collider enabled (or the object activated)
  // and every body of the level woken, since a body asleep (a character
  // standing still) would not notice a new collider overlapping it.
  void ArmBlast(Collider2D* area) const;
  void ArmBlast(const Ref<GameObject>& area) const;
  // Gravity and collisions act on the body from now on.
  static void Release(Rigidbody2D* body);
  // One step of continuous force (velocity gained = force x step / mass).
  static void Push(Rigidbody2D* body, Vec2 force);
};

}  // namespace lw
