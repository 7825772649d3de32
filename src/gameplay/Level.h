// The root component of every level template: its cast, its waiting actions,
// its hint and win scenery, and the outcome flags the rest of the game reads.
// The characters and the mechanisms read it through their stage interfaces.
#pragma once

#include <vector>

#include "common/Callback.h"
#include "mechanisms/MechanismStage.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class Girl;
class OtherCharacter;
class OtherAction;
class ActionWait;
class LevelTutorial;
class LevelSound;

class Level : public Component, public MechanismStage {
 public:
  Ref<Girl> girl;
  std::vector<Ref<OtherCharacter>> otherCharacters;
  Ref<GameObject> focus;
  bool isWin = false;
  bool isLose = false;
  float timeDelayCheckCompleteLevel = 2.0f;
  std::vector<Ref<OtherAction>> otherActions;
  std::vector<Ref<ActionWait>> actionWait;
  Ref<GameObject> hint;
  Ref<LevelTutorial> tutorial;
  Ref<LevelSound> levelSound;
  Ref<GameObject> poseBefore;
  Ref<GameObject> poseWin;
  bool checkAudioGirlCray = false;
  bool lineHide = false;
  std::vector<Ref<GameObject>> drawable;

  void OnFirstFrame() override;

  void UseHint();
  void HideHint();
  bool PassAllOtherCharacter() const override;
  void Win(Callback<> callback);
  void Lose(Callback<> callback);

  // What the characters read of the level.
  bool IsDecided() const override { return isWin || isLose; }
  Girl* StageGirl() const override;
  size_t OtherCharacterCount() const override { return otherCharacters.size(); }
  bool HasOtherActions() const override { return !otherActions.empty(); }
  bool OtherActionsDone() const override;
  float CheckDelay() const override { return timeDelayCheckCompleteLevel; }
  bool GirlHit() const override { return checkAudioGirlCray; }
  void MarkGirlHit() override { checkAudioGirlCray = true; }

  // What the mechanisms read besides.
  bool IsLost() const override { return isLose; }
  GameObject* StageObject() const override { return gameObject(); }
  std::vector<OtherCharacter*> StageOtherCharacters() const override;
  GameObject* DrawnLine() const override;

  static void Fields(FieldList<Level>& f);
};

}  // namespace lw
