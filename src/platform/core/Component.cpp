/*
 * Passes a component's changes of state on to the engine and its routines to the scheduler. The
 * flag is set first and the engine told after it, and a call that changes nothing returns early.
 * Without a current engine or scheduler the flags still change, but no step runs and no routine
 * starts.
 */
#include "platform/core/Component.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace lw {

Component::~Component() = default;

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_ && gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Engine* e = Engine::Current();
  // Told even when the object is inactive, where the enable and disable steps below are skipped.
  if (e) e->UpdateListChanged(this);
  if (!e || !gameObject_ || !gameObject_->activeInHierarchy() || !created_) return;
  if (enabled) {
    e->Awaken(gameObject_);
  } else if (enableNotified_) {
    // Cleared before the call, so that a nested change made by OnDisable does not find the
    // notification still open.
    enableNotified_ = false;
    OnDisable();
  }
}

void Component::SleepUpdates() {
  if (updatesAsleep_) return;
  updatesAsleep_ = true;
  if (Engine* e = Engine::Current()) e->UpdateListChanged(this);
}

void Component::WakeUpdates() {
  if (!updatesAsleep_) return;
  updatesAsleep_ = false;
  if (Engine* e = Engine::Current()) e->UpdateListChanged(this);
}

// A component counts as dying as soon as its object is marked, even if its own flag is not set.
bool Component::destroyPending() const {
  return destroyPending_ || (gameObject_ && gameObject_->destroyPending());
}

RoutineHandle Component::StartRoutine(Routine routine) {
  // A routine cannot start on an inactive or dying object: it would never run.
  if (!gameObject_ || !gameObject_->activeInHierarchy() || destroyPending()) return {};
  auto* s = RoutineScheduler::Current();
  return s ? s->Start(this, std::move(routine)) : RoutineHandle{};
}

void Component::StopAllRoutines() {
  if (auto* s = RoutineScheduler::Current()) s->StopOwnedBy(this);
}

}  // namespace lw
