/*
 * Trigger entries drive these traps: a handler leaves early when the level data failed its check
 * or the wrong thing came in, then flips the looks and shows, frees, pushes or slides what it is
 * wired to. CheckData names the references a handler needs, which is why handlers use them
 * directly once dataOk() holds. Changes that must wait for the physics step go through AfterStep
 * and timed ones through TaskUtil::Delay; both run after the handler has returned, when a wired
 * object may be gone. TrapBowLevel60 also watches the level each frame for a loss.
 */
#include "mechanisms/Switches.h"

#include "audio/SoundManager.h"
#include "characters/Characters.h"
#include "common/TaskUtil.h"
#include "mechanisms/MechanismStage.h"
#include "mechanisms/ObjMove.h"
#include "platform/core/Engine.h"
#include "platform/core/Tween.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody2D.h"
#include "platform/render/ParticleEffect.h"
#include "platform/render/SkeletonAnimation.h"

namespace lw {

namespace {

bool Tagged(const Collider2D& c, const char* tag) { return c.gameObject() && c.gameObject()->tag == tag; }

// Keeps the effect's own depth: one at z = -2 moved to (3, 1) ends at (3, 1, -2).
void MoveTo(ParticleEffect* effect, Vec2 p) {
  if (!effect) return;
  GameObject* g = effect->gameObject();
  g->SetPosition({p.x, p.y, g->position().z});
}

// Checks both looks of a two-state object; the field names are passed in because classes spell
// them differently (switchOn, switch_on), and a report should use the name found in the level
// data.
void CheckSwitch(DataCheck& check, const Ref<GameObject>& on, const Ref<GameObject>& off, const char* onField,
                 const char* offField) {
  check.Set(on, onField);
  check.Set(off, offField);
}

}  // namespace

// --- Bars ---------------------------------------------------------------------

void Bars::CheckData(DataCheck& check) const {
  CheckSwitch(check, switchOn, switchOff, "switchOn", "switchOff");
  check.Set(barsOff, "barsOff");
  check.Set(barsOn, "barsOn");
}

void Bars::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switchOn, switchOff);
  Show(barsOff, false);
  Show(barsOn, true);
  // Without isBlockLine the bars only change their look here and the line keeps its body and its
  // solid collider.
  if (!isBlockLine) return;
  // The line is caught once the step and its reports are over: a collider
  // turned into a trigger while the world reports its contacts would change
  // the very pairs being reported.
  Ref<GameObject> caught(other.gameObject());
  // The lambda holds a Ref, not a raw pointer, because the object can be destroyed before the step
  // ends; the Ref then tests false and nothing is touched.
  AfterStep([caught] {
    if (!caught) return;
    if (auto* first = caught->GetComponent<Collider2D>()) first->SetTrigger(true);
    // The body is looked up on the level's drawn line, since the object that entered need not be
    // the one carrying it.
    MechanismStage* lv = CurrentLevel();
    GameObject* line = lv ? lv->DrawnLine() : nullptr;
    if (!line) return;
    if (auto* body = line->GetComponent<Rigidbody2D>()) {
      // Still until it is gone at the end of the frame, then fixed in the scene.
      body->SetVelocity({0, 0});
      body->SetAngularVelocity(0);
      body->SetGravityScale(0);
      Engine::Get().Destroy(body);
    }
  });
}

// --- TrapPunchSpring ------------------------------------------------------------

void TrapPunchSpring::CheckData(DataCheck& check) const {
  CheckSwitch(check, switchOn, switchOff, "switchOn", "switchOff");
  check.Set(punchSpringOff, "punchSpringOff");
  check.Set(punchSpringOn, "punchSpringOn");
}

void TrapPunchSpring::OnTriggerEnter(Collider2D& other) {
  // Once the level is decided the switch does nothing at all: no sound, no flip, no spring.
  if (!dataOk() || !Tagged(other, "Line") || LevelDecided()) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switchOn, switchOff);
  Show(punchSpringOff, false);
  Show(punchSpringOn, true);
}

// --- bows -------------------------------------------------------------------------

void BowSwitch::CheckData(DataCheck& check) const {
  CheckSwitch(check, switchOn, switchOff, "switchOn", "switchOff");
  CheckSwitch(check, lineOn, lineOff, "lineOn", "lineOff");
  check.Set(arrow, "arrow");
}

