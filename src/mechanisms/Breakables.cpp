/*
 * Reacts to touches on planks, stones and lasers, choosing by the tag of what touched them. Most
 * planks go through Break(), which plays the sound, places the pieces and makes the object vanish;
 * variants with extra work repeat those steps with their own in between. The stones remove what
 * they hit, and the lasers switch off what touches them. CheckData reports missing references,
 * while the handlers still test many of them before use.
 */
#include "mechanisms/Breakables.h"

#include "characters/CharacterStage.h"
#include "common/TaskUtil.h"
#include "foundations/LevelOutcome.h"
#include "platform/core/Log.h"

namespace lw {

namespace {
// Without a registered stage the level counts as undecided, so WoodBrokenLv78 can still break.
bool LevelDecided() {
  CharacterStage* stage = CharacterStage::Current();
  return stage && stage->IsDecided();
}
}  // namespace

// --- Breakable -------------------------------------------------------------

void Breakable::CheckData(DataCheck& check) const {
  check.Set(effect, "effect");
  // Fails only when neither source gives pieces: a burst of 0 with a rate of 5 passes.
  if (effect && effect->burst <= 0 && effect->rate <= 0) check.Fail("effect: breaks into no pieces (burst and rate are 0)");
}

bool Breakable::LineOrDangerous(const Collider2D& other) { return Tagged(other.gameObject(), {"Line", "Dangerous"}); }

bool Breakable::LineBody(const Collision2D& collision) { return Tagged(collision.gameObject, {"Line"}); }

// Asks the tag of the collider's own object, where LineBody asks that of collision.gameObject.
// Swapping the two changes which object must carry "Line".
bool Breakable::LineCollider(const Collision2D& collision) {
  return collision.collider && Tagged(collision.collider->gameObject(), {"Line"});
}

// The pieces take their place from this object's position, so they are set off before it vanishes.
void Breakable::Break(bool sound) {
  if (sound) PlayClip(&SoundManager::wookBroken);
  EffectAtOwnPosition(effect);
  Vanish();
}

// --- planks ----------------------------------------------------------------

void WoodBroken::OnTriggerEnter(Collider2D& other) {
  if (LineOrDangerous(other)) Broken();
}

void WoodBroken::OnCollisionBegin(const Collision2D& collision) {
  if (LineBody(collision)) Broken();
}

// Both touch handlers end here, so a subclass changes how the plank breaks by overriding this
// alone.
void WoodBroken::Broken() { Break(); }

void WoodBrokenLv67::CheckData(DataCheck& check) const {
  WoodBroken::CheckData(check);
  check.Set(boxLazeFollow, "boxLazeFollow");
}

// Repeats the steps of Break() instead of calling it, so a change to Break() has to be made here
// as well.
void WoodBrokenLv67::Broken() {
  PlayClip(&SoundManager::wookBroken);
  if (boxLazeFollow) boxLazeFollow->SetEnabled(false);
  EffectAtOwnPosition(effect);
  Vanish();
}

void WoodBrokenLv78::OnCollisionBegin(const Collision2D& collision) {
  if (Tagged(collision.gameObject, {"Dangerous"}) && !LevelDecided()) Break();
}

void WoodLevel14::CheckData(DataCheck& check) const {
  Breakable::CheckData(check);
  check.NotEmpty(listSnowBall.size(), "listSnowBall");
  check.AllSet(listSnowBall, "listSnowBall");
}

void WoodLevel14::OnCollisionBegin(const Collision2D& collision) {
  if (!LineCollider(collision)) return;
  EffectAtOwnPosition(effect);
  PlayClip(&SoundManager::wookBroken);
  // Turned into a trigger before the balls are released, so that they no longer meet a solid
  // shelf.
  if (Collider2D* c = FirstCollider(gameObject())) c->SetTrigger(true);
  for (auto& ball : listSnowBall) Release(ball.get());
  Vanish();
}

void WoodLevel23::OnCollisionBegin(const Collision2D& collision) {
  if (LineCollider(collision)) Break(false);
}

void WoodLevel26::CheckData(DataCheck& check) const {
  Breakable::CheckData(check);
  check.Set(sprite, "sprite");
  check.Set(col, "col");
}

void WoodLevel26::OnTriggerEnter(Collider2D& other) {
  if (!Tagged(other.gameObject(), {"TrapPunchSpring"})) return;
  PlayClip(&SoundManager::wookBroken);
  // Only the look and the collider are switched off, and the object does not vanish. The effect is
  // therefore played with PlayEffect, without being moved to this object's position first.
  if (sprite) sprite->SetEnabled(false);
  if (col) col->SetEnabled(false);
  PlayEffect(effect);
  other.SetEnabled(false);
}

void WoodLevel30::OnTriggerEnter(Collider2D& other) {
  if (Tagged(other.gameObject(), {"Line"})) Break();
}

void WookBreakLv31::OnCollisionBegin(const Collision2D& collision) {
  if (!Tagged(collision.gameObject, {"Line"})) return;
  PlayClip(&SoundManager::wookBroken);
  Vanish();
}

void WookBrokenLv53::CheckData(DataCheck& check) const {
  Breakable::CheckData(check);
  check.Set(girlMove, "girlMove");
  if (girlMove) check.Has<Rigidbody2D>(girlMove->gameObject(), "girlMove: a Rigidbody2D");
}

void WookBrokenLv53::OnTriggerEnter(Collider2D& other) {
  if (LineOrDangerous(other)) Break();
}

void WookBrokenLv53::OnCollisionBegin(const Collision2D& collision) {
  if (!LineBody(collision)) return;
  PlayClip(&SoundManager::wookBroken);
  // The mover is stopped before the body is changed, so that it does not go on steering her once
  // she should fall.
  if (girlMove) {
    if (auto* mover = girlMove->GetComponent<CharacterMover>()) mover->StopMovingForGood();
    if (auto* rb = girlMove->GetComponent<Rigidbody2D>()) {
      // Gravity does not move a kinematic body, so it has to become dynamic for her to drop; the
      // frozen rotation keeps her from tipping over.
      if (rb->isKinematic()) rb->SetKinematic(false);
      rb->SetFreezeRotation(true);
    }
  }
  EffectAtOwnPosition(effect);
  Vanish();
}

// --- stones and skull ------------------------------------------------------

void StoneLevel3::OnCollisionBegin(const Collision2D& collision) {
  GameObject* other = collision.gameObject;
  // The stone itself stays active, so one stone can knock away several bodies in turn.
  if (Tagged(other, {"WoodLevel3"})) {
    other->SetActive(false);
    PlayClip(&SoundManager::wookBroken);
  }
  if (Tagged(other, {"Platform"})) EffectAt(effect, ContactPoint(collision));
}

void StoneLV48::CheckData(DataCheck& check) const {
  Breakable::CheckData(check);
  check.Has<Rigidbody2D>(gameObject(), "a Rigidbody2D");
}

void StoneLV48::OnCollisionBegin(const Collision2D& collision) {
  GameObject* other = collision.gameObject;
  if (Tagged(other, {"Line"})) {
    // The first touch makes the body dynamic. Later touches only set the same mass of 0.65 again,
    // so repeated contact changes nothing more.
    if (auto* rb = GetComponent<Rigidbody2D>()) {
      if (rb->isKinematic()) rb->SetKinematic(false);
      rb->SetMass(kLooseMass);
    }
  }
  if (Tagged(other, {"WoodLevel3"})) {
    PlayClip(&SoundManager::wookBroken);
    EffectAt(effect, ContactPoint(collision));
    other->SetActive(false);
  }
}

void SkullLevel7::OnCollisionBegin(const Collision2D& collision) {
  if (!collision.collider || !Tagged(collision.collider->gameObject(), {"Line"})) return;
  LevelOutcome* outcome = LevelOutcome::Current();
  Component* level = outcome ? outcome->PlayedLevel() : nullptr;
  // Once the skull hangs directly under the level, further touches skip the move. With no outcome
  // registered or no level played, it keeps its present parent.
  if (level && gameObject()->parent() != level->gameObject()) gameObject()->SetParent(level->gameObject(), true);
}

// --- lasers ----------------------------------------------------------------

void TrapLazeLv58::OnCollisionBegin(const Collision2D& collision) {
  if (!collision.collider || !Tagged(collision.collider->gameObject(), {"Line", "Dangerous"})) return;
  EffectAt(effect, ContactPoint(collision));
  // The tag was read from the collider's object, but collision.gameObject is what gets switched
  // off. The beam stays as it is and can burn the next thing.
  if (collision.gameObject) collision.gameObject->SetActive(false);
}

void TrapLazeLv58::OnDestroy() { Log::Error("TrapLazeLv58"); }

void TrapLazeItemLineLv67::CheckData(DataCheck& check) const {
  check.Set(effect, "effect");
  if (!FirstBoxCollider(gameObject())) check.Fail("needs a BoxCollider2D on its object");
}

void TrapLazeItemLineLv67::OnTriggerEnter(Collider2D& other) {
  if (!Tagged(other.gameObject(), {"Line"})) return;
  EffectAtOwnPosition(effect);
  // Held as a Ref and tested again after kBurnDelay (0.1 s), because the object may be gone by
  // then. The laser's box goes off in the same step, so it stays on during the delay.
  Ref<GameObject> burnt(other.gameObject());
  TaskUtil::Delay(this, [this, burnt] {
    if (burnt) burnt->SetActive(false);
    if (BoxCollider2D* box = FirstBoxCollider(gameObject())) box->SetEnabled(false);
  }, kBurnDelay);
}

LW_REGISTER_COMPONENT(Breakable, Prop)
LW_REGISTER_COMPONENT(WoodBroken, Breakable)
LW_REGISTER_COMPONENT(WoodBrokenLv67, WoodBroken)
LW_REGISTER_COMPONENT(WoodBrokenLv78, Breakable)
LW_REGISTER_COMPONENT(WoodLevel14, Breakable)
LW_REGISTER_COMPONENT(WoodLevel23, Breakable)
LW_REGISTER_COMPONENT(WoodLevel26, Breakable)
LW_REGISTER_COMPONENT(WoodLevel30, Breakable)
LW_REGISTER_COMPONENT(WookBreakLv31, Prop)
LW_REGISTER_COMPONENT(WookBrokenLv53, Breakable)
LW_REGISTER_COMPONENT(StoneLevel3, Breakable)
LW_REGISTER_COMPONENT(StoneLV48, Breakable)
LW_REGISTER_COMPONENT(SkullLevel7, Prop)
LW_REGISTER_COMPONENT(TrapLazeLv58, Prop)
LW_REGISTER_COMPONENT(TrapLazeItemLineLv67, Prop)

}  // namespace lw
