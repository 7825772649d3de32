/*
 * Decides a level once its waiting bodies have come to rest. A watcher sleeps until it is set
 * waiting, then polls its body's speed each frame, marks itself passed and calls
 * DecideIfLastWaitingAction, which asks LevelOutcome for a win or a loss when no unpassed entry
 * remains.
 */
#include "gameplay/ActionWait.h"

#include "characters/Characters.h"
#include "foundations/LevelOutcome.h"
#include "gameplay/Level.h"

namespace lw {

void DecideIfLastWaitingAction() {
  LevelOutcome* outcome = LevelOutcome::Current();
  Level* level = outcome ? dynamic_cast<Level*>(outcome->PlayedLevel()) : nullptr;
  if (!level) return;
  for (auto& a : level->actionWait) {
    if (a && !a->passAction) return;
  }
  Girl* girl = level->girl.get();
  if (level->PassAllOtherCharacter() && !(girl && girl->isDead)) {
    outcome->RequestWin();
  } else {
    outcome->RequestLose();
  }
}

void ActionWait::SetWaiting(bool waiting) {
  isWaitAction = waiting;
  if (isWaitAction && !passAction) WakeUpdates();
}

void ActionWait::SetPassed(bool passed) {
  passAction = passed;
  if (isWaitAction && !passAction) WakeUpdates();
}

void LineScroll::OnUpdate() {
  if (!isWaitAction || passAction) return SleepUpdates();
  // Looked for each frame while waiting, since the line gets its body late; the watcher stays
  // awake until one is found.
  if (!rgb) rgb = GetComponent<Rigidbody2D>();
  if (!rgb) return;
  if (rgb->velocity().SqrMagnitude() >= kSettleSquaredSpeed) return;
  rgb->SetVelocity({0, 0});
  rgb->SetAngularVelocity(0);
  // Marked before the check, or this watcher would count as unpassed and the level would stay
  // undecided.
  passAction = true;
  DecideIfLastWaitingAction();
}

void RockScoll::OnFirstFrame() { rgb = GetComponent<Rigidbody2D>(); }

void RockScoll::OnUpdate() {
  if (!isWaitAction || passAction || !rgb) return SleepUpdates();  // a body gone stays gone
  if (rgb->velocity().SqrMagnitude() >= kSettleSquaredSpeed) return;
  rgb->SetVelocity({0, 0});  // the spin is left as it is
  passAction = true;
  DecideIfLastWaitingAction();
}

LW_REGISTER_COMPONENT(ActionWait, Component)
LW_REGISTER_COMPONENT(LineScroll, ActionWait)
LW_REGISTER_COMPONENT(RockScoll, ActionWait)

}  // namespace lw