void BowSwitch::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switchOn, switchOff);
  Flip(lineOn, lineOff);
  // The subclass supplies the force through Push(). TrapBowLevel30 gives (-700, 50), fourteen
  // times as much sideways as vertically, for a nearly flat shot.
  Release(arrow.get(), Push());
}

void TrapBowLevel60::CheckData(DataCheck& c) const {
  c.Set(arrow, "arrow");
  c.Set(objArrow, "objArrow");
}

void TrapBowLevel60::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  // No flag guards this, so each entry of the line pushes the arrow again with targetArrow.
  Release(arrow.get(), targetArrow);
}

void TrapBowLevel60::OnUpdate() {
  MechanismStage* lv = CurrentLevel();
  // Runs every frame, so check makes the hiding happen once. Only a loss counts; after a win the
  // arrow stays in view.
  if (!lv || !lv->IsLost() || check) return;
  check = true;
  Show(objArrow, false);
}

// --- TrapSpikeLevel17 ---------------------------------------------------------------

void TrapSpikeLevel17::CheckData(DataCheck& check) const {
  CheckSwitch(check, switchOn, switchOff, "switchOn", "switchOff");
  check.Set(spikeRb, "spikeRb");
  check.Set(effect, "effect");
}

void TrapSpikeLevel17::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switchOn, switchOff);
  // No force is given: the spike is only freed and gravity does the rest.
  Release(spikeRb.get());
}

void TrapSpikeLevel17::OnCollisionBegin(const Collision2D& c) {
  // The contact list must be tested before front() is read, as reading the front of an empty
  // vector is undefined. Each new contact with a "Platform" moves the sparks and plays them again.
  if (!dataOk() || !c.gameObject || c.gameObject->tag != "Platform" || c.contacts.empty()) return;
  MoveTo(effect.get(), c.contacts.front());
  effect->Play();
}

// --- TrapStoneLevel9 ------------------------------------------------------------------

void TrapStoneLevel9::CheckData(DataCheck& check) const {
  check.Set(ArmHold, "ArmHold");
  check.Set(ArmDrop, "ArmDrop");
  check.Set(stone, "stone");
}

void TrapStoneLevel9::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  auto* own = GetComponent<Collider2D>();
  // The switch's own collider serves as the "has fired" flag. Testing it here also stops a second
  // entry reported in the same step, after the collider was already turned off.
  if (!own || !own->enabled()) return;  // it fires once
  own->SetEnabled(false);
  Flip(ArmHold, ArmDrop);
  Release(stone.get());
  Ref<Rigidbody2D> body = stone;
  // The stone's collider turns solid only after the step, so that the pairs being reported do not
  // change under the world. The stone may be gone by then, hence the test.
  AfterStep([body] {
    if (!body) return;
    if (auto* c = body->gameObject()->GetComponent<Collider2D>()) c->SetTrigger(false);
  });
}

// --- charges ------------------------------------------------------------------------------

void TrapTNT::CheckData(DataCheck& check) const {
  CheckSwitch(check, switchOn, switchOff, "switchOn", "switchOff");
  check.Set(TNT, "TNT");
  check.Set(effect, "effect");
  check.Set(boxExplode, "boxExplode");
}

void TrapTNT::OnTriggerEnter(Collider2D& other) {
  // The subclass decides by tag what sets the charge off, so this handler does not ask for the
  // "Line" itself.
  if (!dataOk() || !other.gameObject() || !SetsOff(other.gameObject()->tag)) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switchOn, switchOff);
  // The effect is moved before it plays, so the blast starts where the charge stood.
  MoveTo(effect.get(), TNT->position().xy());
  Show(TNT, false);
  effect->Play();
  // The blast area stays on afterwards; nothing in this class turns it off again.
  boxExplode->SetEnabled(true);
  PlayClip(&SoundManager::boomExplode);
}

// --- TrapSwitchMoveBox ---------------------------------------------------------------------

void TrapSwitchMoveBox::CheckData(DataCheck& check) const {
  CheckSwitch(check, switch_on, switch_off, "switch_on", "switch_off");
  check.Set(box_move_1, "box_move_1");
  check.Set(box_move_2, "box_move_2");
  check.Set(target_box_1, "target_box_1");
  check.Set(target_box_2, "target_box_2");
}

