// The root component of every level template: its cast, its waiting actions,
// its hint and win scenery, and the outcome flags the rest of the game reads.
#pragma once

#include <vector>

#include "common/Callback.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class Girl;
class OtherCharacter;
class OtherAction;
class ActionWait;
class Tutorial;
class LevelSound;

class Level : public Component {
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
  Ref<Tutorial> tutorial;
  Ref<LevelSound> levelSound;
  Ref<GameObject> poseBefore;
  Ref<GameObject> poseWin;
  bool checkAudioGirlCray = false;
  bool lineHide = false;
  std::vector<Ref<GameObject>> drawable;

  void OnFirstFrame() override;

  void UseHint();
  void HideHint();
  bool PassAllOtherCharacter() const;
  void Win(Callback<> callback);
  void Lose(Callback<> callback);

  static void Fields(FieldList<Level>& f);
};

}  // namespace lw
