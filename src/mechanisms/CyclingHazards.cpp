/*
 * Drives hazards that alternate between an on and an off phase, and handles what touches them. The
 * base class owns the timing in one coroutine, while subclasses supply the durations, the
 * switching and the condition for going on. The coroutine also records when each phase ends, which
 * SecondsUntilActs() turns into a countdown. Invalid data keeps the cycle from starting and the
 * touch handlers from acting.
 */
#include "mechanisms/CyclingHazards.h"

#include "common/TaskUtil.h"
#include "mechanisms/MechanismStage.h"
#include "platform/core/Engine.h"
#include "platform/physics/Collider2D.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/ParticleEffect.h"

namespace lw {

void CyclingHazard::CheckPeriods(DataCheck& check, const char* onField, const char* offField) const {
  check.Positive(OnSeconds(), onField);
  check.Positive(OffSeconds(), offField);
}

void CyclingHazard::OnFirstFrame() {
  if (!dataOk()) return;
  // Starts from a known off state, whatever the template shows; the cycle then switches the hazard
  // on.
  Switch(false);
  StartRoutine(Cycle());
}

Routine CyclingHazard::Cycle() {
  // One loop turn is one on phase and one off phase; the first runs within
  // the first frame, so the hazard is on from the start.
  for (;;) {
    if (!Cycling()) co_return;
    Switch(true);
    on_ = true;
    phaseEndsAt_ = Engine::Get().time() + OnSeconds();
    co_await WaitForSeconds(OnSeconds());
    // Tested before switching off, so a beam stopped during its on phase stays lit and on_ stays
    // true.
    if (!Cycling()) co_return;
    Switch(false);
    on_ = false;
    phaseEndsAt_ = Engine::Get().time() + OffSeconds();
    co_await WaitForSeconds(OffSeconds());
  }
}

// Gives -1 when no switch-on lies ahead. With an off time of 1 s begun at 10.0, the phase ends at
// 11.0: at 10.4 the answer is 0.6, at 11.0 it is -1.
double CyclingHazard::SecondsUntilActs() const {
  if (!dataOk() || on_ || !Cycling() || phaseEndsAt_ < 0) return -1;
  const double left = phaseEndsAt_ - Engine::Get().time();
  return left > 0 ? left : -1;
}

void CyclingHazard::Spark(ParticleEffect* effect, const Collision2D& c) {
  if (!effect) return;
  if (!c.contacts.empty()) {
    const Vec2 p = c.contacts.front();
    // Only x and y come from the contact; the effect keeps its own z and so its depth. With no
    // contacts it plays where it already is.
    effect->gameObject()->SetPosition({p.x, p.y, effect->gameObject()->position().z});
  }
  effect->Play();
}

void TrapLaze::CheckData(DataCheck& check) const {
  check.Set(sprite, "sprite");
  check.Set(col, "col");
  CheckPeriods(check, "timeLazeOn", "timeLazeOff");
}

void TrapLaze::Switch(bool on) {
  if (sprite) sprite->SetEnabled(on);
  if (col) col->SetEnabled(on);
}

void TrapLaze::OnCollisionBegin(const Collision2D& c) {
  if (!dataOk() || !c.collider || c.collider->gameObject()->tag != "Line") return;
  active = false;  // the cycle ends at its next step, leaving the beam on
  if (MechanismStage* lv = CurrentLevel()) {
    // The line is taken from the level, not from the collision, so without a current level only
    // the cycle is stopped.
    if (GameObject* line = lv->DrawnLine()) line->SetActive(false);
  }
}

void TrapElectric::CheckData(DataCheck& check) const {
  check.Set(electric, "electric");
  check.Set(col, "col");
  check.Set(effect, "effect");
  CheckPeriods(check, "timeElectricOn", "timeElectricOff");
}

void TrapElectric::Switch(bool on) {
  if (electric) electric->SetActive(on);
  if (col) col->SetEnabled(on);
}

void TrapElectricLevel32::OnCollisionBegin(const Collision2D& c) {
  if (!dataOk() || !c.collider || c.collider->gameObject()->tag != "Line") return;
  Spark(effect.get(), c);
  Ref<GameObject> zapped(c.gameObject);
  // Captures the object alone and tests it after the delay, as it may have been destroyed in the
  // meantime.
  TaskUtil::Delay(this, [zapped] {
    if (zapped) zapped->SetActive(false);
  }, 0.1f);
}

void TrapElectricLevel76::OnCollisionBegin(const Collision2D& c) {
  if (!dataOk() || !c.collider) return;
  const std::string& tag = c.collider->gameObject()->tag;
  if (tag != "Dangerous" && tag != "Line") return;
  Spark(effect.get(), c);
  if (c.gameObject) c.gameObject->SetActive(false);
}

LW_REGISTER_COMPONENT(CyclingHazard, Mechanism)
LW_REGISTER_COMPONENT(TrapLaze, CyclingHazard)
LW_REGISTER_COMPONENT(TrapElectric, CyclingHazard)
LW_REGISTER_COMPONENT(TrapElectricLevel32, TrapElectric)
LW_REGISTER_COMPONENT(TrapElectricLevel76, TrapElectric)

}  // namespace lw