// There is no tag test, so a character or a falling stone works the switch as well as the line
// does.
void TrapSwitchMoveBox::OnTriggerEnter(Collider2D& /*other*/) {
  if (!dataOk()) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switch_on, switch_off);
  TweenManager* tweens = TweenManager::Current();
  // With no tween manager the switch has already sounded and flipped, but the boxes stay where
  // they are.
  if (!tweens) return;
  // The duration is fixed, so speed follows distance: a box 3 units from its mark slides at 6
  // units per second, one 1 unit away at 2.
  tweens->Move(box_move_1.get(), target_box_1->position(), kSlideSeconds).SetEase(Ease::Linear);
  tweens->Move(box_move_2.get(), target_box_2->position(), kSlideSeconds).SetEase(Ease::Linear);
}

// --- TrapSwitchLv54 --------------------------------------------------------------------------

void TrapSwitchLv54::CheckData(DataCheck& check) const {
  CheckSwitch(check, switch_on, switch_off, "switch_on", "switch_off");
  CheckSwitch(check, result_on, result_off, "result_on", "result_off");
  check.Set(objWook, "objWook");
  check.Set(effect, "effect");
}

void TrapSwitchLv54::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switch_on, switch_off);
  Flip(result_on, result_off);
  // The effect is put in place at once but plays only after kBreakDelay, together with the block's
  // disappearance.
  MoveTo(effect.get(), objWook->position().xy());
  TaskUtil::Delay(this, [this] {
    Show(objWook, false);
    if (effect) effect->Play();
    PlayClip(&SoundManager::wookBroken);
  }, kBreakDelay);
}

// --- TrapSwitchLv56 ---------------------------------------------------------------------------

void TrapSwitchLv56::CheckData(DataCheck& check) const {
  CheckSwitch(check, switch_on, switch_off, "switch_on", "switch_off");
  CheckSwitch(check, result_on, result_off, "result_on", "result_off");
  check.Set(otherCharacterFllow, "otherCharacterFllow");
}

void TrapSwitchLv56::OnTriggerEnter(Collider2D& other) {
  // The level is tested only here. If it is decided during the 0.25 s that follow, the enemy is
  // still stopped.
  if (!dataOk() || !Tagged(other, "Line") || LevelDecided()) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switch_on, switch_off);
  Flip(result_on, result_off);
  TaskUtil::Delay(this, [this] {
    if (!otherCharacterFllow) return;
    // An empty trapMove stops an ObjMove for good. TrapBird and TrapSawLv65 are not ObjMoves, so a
    // mover of those types would not be found here.
    if (auto* mover = otherCharacterFllow->gameObject()->GetComponent<ObjMove>()) mover->trapMove.Reset();
    // The looping animation is replaced on track 0, or the enemy would keep walking on the spot.
    if (otherCharacterFllow->anim) otherCharacterFllow->anim->SetAnimation(0, "be-1", true);
  }, kStopDelay);
}

// --- TrapSwitchBoomLv73 --------------------------------------------------------------------------

void TrapSwitchBoomLv73::CheckData(DataCheck& check) const {
  CheckSwitch(check, switch_on, switch_off, "switch_on", "switch_off");
  check.Set(boxDead, "boxDead");
  // The handler uses fixed indexes, 0 to 3 for effects and 0 to 5 for charges, so shorter lists
  // would be read past their end. Extra entries are accepted but never used.
  check.AtLeast(lstEffect.size(), 4, "lstEffect");
  check.AtLeast(objTnt.size(), 6, "objTnt");
  for (auto& e : lstEffect) {
    if (!e) {
      check.problems.push_back("lstEffect: an entry is not set");
      // One report per list is enough, however many entries are empty.
      break;
    }
  }
  for (auto& t : objTnt) {
    if (!t) {
      check.problems.push_back("objTnt: an entry is not set");
      break;
    }
  }
}

// The index must be below 4, the size CheckData asks for. The entry is tested again because a
// delayed blast can come after its effect is gone.
void TrapSwitchBoomLv73::Blast(size_t e) {
  if (lstEffect[e]) lstEffect[e]->Play();
}

