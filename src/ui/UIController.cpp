/*
 * Directs the screens around a level: it picks the first one, switches between menu, level list,
 * game bar and result popups, and runs the settings buttons. Changes that need hiding go through
 * StartFadeScreen, which covers the screen and, at full cover, starts the uncovering and runs the
 * caller's callback. OnFirstFrame repairs the stored progress before it chooses where to start,
 * because the choice and the level to load depend on it. The dimming panel is animated separately,
 * by routines that step once a frame instead of tweens.
 */
#include "ui/UIController.h"

#include "services/CrossAds.h"

#include "audio/SoundManager.h"
#include "common/TaskUtil.h"
#include "foundations/SectionSettings.h"
#include "gameplay/GameController.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Tween.h"
#include "platform/ui/SceneActions.h"
#include "ui/GamePlay.h"
#include "ui/ListLevel.h"
#include "ui/ResultPopups.h"
#include "ui/ScaleTween.h"

namespace lw {

void UIController::Fields(FieldList<UIController>& f) {
  f.Add("listLevel", &UIController::listLevel)
      .Add("winPopup", &UIController::winPopup)
      .Add("losePopup", &UIController::losePopup)
      .Add("hintObj", &UIController::hintObj)
      .Add("panelPopup", &UIController::panelPopup)
      .Add("menuObj", &UIController::menuObj)
      .Add("fadeScreen", &UIController::fadeScreen)
      .Add("gamePlay", &UIController::gamePlay)
      .Add("listSettingButton", &UIController::listSettingButton)
      .Add("musicImage", &UIController::musicImage)
      .Add("musicEnableSprite", &UIController::musicEnableSprite)
      .Add("musicDisableSprite", &UIController::musicDisableSprite)
      .Add("soundImage", &UIController::soundImage)
      .Add("soundEnableSprite", &UIController::soundEnableSprite)
      .Add("soundDisableSprite", &UIController::soundDisableSprite)
      .Add("levelMissing", &UIController::levelMissing)
      .Add("levelMissingText", &UIController::levelMissingText);
}

UIController* UIController::instance = nullptr;
// 0 means that no level was asked for, and OnFirstFrame decides by the stored progress.
int UIController::requestedStartLevel = 0;

namespace {
// Length of one direction: a change runs its callback after 0.45 s and is fully uncovered after
// 0.9 s.
constexpr float kFadeSeconds = 0.45f;
constexpr float kSettingLock = 0.5f;

SoundManager* Sound() { return SoundManager::instance; }
// Takes a pointer to the member so that callers can name a list without first testing for a sound
// manager.
void PlayMusic(const std::vector<AudioClip> SoundManager::*list) {
  if (auto* sm = Sound()) sm->PlayBackgroundSound(sm->*list);
}
void PlayClip(const AudioClip SoundManager::*clip) {
  if (auto* sm = Sound()) sm->PlayAudioClip(sm->*clip);
}
// The clamp matters for the Back easings, which overshoot: InBack first dips below its start value
// and OutBack runs past its target, so alpha would go below 0.
void SetAlpha(Image* image, float a) {
  if (image) image->color.a = Clamp01(a);
}
}  // namespace

// The first controller created stays the instance; a later one does not replace it, and OnDestroy
// clears the pointer only for the controller it points to.
void UIController::OnCreate() {
  if (!instance) instance = this;
  GameScreens::Register(this);
  Engine::Get().targetFrameRate = 60;
}

void UIController::OnDestroy() {
  if (instance == this) instance = nullptr;
  GameScreens::Unregister(this);
}

// Clamps both stored levels to 1..total. With 100 levels, a furthest level of 0 becomes 1 and a
// current level of 120 becomes 100; a value already in range is not written.
void UIController::RepairProgress() {
  const int total = SectionSettings::TotalLevel();
  const int furthest = SectionSettings::BiggestPlayLevel();
  const int current = SectionSettings::CurrentLevel();
  const int goodFurthest = ClampInt(furthest, 1, total);
  const int goodCurrent = ClampInt(current, 1, total);
  if (furthest == goodFurthest && current == goodCurrent) return;
  SectionSettings::Transaction repair;
  if (furthest != goodFurthest) {
    Log::Error("progress: the stored furthest level " + std::to_string(furthest) + " is outside 1.." +
               std::to_string(total) + "; repaired to " + std::to_string(goodFurthest));
    SectionSettings::SetBiggestPlayLevel(goodFurthest);
  }
  if (current != goodCurrent) {
    Log::Error("progress: the stored current level " + std::to_string(current) + " is outside 1.." +
               std::to_string(total) + "; repaired to " + std::to_string(goodCurrent));
    SectionSettings::SetCurrentLevel(goodCurrent);
  }
  // The game controller has its own copy of the id, which OnFirstFrame reads next; without this
  // line it could still hold the bad one.
  if (auto* gc = GameController::instance) gc->currentLevelID = goodCurrent;
}

// Chooses by priority: a requested level, then the first start, then a player standing on the last
// level, then the menu. Without a game controller it is always the menu.
void UIController::OnFirstFrame() {
  UpdateSoundState();
  UpdateMusicState();
  RepairProgress();
  GameController* gc = GameController::instance;
  if (requestedStartLevel > 0 && gc) {
    // A level named on the command line: straight into it.
    if (menuObj) menuObj->SetActive(false);
    gc->LoadLevel(requestedStartLevel);
    if (gamePlay) gamePlay->OnOpen();
    PlayMusic(&SoundManager::listMusicGamePlay);
  } else if (SectionSettings::FirstOpen() && gc) {
    // Cleared before loading, so later starts skip this branch.
    SectionSettings::SetFirstOpen(false);
    HideMainMenu();
    // The bar opens once the level is there: it sets the Play state.
    gc->LoadLevel(gc->currentLevelID);
    if (gamePlay) gamePlay->OnOpen();
    PlayMusic(&SoundManager::listMusicGamePlay);
  } else if (gc && gc->currentLevelID == SectionSettings::TotalLevel()) {
    if (listLevel) listLevel->OnOpen(true, false);
    PlayMusic(&SoundManager::listMusicSelectLevel);
    HideMainMenu();
  } else {
    if (menuObj) menuObj->SetActive(true);
    PlayMusic(&SoundManager::listMusicMainMenu);
    EventLog::Emit("screen", {{"screen", "menu"}});
  }
  // The menu's cross-promotion panel, 0.5 s after this frame.
  Ref<UIController> self = this;
  // ShowMenuCross tests whether the menu is showing, so a start on another screen gets no panel.
  TaskUtil::Delay(this, [self] { if (self) self->ShowMenuCross(); }, 0.5f);
}

void UIController::SetLevelName(const std::string& name) {
  if (gamePlay && gamePlay->levelName) gamePlay->levelName->text = name;
}

void UIController::OpenLevelSelect(bool scrollToFirst, bool firstOpen) {
  if (listLevel) listLevel->OnOpen(scrollToFirst, firstOpen);
}

void UIController::ShowResult(bool won) {
  if (gamePlay) gamePlay->OnClose();
  if (won && winPopup) winPopup->OnOpen();
  if (!won && losePopup) losePopup->OnOpen();
}

void UIController::LevelUnavailable(int id) {
  if (gamePlay) gamePlay->OnClose();
  if (levelMissingText) levelMissingText->text = "Level " + std::to_string(id) + " is not available yet";
  if (levelMissing) levelMissing->SetActive(true);
  EventLog::Emit("screen", {{"screen", "level-missing"}, {"level", id}});
}

// The music changes on the click; the missing-level panel gives way to the list under the cover.
void UIController::OnClickLevelMissingSelect() {
  Ref<UIController> self = this;
  StartFadeScreen([self] {
    if (!self) return;
    if (self->levelMissing) self->levelMissing->SetActive(false);
    if (self->listLevel) self->listLevel->OnOpen(false, false);
  });
  PlayMusic(&SoundManager::listMusicSelectLevel);
}

// --- screen changes ------------------------------------------------------

void UIController::StartFadeScreen(Callback<> callback) {
  Image* cover = fadeScreen.get();
  if (!cover) {
    // A scene without a cover changes at once.
    callback();
    return;
  }
  cover->gameObject()->SetActive(true);
  // A change started while the last one uncovers takes the cover over: the
  // old uncovering would switch the cover off under the new change.
  Engine::Get().tweens().KillTarget(cover->gameObject());
  Ref<UIController> self = this;
  Ref<Image> image = cover;
  // Starts from the cover's present alpha: a change begun when the cover has faded to 0.6 goes on
  // from there instead of jumping to 0.
  Engine::Get()
      .tweens()
      .Float(cover->gameObject(), [image] { return image ? image->color.a : 0.0f; },
             [image](float a) { SetAlpha(image.get(), a); }, 1.0f, kFadeSeconds)
      .SetEase(Ease::InBack)
      .OnComplete([self, callback] {
        // Uncovering is set up before the callback, with alpha still at 1. If the callback starts
        // another change, that one takes the cover over; in the reverse order EndFadeScreen would
        // kill the new change's tween and its callback would not run. The callback runs even if
        // the controller is gone.
        if (self) self->EndFadeScreen();
        callback();
      });
  EventLog::Emit("fade", {{"phase", "in"}});
}

void UIController::EndFadeScreen() {
  Image* cover = fadeScreen.get();
  if (!cover) return;
  Ref<Image> image = cover;
  SetAlpha(cover, 1.0f);
  Engine::Get().tweens().KillTarget(cover->gameObject());
  Engine::Get()
      .tweens()
      .Float(cover->gameObject(), [image] { return image ? image->color.a : 0.0f; },
             [image](float a) { SetAlpha(image.get(), a); }, 0.0f, kFadeSeconds)
      .SetEase(Ease::OutBack)
      .OnComplete([image] {
        if (image) image->gameObject()->SetActive(false);
      });
}

void UIController::BackToMain() {
  if (menuObj) menuObj->SetActive(true);
  ResetZoomSetting();
  if (auto* gc = GameController::instance) gc->DestroyLevel();
  EventLog::Emit("screen", {{"screen", "menu"}});
  // Depends on the menu having been activated above: ShowMenuCross does nothing for a hidden menu.
  ShowMenuCross();
}

void UIController::ShowMenuCross() {
  if (!menuObj || !menuObj->activeInHierarchy()) return;
  if (auto* e = menuObj->GetComponent<CrossAdsEvent>()) e->ShowCrossAds();
}

void UIController::HideMenuCross() {
  if (auto* e = menuObj ? menuObj->GetComponent<CrossAdsEvent>() : nullptr) e->HideCrossAds();
}

void UIController::HideMainMenu() {
  if (menuObj) menuObj->SetActive(false);
}

void UIController::OnPlayButtonClick() {
  PlayClip(&SoundManager::playButton);
  Ref<UIController> self = this;
  // The level loads 0.45 s after the press, under the cover, while the click sound, the music and
  // the hiding of the ads follow the press at once.
  StartFadeScreen([self] {
    if (!self) return;
    if (auto* gc = GameController::instance) gc->LoadLevel(gc->currentLevelID);
    self->HideMainMenu();
    if (self->gamePlay) self->gamePlay->OnOpen();
  });
  PlayMusic(&SoundManager::listMusicGamePlay);
  HideMenuCross();
}

void UIController::OnClickSelectLevel() {
  Ref<UIController> self = this;
  StartFadeScreen([self] {
    if (!self) return;
    self->HideMainMenu();
    if (self->listLevel) self->listLevel->OnOpen(false, true);
  });
  PlayMusic(&SoundManager::listMusicSelectLevel);
  HideMenuCross();
}

// --- the dimming panel ---------------------------------------------------

Routine UIController::FadeIn(float target, Ref<Image> image, float time, Callback<> callback) {
  // Rises linearly from 0, whatever alpha the image had: 0.05 s into a fade of 0.2 s gives a
  // quarter of the target. The loop ends without drawing the final value, so the exact target is
  // set after it.
  float currentTime = 0;
  while (currentTime < time) {
    SetAlpha(image.get(), Lerp(0.0f, target, currentTime / time));
    currentTime += Engine::Get().deltaTime();
    co_await NextFrame();
  }
  SetAlpha(image.get(), target);
  callback();
}

// Falls from the present alpha. The last step drawn comes before t reaches 1, so a little alpha
// can remain; hiding the image completely is left to onComplete, as in FadeOutPanel.
Routine UIController::FadeOut(Ref<Image> image, float time, Callback<> onComplete) {
  const float start = image ? image->color.a : 0.0f;
  float t = 0;
  while (t < 1) {
    SetAlpha(image.get(), Lerp(start, 0.0f, t));
    co_await NextFrame();
    t += Engine::Get().deltaTime() / time;
  }
  onComplete();
}

void UIController::FadeInPanel() {
  if (!panelPopup) return;
  panelPopup->gameObject()->SetActive(true);
  // 190 of 255 is an opacity of about 0.75; the loading variant stops at 150 of 255, about 0.59,
  // and takes half the time.
  StartRoutine(FadeIn(190.0f / 255.0f, panelPopup, 0.2f, {}));
}

void UIController::FadeInPanelForLoading() {
  if (!panelPopup) return;
  panelPopup->gameObject()->SetActive(true);
  StartRoutine(FadeIn(150.0f / 255.0f, panelPopup, 0.1f, {}));
}

void UIController::FadeOutPanel() {
  if (!panelPopup) return;
  Ref<Image> panel = panelPopup;
  StartRoutine(FadeOut(panelPopup, 0.2f, [panel] {
    if (panel) panel->gameObject()->SetActive(false);
  }));
}

// --- settings ------------------------------------------------------------

void UIController::OnSettingButtonClick() {
  // A press while the buttons are moving is dropped, not queued.
  if (isPlaySettingAnim) return;
  if (settingGroupShowing) {
    PlayClip(&SoundManager::settingCloseButton);
    ZoomInSetting();
  } else {
    PlayClip(&SoundManager::settingOpenButton);
    ZoomOutSetting();
  }
}

void UIController::ZoomOutSetting() { PlaySettingGroup(true); }

void UIController::ZoomInSetting() { PlaySettingGroup(false); }

// The shown state flips at the start of the animation, not at its end. A button plays its own
// tween named "Out" or "In", and one without that tween stays as it is. With the 0.5 s lock, a
// press 0.3 s after an accepted one does nothing, and one at 0.6 s reverses the group.
void UIController::PlaySettingGroup(bool expand) {
  settingGroupShowing = expand;
  isPlaySettingAnim = true;
  for (auto& b : listSettingButton) {
    if (auto* t = ScaleTween::On(b.get(), expand ? "Out" : "In")) t->Play();
  }
  TaskUtil::Delay(this, [this] { isPlaySettingAnim = false; }, kSettingLock);
}

// Collapses the group at once, without animation, and lifts the lock. Tweens are killed before the
// scale is set, or a running one would enlarge the buttons again.
void UIController::ResetZoomSetting() {
  settingGroupShowing = false;
  isPlaySettingAnim = false;
  for (auto& b : listSettingButton) {
    if (!b) continue;
    Engine::Get().tweens().KillTarget(b.get());
    b->SetLocalScale({0, 0, 1});
  }
}

void UIController::OnMusicButtonClick() {
  if (auto* sm = Sound()) {
    sm->SetMusicEnable(!sm->MusicEnable());
    UpdateMusicState();
    sm->UpdateSoundBG();
  }
}

void UIController::OnSoundButtonClick() {
  if (auto* sm = Sound()) {
    sm->SetSoundEnable(!sm->SoundEnable());
    UpdateSoundState();
  }
}

void UIController::UpdateMusicState() {
  // Without a sound manager the icon falls back on the stored setting.
  const bool on = Sound() ? Sound()->MusicEnable() : SectionSettings::MusicEnable();
  if (musicImage) musicImage->icon = on ? musicEnableSprite : musicDisableSprite;
}

void UIController::UpdateSoundState() {
  const bool on = Sound() ? Sound()->SoundEnable() : SectionSettings::SoundEnable();
  if (soundImage) soundImage->icon = on ? soundEnableSprite : soundDisableSprite;
}

LW_REGISTER_ACTIONS(UIController, {"OnPlayButtonClick", [](UIController& u) { u.OnPlayButtonClick(); }},
                    {"OnClickSelectLevel", [](UIController& u) { u.OnClickSelectLevel(); }},
                    {"OnSettingButtonClick", [](UIController& u) { u.OnSettingButtonClick(); }},
                    {"OnMusicButtonClick", [](UIController& u) { u.OnMusicButtonClick(); }},
                    {"OnSoundButtonClick", [](UIController& u) { u.OnSoundButtonClick(); }},
                    {"FadeInPanelForLoading", [](UIController& u) { u.FadeInPanelForLoading(); }},
                    {"OnClickLevelMissingSelect", [](UIController& u) { u.OnClickLevelMissingSelect(); }})
LW_REGISTER_COMPONENT(UIController, Component)

}  // namespace lw
