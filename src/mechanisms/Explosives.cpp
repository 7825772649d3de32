/*
 * Sets off charges and the chain of sound, effect, hiding and blast area that follows. A touch
 * with the right tag starts each one; the harm comes from separate blast colliders or objects that
 * ArmBlast switches on, some at once and some after a delay. Outcome charges pick their blast area
 * from what is still active in the scene, and chain charges time three bangs and leave the last to
 * the subclass. CheckData verifies that blast areas have a size and, for several charges, that
 * they start switched off.
 */
#include "mechanisms/Explosives.h"

#include "common/TaskUtil.h"
#include "platform/core/Engine.h"

namespace lw {

namespace {

// A blast area must have a shape with area, and be off until the explosion.
void CheckBlastCollider(DataCheck& check, const Collider2D* c, const char* field) {
  // A missing reference passes here because the callers report it through check.Set. Boxes need
  // both sides above zero, so 2 by 0 fails; shapes other than box and circle are not measured.
  if (!c) return;
  if (auto* box = dynamic_cast<const BoxCollider2D*>(c); box && !(box->size.x > 0 && box->size.y > 0)) {
    check.Fail(std::string(field) + ": a blast area needs a positive size");
  }
  if (auto* circle = dynamic_cast<const CircleCollider2D*>(c); circle && !(circle->radius > 0)) {
    check.Fail(std::string(field) + ": a blast area needs a positive radius");
  }
}

void CheckBlastObject(DataCheck& check, const GameObject* g, const char* field) {
  if (!g) return;
  // The search includes inactive objects, since a blast object is expected to be inactive in the
  // template. Only the first collider found is measured.
  auto* c = g->GetComponentInChildren<Collider2D>(true);
  if (!c) {
    check.Fail(std::string(field) + ": the blast area has no collider");
    return;
  }
  CheckBlastCollider(check, c, field);
}

}  // namespace

// --- Boom ----------------------------------------------------------------

void Boom::CheckData(DataCheck& check) const {
  check.Set(effect, "effect");
  check.Set(boxBoomExplode, "boxBoomExplode");
  CheckBlastCollider(check, boxBoomExplode.get(), "boxBoomExplode");
  if (boxBoomExplode && boxBoomExplode->enabled()) check.Fail("boxBoomExplode: must be disabled in the template");
  // Explode() uses this collider as its mark for having gone off, so without one the bomb could
  // explode repeatedly.
  if (!FirstCollider(gameObject())) check.Fail("needs a collider on its object");
}

void Boom::OnCollisionBegin(const Collision2D& collision) {
  if (Tagged(collision.gameObject, {"Platform", "Girl", "OtherCharacter"})) Explode();
  // Being caught in another blast arms this bomb's own blast area, which is how explosions spread.
  // The hits above set the bomb off without arming it.
  if (collision.collider && Tagged(collision.collider->gameObject(), {"BoxBoomExplode"})) {
    ArmBlast(boxBoomExplode.get());
    Explode();
  }
}

void Boom::OnTriggerEnter(Collider2D& other) {
  if (Tagged(other.gameObject(), {"Girl", "OtherCharacter"})) Explode();
}

void Boom::Explode() {
  // Its blast area is a collider of the same body: a character it reaches
  // after the bang is heard here too, and must not set it off again.
  Collider2D* own = FirstCollider(gameObject());
  // A disabled collider means the bomb has already gone off, so a second call ends before the
  // sound and the effect. The mark is set further down, in this same method.
  if (own && !own->enabled()) return;
  PlayClip(&SoundManager::boomExplode);
  HideSkeleton(gameObject());
  HideSprite(gameObject());
  if (own) own->SetEnabled(false);
  EffectAtOwnPosition(effect);
}

// --- outcome charges ------------------------------------------------------

void OutcomeCharge::CheckData(DataCheck& check) const {
  check.Set(boxWin, "boxWin");
  check.Set(boxLose, "boxLose");
  check.Set(boxWin2, "boxWin2");
  check.Set(boxProtectGirl, "boxProtectGirl");
  check.Set(wood, "wood");
  check.Set(effect, "effect");
  check.Set(switchFllow, "switchFllow");
  CheckBlastCollider(check, boxWin.get(), "boxWin");
  CheckBlastCollider(check, boxLose.get(), "boxLose");
  CheckBlastCollider(check, boxWin2.get(), "boxWin2");
}

// The order of the tests decides. Without active protection the answer is boxLose, whatever the
// switch shows; with protection and an active switch it is boxWin2; with protection alone it is
// boxWin. A missing reference counts as inactive.
Collider2D* OutcomeCharge::ChosenBox() const {
  if (!boxProtectGirl || !boxProtectGirl->gameObject()->activeInHierarchy()) return boxLose.get();
  if (switchFllow && switchFllow->activeInHierarchy()) return boxWin2.get();
  return boxWin.get();
}

void OutcomeCharge::EnableChosenBox() const {
  ArmBlast(ChosenBox());
}

void TNTLevel16::OnTriggerEnter(Collider2D& other) {
  if (!Tagged(other.gameObject(), {"Line"})) return;
  PlayClip(&SoundManager::boomExplode);
  HideSprite(gameObject());
  if (Collider2D* c = FirstCollider(gameObject())) c->SetEnabled(false);
  PlayEffect(effect);
  // Switched off before the box is chosen, because ChosenBox() reads activeInHierarchy: protection
  // or a switch placed beneath the wood then counts as gone.
  SetActive(wood, false);
  EnableChosenBox();
}

void TrapBoomLv16::CheckData(DataCheck& check) const {
  OutcomeCharge::CheckData(check);
  check.Set(boxWin3, "boxWin3");
  CheckBlastCollider(check, boxWin3.get(), "boxWin3");
}

void TrapBoomLv16::OnTriggerEnter(Collider2D& other) {
  const bool line = Tagged(other.gameObject(), {"Line"});
  const bool dangerous = Tagged(other.gameObject(), {"Dangerous"});
  if (!line && !dangerous) return;
  // The charge goes off once. Later touches, even by the other kind of object, must not arm a
  // further box.
  if (showEf) return;
  showEf = true;
  PlayClip(&SoundManager::boomExplode);
  EffectAtOwnPosition(effect);
  if (line) {
    HideSprite(gameObject());
    SetActive(wood, false);
    EnableChosenBox();
  }
  // Unlike the line, a dangerous object leaves the wood standing and arms two areas: boxWin3 and
  // the one chosen by ChosenBox().
  if (dangerous) {
    HideSprite(gameObject());
    // Without its body the charge stays where it is: its colliders become static ones.
    if (auto* rb = GetComponent<Rigidbody2D>()) Engine::Get().Destroy(rb);
    ArmBlast(boxWin3.get());
    EnableChosenBox();
  }
}

// --- delayed blast --------------------------------------------------------

void TNTLevel33::CheckData(DataCheck& check) const {
  check.Set(sprite, "sprite");
  check.Set(col2D, "col2D");
  check.Set(effect, "effect");
  check.Set(boxExplode, "boxExplode");
  CheckBlastObject(check, boxExplode.get(), "boxExplode");
  if (boxExplode && boxExplode->activeSelf()) check.Fail("boxExplode: must be inactive in the template");
}

void TNTLevel33::OnTriggerEnter(Collider2D& other) {
  if (!Tagged(other.gameObject(), {"Line"})) return;
  PlayClip(&SoundManager::boomExplode);
  if (sprite) sprite->SetEnabled(false);
  SetEnabled(col2D, false);
  PlayEffect(effect);
  // The bang and the effect come at once, while the blast area follows after kBlastDelay, so
  // nothing is hit by it before then.
  TaskUtil::Delay(this, [this] { ArmBlast(boxExplode); }, kBlastDelay);
}

// --- chain charges --------------------------------------------------------

void ChainCharge::CheckData(DataCheck& check) const {
  check.Set(effect_1, "effect_1");
  check.Set(effect_2, "effect_2");
  check.Set(effect_3, "effect_3");
  check.Set(tnt_2, "tnt_2");
  check.Set(tnt_3, "tnt_3");
  check.Set(tnt_1, "tnt_1");
}

// Sets off the first charge now and schedules the other two. Both delays count from this call and
// not from each other, so kThirdDelay has to be the longer one for the bangs to keep their order.
// The last bang is left to Last(), where each subclass adds its own consequences.
void ChainCharge::SetOff() {
  PlayClip(&SoundManager::boomExplode);
  PlayEffect(effect_1);
  if (tnt_1) tnt_1->SetEnabled(false);
  TaskUtil::Delay(this, [this] {
    PlayClip(&SoundManager::boomExplode);
    PlayEffect(effect_2);
    SetActive(tnt_2, false);
  }, kSecondDelay);
  TaskUtil::Delay(this, [this] { Last(); }, kThirdDelay);
}

void TrapBoomLv63::CheckData(DataCheck& check) const {
  ChainCharge::CheckData(check);
  check.Set(effect_wook, "effect_wook");
  check.Set(wook, "wook");
  check.Set(thornFall, "thornFall");
}

void TrapBoomLv63::OnTriggerEnter(Collider2D& other) {
  if (Tagged(other.gameObject(), {"Line"})) SetOff();
}

void TrapBoomLv63::Last() {
  PlayClip(&SoundManager::boomExplode);
  // The splinters are moved to the plank while it is still in place, then played. If either
  // reference is missing, the effect stays where it was.
  if (effect_wook && wook) effect_wook->gameObject()->SetPosition(wook->position());
  PlayEffect(effect_3);
  SetActive(tnt_3, false);
  PlayEffect(effect_wook);
  SetActive(wook, false);
  // Set loose only after the plank is switched off, so the thorns do not land on it. A body that
  // is already dynamic is left alone.
  if (thornFall && thornFall->isKinematic()) thornFall->SetKinematic(false);
  PlayClip(&SoundManager::wookBroken);
}

void TrapBoomLv80::CheckData(DataCheck& check) const {
  ChainCharge::CheckData(check);
  check.Set(boxBoom, "boxBoom");
  CheckBlastObject(check, boxBoom.get(), "boxBoom");
  if (boxBoom && boxBoom->activeSelf()) check.Fail("boxBoom: must be inactive in the template");
}

void TrapBoomLv80::OnTriggerEnter(Collider2D& other) {
  // The flag keeps a second touch from starting another chain while the delayed bangs are pending,
  // for example when the line enters first and a character follows.
  if (isExplo || !Tagged(other.gameObject(), {"Line", "OtherCharacter"})) return;
  isExplo = true;
  SetOff();
}

void TrapBoomLv80::Last() {
  PlayClip(&SoundManager::boomExplode);
  PlayEffect(effect_3);
  SetActive(tnt_3, false);
  // The last charge alone opens a blast area; the first two are sound and effect.
  ArmBlast(boxBoom);
  PlayClip(&SoundManager::wookBroken);
}

// --- ColliderBoomLv49 -----------------------------------------------------

void ColliderBoomLv49::CheckData(DataCheck& check) const {
  check.Set(effectBoom, "effectBoom");
  check.Set(boxDangerous, "boxDangerous");
  CheckBlastCollider(check, boxDangerous.get(), "boxDangerous");
}

// Switches the area off whatever the template says, which is why CheckData does not demand a
// disabled collider here as it does for Boom.
void ColliderBoomLv49::OnFirstFrame() { SetEnabled(boxDangerous, false); }

void ColliderBoomLv49::OnTriggerEnter(Collider2D& other) {
  if (isExplode || !Tagged(other.gameObject(), {"CheckBoomLevel49"})) return;
  PlayClip(&SoundManager::boomExplode);
  EffectAtOwnPosition(effectBoom);
  HideSkeleton(gameObject());
  HideSprite(gameObject());
  // The object has only been hidden, not made to vanish, as this component still has to arm the
  // area after kBlastDelay.
  TaskUtil::Delay(this, [this] { ArmBlast(boxDangerous.get()); }, kBlastDelay);
  isExplode = true;
}

// --- TrapWookLv16 ---------------------------------------------------------

void TrapWookLv16::CheckData(DataCheck& check) const {
  check.Set(effect, "effect");
  check.Set(rgbBoom, "rgbBoom");
  if (!FirstCollider(gameObject())) check.Fail("needs a collider on its object");
}

void TrapWookLv16::OnCollisionBegin(const Collision2D& collision) {
  if (!collision.collider || !Tagged(collision.collider->gameObject(), {"Line"})) return;
  EffectAtOwnPosition(effect);
  Release(rgbBoom.get());
  PlayClip(&SoundManager::wookBroken);
  // As a trigger the wood no longer holds up the released charge, and it receives no more solid
  // collisions through this collider, so the break is not repeated.
  if (Collider2D* c = FirstCollider(gameObject())) c->SetTrigger(true);
  HideSprite(gameObject());
}

LW_REGISTER_COMPONENT(Boom, Prop)
LW_REGISTER_COMPONENT(OutcomeCharge, Prop)
LW_REGISTER_COMPONENT(TNTLevel16, OutcomeCharge)
LW_REGISTER_COMPONENT(TrapBoomLv16, OutcomeCharge)
LW_REGISTER_COMPONENT(TNTLevel33, Prop)
LW_REGISTER_COMPONENT(ChainCharge, Prop)
LW_REGISTER_COMPONENT(TrapBoomLv63, ChainCharge)
LW_REGISTER_COMPONENT(TrapBoomLv80, ChainCharge)
LW_REGISTER_COMPONENT(ColliderBoomLv49, Prop)
LW_REGISTER_COMPONENT(TrapWookLv16, Prop)

}  // namespace lw