void TrapSwitchBoomLv73::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line") || LevelDecided()) return;
  PlayClip(&SoundManager::switchTrap);
  Flip(switch_on, switch_off);
  // All delays count from this moment, not from one another. Charge 0 goes with effect 0 now,
  // charges 1 and 2 with effect 1 at 0.2 s, charges 3 and 4 with effect 2 at 0.4 s, and charge 5
  // with effect 3 at 0.6 s.
  Show(objTnt[0], false);
  Blast(0);
  PlayClip(&SoundManager::boomExplode);
  // The chain runs to its end even if the level is decided meanwhile.
  TaskUtil::Delay(this, [this] {
    PlayClip(&SoundManager::boomExplode);
    Show(objTnt[1], false);
    Blast(1);
    Show(objTnt[2], false);
  }, kStep);
  TaskUtil::Delay(this, [this] {
    PlayClip(&SoundManager::boomExplode);
    Show(objTnt[3], false);
    Blast(2);
    Show(objTnt[4], false);
  }, 2 * kStep);
  TaskUtil::Delay(this, [this] {
    PlayClip(&SoundManager::boomExplode);
    // Until this last blast the row is only a show; boxDead comes on here and stays on.
    Show(boxDead, true);
    Show(objTnt[5], false);
    Blast(3);
  }, 3 * kStep);
}

// --- SpringScriptLv37 -----------------------------------------------------------------------------

void SpringScriptLv37::CheckData(DataCheck& check) const {
  check.Set(springOn, "springOn");
  check.Set(springOff, "springOff");
}

void SpringScriptLv37::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  Flip(springOn, springOff);
}

void SpringScriptLv37::OnTriggerExit(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line")) return;
  // Undoes the Flip made on entry, so the spring can be pressed again any number of times.
  Show(springOn, true);
  Show(springOff, false);
}

// --- CannonLevel35 ----------------------------------------------------------------------------------

void CannonLevel35::CheckData(DataCheck& check) const {
  check.Set(rbGun, "rbGun");
  check.Set(animCannon, "animCannon");
}

void CannonLevel35::OnTriggerEnter(Collider2D& other) {
  if (!dataOk() || !Tagged(other, "Line") || isDetection) return;
  // Set before the shot, so a second line collider entering in the same step finds the cannon
  // already fired.
  isDetection = true;
  animCannon->SetAnimation(0, "ban", false);
  PlayClip(&SoundManager::boomExplode);
  // The gun's body is freed and pushed in one call, with a force of 500 sideways and 300
  // vertically.
  Release(rbGun.get(), kForce);
}

// The second name is the direct base. TrapSwitchBowLevel61 lists only forceArrow in its own
// Fields; the switch, string and arrow fields are listed by BowSwitch.
LW_REGISTER_COMPONENT(Bars, Mechanism)
LW_REGISTER_COMPONENT(TrapPunchSpring, Mechanism)
LW_REGISTER_COMPONENT(BowSwitch, Mechanism)
LW_REGISTER_COMPONENT(TrapSwitchBowLevel61, BowSwitch)
LW_REGISTER_COMPONENT(TrapBowLevel30, BowSwitch)
LW_REGISTER_COMPONENT(TrapBowLevel60, Mechanism)
LW_REGISTER_COMPONENT(TrapSpikeLevel17, Mechanism)
LW_REGISTER_COMPONENT(TrapStoneLevel9, Mechanism)
LW_REGISTER_COMPONENT(TrapTNT, Mechanism)
LW_REGISTER_COMPONENT(TrapTNTLevel25, TrapTNT)
LW_REGISTER_COMPONENT(TrapTNTLv50, TrapTNT)
LW_REGISTER_COMPONENT(TrapSwitchMoveBox, Mechanism)
LW_REGISTER_COMPONENT(TrapSwitchLv54, Mechanism)
LW_REGISTER_COMPONENT(TrapSwitchLv56, Mechanism)
LW_REGISTER_COMPONENT(TrapSwitchBoomLv73, Mechanism)
LW_REGISTER_COMPONENT(SpringScriptLv37, Mechanism)
LW_REGISTER_COMPONENT(CannonLevel35, Mechanism)

}  // namespace lw
