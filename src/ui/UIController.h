// The root of the interface: the main menu with its settings group, the
// fading cover of every screen change, the dimming panel behind popups, the
// notice of a level that is not available, and the references through which
// the screens reach each other.
//
// On its first frame it decides where the player starts: the very first
// launch goes straight into the current level, a launch on the last level
// opens the level select at the top, any other launch the main menu.
#pragma once

#include <string>
#include <vector>

#include "common/Callback.h"
#include "gameplay/GameScreens.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Routine.h"
#include "platform/ui/UIElements.h"

namespace lw {

class GamePlay;
class WinPopup;
class LosePopup;
class ListLevel;

class UIController : public Component, public GameScreens {
 public:
  static UIController* instance;  // the first controller made; never replaced
  Ref<ListLevel> listLevel;
  Ref<WinPopup> winPopup;
  Ref<LosePopup> losePopup;
  Ref<GameObject> hintObj;  // the HUD's hint button
  Ref<Image> panelPopup;    // dims the screen behind a popup
  Ref<GameObject> menuObj;  // the main menu
  Ref<Image> fadeScreen;    // the cover of screen changes
  Ref<GamePlay> gamePlay;
  std::vector<Ref<GameObject>> listSettingButton;  // each with ScaleTweens "Out" and "In"
  Ref<Image> musicImage;
  std::string musicEnableSprite = "music", musicDisableSprite = "music-off";  // icon names
  Ref<Image> soundImage;
  std::string soundEnableSprite = "sound", soundDisableSprite = "sound-off";
  bool settingGroupShowing = false;
  bool isPlaySettingAnim = false;
  // The notice of a level with no template, and its text.
  Ref<GameObject> levelMissing;
  Ref<Text> levelMissingText;

  // A level asked for on the command line; 0: the first-screen decision.
  static int requestedStartLevel;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  // Covers the screen (0.45 s), runs the callback under full cover, and
  // uncovers it (0.45 s). No guard against a second change while one runs.
  void StartFadeScreen(Callback<> callback);
  void EndFadeScreen();
  void BackToMain();
  void HideMainMenu();
  // The main menu's cross-promotion panel (its CrossAdsEvent), shown and hidden with the menu.
  void ShowMenuCross();
  void HideMenuCross();
  void OnPlayButtonClick();
  void OnClickSelectLevel();
  // The dimming panel: from alpha 0 to 190/255 over 0.2 s (150/255 over 0.1 s
  // for loading); out over 0.2 s, then inactive.
  void FadeInPanel();
  void FadeInPanelForLoading();
  void FadeOutPanel();
  // The settings group: collapsed at once, or expanded / collapsed by its
  // button; the button is inert for 0.5 s after each change.
  void ResetZoomSetting();
  void OnSettingButtonClick();
  void OnMusicButtonClick();
  void OnSoundButtonClick();
  // The notice's button: the level select at the current level.
  void OnClickLevelMissingSelect();

  // The screens as gameplay drives them.
  GameObject* HintButton() const override { return hintObj.get(); }
  void SetLevelName(const std::string& name) override;
  void FadeScreen(Callback<> underCover) override { StartFadeScreen(std::move(underCover)); }
  void OpenLevelSelect(bool scrollToFirst, bool firstOpen) override;
  void ShowResult(bool won) override;
  void LevelUnavailable(int id) override;

  static void Fields(FieldList<UIController>& f);

 private:
  Routine FadeIn(float target, Ref<Image> image, float time, Callback<> callback);
  Routine FadeOut(Ref<Image> image, float time, Callback<> onComplete);
  void ZoomOutSetting();
  void ZoomInSetting();
  void PlaySettingGroup(bool expand);  // each button's "Out" (expand) or "In" tween; locked 0.5 s
  void UpdateMusicState();
  void UpdateSoundState();
  // Stored levels outside 1..TotalLevel are brought to the nearest valid one,
  // stored again and logged.
  void RepairProgress();
};

}  // namespace lw
