/*
 * A touch sets off a push that happens once: the seesaw checks isDone and the tag of what touched
 * it, sets the flag, plays the sound, then finds or adds a body, frees it and pushes it. Seesaw
 * throws the character that arrived, SeesawLV49 throws objBoom whatever "Line" object landed.
 * ShowEffect stands apart and keeps no flag, so a later landing or disabling plays its effect
 * again.
 */
#include "mechanisms/Seesaws.h"

namespace lw {

Rigidbody2D* BodyOrNew(GameObject* g) {
  if (!g) return nullptr;
  if (auto* rb = g->GetComponent<Rigidbody2D>()) return rb;
  return g->AddComponent<Rigidbody2D>();
}

namespace {
void CheckForce(DataCheck& check, Vec2 force) {
  // Only a push with both parts zero is reported; (0, -5) passes.
  if (force.x == 0 && force.y == 0) check.Fail("force: zero, the seesaw would fling nothing");
}
}  // namespace

void Seesaw::CheckData(DataCheck& check) const {
  CheckForce(check, force);
  if (!FirstCollider(gameObject())) check.Fail("needs a collider on its object (where characters land)");
}

void Seesaw::OnCollisionBegin(const Collision2D& collision) {
  if (isDone || !collision.collider || !Tagged(collision.collider->gameObject(), {"OtherCharacter", "Girl"})) return;
  Fling(collision.gameObject, false);
}

void Seesaw::OnTriggerEnter(Collider2D& other) {
  if (isDone || !Tagged(other.gameObject(), {"OtherCharacter", "Girl"})) return;
  Fling(other.gameObject(), true);
}

void Seesaw::Fling(GameObject* target, bool fromTrigger) {
  // Set before anything else, so a second touch, solid or through the trigger, is turned away by
  // the callers' guards.
  isDone = true;
  PlayClip(&SoundManager::seeSaw);
  Rigidbody2D* rb = BodyOrNew(target);
  if (fromTrigger) {
    // A character that came in as a trigger is made solid, or it would pass through whatever it is
    // flung against.
    if (Collider2D* c = FirstCollider(target); c && c->isTrigger) c->SetTrigger(false);
  }
  Release(rb);
  Push(rb, force);
}

void SeesawLV49::CheckData(DataCheck& check) const {
  CheckForce(check, force);
  check.Set(objBoom, "objBoom");
}

void SeesawLV49::OnCollisionBegin(const Collision2D& collision) {
  if (isDone || !collision.collider || !Tagged(collision.collider->gameObject(), {"Line"})) return;
  isDone = true;
  PlayClip(&SoundManager::seeSaw);
  Rigidbody2D* rb = BodyOrNew(objBoom.get());
  // Release comes before Push because a body that is not yet Dynamic would ignore the force.
  Release(rb);
  Push(rb, force);
}

void ShowEffect::OnDisable() {
  if (typeShowEffect == TypeShowEffect::Disable) EffectAtOwnPosition(effect);
}

void ShowEffect::OnCollisionBegin(const Collision2D& collision) {
  if (typeShowEffect != TypeShowEffect::Detection) return;
  if (collision.collider && Tagged(collision.collider->gameObject(), {"Platform"})) EffectAt(effect, ContactPoint(collision));
}

LW_REGISTER_COMPONENT(Seesaw, Prop)
LW_REGISTER_COMPONENT(SeesawLV49, Prop)
LW_REGISTER_COMPONENT(ShowEffect, Prop)

}  // namespace lw
