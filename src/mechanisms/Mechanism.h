// The base of the level mechanisms. Each names the level data it cannot act
// without; one whose data is missing or out of range reports every problem on
// its own error line (level, object, class and field) when it is created, and
// stays inert for the rest of the level, which loads and plays without it.
#pragma once

#include <string>
#include <vector>

#include "common/Callback.h"
#include "common/DataCheck.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class MechanismStage;
class Rigidbody2D;
class SoundManager;

// dataOk() is false once the data check found a problem: the mechanism then
// does nothing.
class Mechanism : public CheckedComponent {
 public:

  // Seconds until this mechanism next acts on its own (a mover sets off, a
  // beam comes on), or a negative number when it is not about to; cues read it.
  virtual double SecondsUntilActs() const { return -1; }

  // One error line per problem of every mechanism under root, each naming the
  // level, the object and the field.
  static std::vector<std::string> CheckTree(const GameObject& root);

 protected:
  // Every problem on its own line naming the level, the object and the field;
  // the mechanism disables itself.
  void OnDataProblems(const std::vector<std::string>& problems) override;

  // Shared steps of the mechanisms.
  // The level being played as the mechanisms see it, or null.
  static MechanismStage* CurrentLevel();
  static bool LevelDecided();
  // Plays one of the sound manager's clips, when there is a sound manager.
  static void PlayClip(AudioClip SoundManager::*clip);
  static void Show(const Ref<GameObject>& look, bool shown);
  // Hides `on` and shows `off`: how every switch and look pair flips.
  static void Flip(const Ref<GameObject>& on, const Ref<GameObject>& off);
  // Makes the body dynamic and, when the force is not zero, pushes it for one step.
  static void Release(Rigidbody2D* body, Vec2 force = {0, 0});
  // Runs the action after this frame's physics step and contact reports (in
  // the next frame's routines), never inside a contact report.
  void AfterStep(Callback<> action);
  // Where the error lines say this mechanism sits: "Level_5: Level_5/Gate".
  std::string Where() const;
};

}  // namespace lw
