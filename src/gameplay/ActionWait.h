// Waiting actions of a level's outcome check, and the settle watchers: each
// watches one body, passes once it has slowed below a threshold, stops it
// dead, and when it is the last to pass decides the level.
#pragma once

#include "platform/core/ComponentRegistry.h"
#include "platform/physics/Rigidbody2D.h"

namespace lw {

class ActionWait : public Component {
 public:
  // Set from the level file; once the level plays, change them through
  // SetWaiting and SetPassed: a watcher with nothing to watch (not waiting,
  // or passed) sleeps its updates, and those wake it.
  bool passAction = false;
  bool isWaitAction = false;
  void SetWaiting(bool waiting);
  void SetPassed(bool passed);
  virtual void CheckActionWait() {}
  static void Fields(FieldList<ActionWait>& f) {
    f.Add("passAction", &ActionWait::passAction).Add("isWaitAction", &ActionWait::isWaitAction);
  }
};

// The squared speed below which a watched body counts as at rest (about 0.245 units/s).
constexpr float kSettleSquaredSpeed = 0.06f;

// Watches the player's line; its body appears only when the stroke is finished.
class LineScroll : public ActionWait {
 public:
  Ref<Rigidbody2D> rgb;
  void OnUpdate() override;
};

// Watches a rolling body of a level (a rock, a log), taken on its first frame.
class RockScoll : public ActionWait {
 public:
  Ref<Rigidbody2D> rgb;
  void OnFirstFrame() override;
  void OnUpdate() override;
};

// Shared by both watchers once their body has come to rest.
void DecideIfLastWaitingAction();

}  // namespace lw
