// The screens of the game scene and the changes between them.
#pragma once

#include "common/Callback.h"
#include "gameplay/GameScreens.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class GamePlay;
class WinPopup;
class LosePopup;
class ListLevel;

class UIController : public Component, public GameScreens {
 public:
  static UIController* instance;
  Ref<GameObject> hintObj;  // the HUD's hint button
  Ref<GamePlay> gamePlay;
  Ref<WinPopup> winPopup;
  Ref<LosePopup> losePopup;
  Ref<ListLevel> listLevel;

  // A level asked for on the command line; 0: the stored current level.
  static int requestedStartLevel;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;
  // Covers the screen, runs the callback under full cover and uncovers it.
  void StartFadeScreen(Callback<> callback);

  // The screens as gameplay drives them.
  GameObject* HintButton() const override { return hintObj.get(); }
  void SetLevelName(const std::string& name) override;
  void FadeScreen(Callback<> underCover) override { StartFadeScreen(std::move(underCover)); }
  void OpenLevelSelect(bool scrollToFirst, bool firstOpen) override;
  void ShowResult(bool won) override;

  static void Fields(FieldList<UIController>& f);
};

}  // namespace lw
