/*
 * Runs the two screens that end a level. Both open through ResultPopup::Open, which picks a title,
 * fades the container in, shrinks the level onto the popup's board and brings the buttons in one
 * after another; both close through CloseCommon, which returns the buttons to scale zero for the
 * next opening. Button handlers pass their screen change to Fade, so levels and screens are
 * swapped while the UI controller's cover is opaque. Callbacks that need the popup later hold a
 * Ref and test it, because it may be gone by then.
 */
#include "ui/ResultPopups.h"

#include "audio/SoundManager.h"
#include "common/TaskUtil.h"
#include "foundations/SectionSettings.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/core/Screen.h"
#include "platform/core/GameObject.h"
#include "platform/core/Tween.h"
#include "platform/ui/SceneActions.h"
#include "platform/ui/UILayout.h"
#include "services/Bridge.h"
#include "services/CrossAds.h"
#include "ui/GamePlay.h"
#include "ui/ListLevel.h"
#include "ui/RatePopup.h"
#include "ui/UIController.h"

namespace lw {

namespace {
// Final scale of the level behind the popup. Open uses it both for the scaling and for the move
// target; the two must agree or the focus point misses the board.
constexpr float kShrink = 0.9f;

template <class P>
void AddShared(FieldList<P>& f) {
  f.Add("container", &P::container)
      .Add("boardShowLevel", &P::boardShowLevel)
      .Add("tittle", &P::tittle)
      .Add("replayButton", &P::replayButton)
      .Add("selectLevelButton", &P::selectLevelButton)
      .Add("tittleRandoms", &P::tittleRandoms);
}

// The world point under a UI object (its centre), through the main camera;
// a world object's own position.
Vec3 WorldPointOf(GameObject& g) {
  UIPlacement place;
  Camera* cam = Camera::main();
  if (!cam || !PlacementOf(g, place)) return g.position();
  // The placement and the camera count y from opposite edges, hence the flip: on a screen 1000
  // high, y 200 becomes 800.
  const Vec2 px = place.toScreen.Apply({0, 0});
  const Vec3 w = cam->ScreenToWorldPoint({px.x, static_cast<float>(Screen::height) - px.y, 0});
  return {w.x, w.y, 0};
}

// Grows a button to full size in 0.25 s, then runs the next step. A missing button passes straight
// on without the delay, so one absent button does not stop the chain in Open.
void ScaleIn(GameObject* button, float delay, std::function<void()> then) {
  if (!button) {
    if (then) then();
    return;
  }
  Engine::Get().tweens().Scale(button, {1, 1, 1}, 0.25f).SetDelay(delay).OnComplete(std::move(then));
}

UIController* UI() { return UIController::instance; }
SoundManager* Sound() { return SoundManager::instance; }
void OpenHud() {
  if (auto* ui = UI(); ui && ui->gamePlay) ui->gamePlay->OnOpen();
}
void OpenList(bool scrollToFirst, bool firstOpen) {
  if (auto* ui = UI(); ui && ui->listLevel) ui->listLevel->OnOpen(scrollToFirst, firstOpen);
}
// Without a UI controller the change still happens, only at once and uncovered.
void Fade(Callback<> underCover) {
  if (auto* ui = UI()) {
    ui->StartFadeScreen(std::move(underCover));
  } else {
    underCover();
  }
}
}  // namespace

void WinPopup::Fields(FieldList<WinPopup>& f) {
  AddShared(f);
  f.Add("fxWin", &WinPopup::fxWin).Add("nextButton", &WinPopup::nextButton);
}

void LosePopup::Fields(FieldList<LosePopup>& f) {
  AddShared(f);
  f.Add("skipButton", &LosePopup::skipButton);
}

// --- shared ----------------------------------------------------------------

void ResultPopup::Open(GameObject* third, std::function<void()> shrunk, std::function<void()> buttonsIn) {
  if (tittle && !tittleRandoms.empty()) {
    const int j = Engine::Get().RandomRange(0, static_cast<int>(tittleRandoms.size()));
    tittle->text = tittleRandoms[static_cast<size_t>(j)];
  }
  TweenManager& tweens = Engine::Get().tweens();
  if (container) {
    Ref<CanvasGroup> group = container;
    tweens.Float(gameObject(), [group] { return group ? group->alpha : 0.0f; },
                 [group](float a) {
                   if (group) group->alpha = a;
                 },
                 1.0f, 1.0f);
  }
  GameController* gc = GameController::instance;
  GameObject* levelRoot = gc ? gc->currentLevelPrefab.get() : nullptr;
  Level* level = gc ? gc->currentLevel.get() : nullptr;
  // Needs the level, its focus and the board; if one is missing the level stays put and shrunk is
  // not called.
  if (levelRoot && level && level->focus && boardShowLevel) {
    // Read once, before anything moves.
    const Vec3 f = level->focus->position();
    const Vec3 board = WorldPointOf(*boardShowLevel);
    // For a root that begins at the world origin with scale 1, shrinking leaves the focus at root
    // + 0.9 * f, so that offset is subtracted from the board's position. With focus x 2 and board
    // x 1 the root goes to 1 - 1.8 = -0.8, and the focus lands on -0.8 + 1.8 = 1.
    tweens.Move(levelRoot, {board.x - kShrink * f.x, board.y - kShrink * f.y, levelRoot->position().z}, 0.5f)
        .SetEase(Ease::Linear);
    tweens.Scale(levelRoot, {kShrink, kShrink, 1}, 0.5f).SetEase(Ease::Linear).OnComplete(std::move(shrunk));
  }
  // With all three present, replay grows from 0.5 s to 0.75 s, select until 1.0 s and the third
  // until 1.25 s, and then buttonsIn runs. Refs are captured because a button may be destroyed
  // while the chain is under way; ScaleIn then skips it.
  Ref<GameObject> select = selectLevelButton;
  Ref<GameObject> last = third;
  ScaleIn(replayButton.get(), 0.5f, [select, last, buttonsIn] {
    ScaleIn(select.get(), 0, [last, buttonsIn] { ScaleIn(last.get(), 0, buttonsIn); });
  });
}

void ResultPopup::CloseCommon(GameObject* third) {
  if (container) container->alpha = 0;
  for (GameObject* b : {replayButton.get(), selectLevelButton.get(), third}) {
    if (!b) continue;
    // A scale-in still running would enlarge the button again after the reset.
    Engine::Get().tweens().KillTarget(b);
    b->SetLocalScale({0, 0, 1});
  }
  if (auto* e = GetComponent<CrossAdsEvent>()) e->HideCrossAds();
  gameObject()->SetActive(false);
}

// The ads and the music change on the click itself, while opening the list, closing the popup and
// removing the level wait for the cover.
void ResultPopup::OnClickSelectLevel() {
  Ref<ResultPopup> self = this;
  Fade([self] {
    OpenList(false, false);
    if (self) self->OnClose();
    if (auto* gc = GameController::instance) gc->DestroyLevel();
  });
  if (auto* e = GetComponent<CrossAdsEvent>()) e->HideCrossAds();
  if (auto* sm = Sound()) sm->PlayBackgroundSound(sm->listMusicSelectLevel);
}

// --- win -------------------------------------------------------------------

void WinPopup::OnOpen() {
  gameObject()->SetActive(true);
  GameController* gc = GameController::instance;
  const int total = SectionSettings::TotalLevel();
  // Winning the last level marks everything as won, unless playBeforeLastLevel is set.
  if (gc && !gc->playBeforeLastLevel && gc->currentLevelID == total) SectionSettings::SetIsWinAll(true);
  if (auto* sm = Sound()) sm->PlayWin();
  Ref<WinPopup> self = this;
  // The particles wait for the shrink, so they start 0.5 s after opening, and not at all if Open
  // had no level to move.
  Open(nextButton.get(),
       [self] {
         if (!self) return;
         for (auto& fx : self->fxWin) {
           if (!fx) continue;
           fx->Play();
           for (auto* child : fx->gameObject()->GetComponentsInChildren<ParticleEffect>())
             if (child != fx.get()) child->Play();
         }
       },
       {});
  // The cross-promotion panel, 0.1 s after the opening.
  {
    Ref<Component> popup = this;
    TaskUtil::Delay(this, [popup] {
      if (auto* e = popup ? popup->GetComponent<CrossAdsEvent>() : nullptr) e->ShowCrossAds();
    }, 0.1f);
  }
  // On the rate controller, so that closing the popup does not cancel it.
  if (auto* rc = RateController::instance) {
    TaskUtil::Delay(rc, [] {
      if (auto* r = RateController::instance) r->CheckRateStatus();
    }, 0.25f);
  }
  EventLog::Emit("popup", {{"popup", "win"}, {"title", tittle ? tittle->text : std::string()}});
}

void WinPopup::OnClose() {
  for (auto& fx : fxWin) {
    if (!fx) continue;
    for (auto* child : fx->gameObject()->GetComponentsInChildren<ParticleEffect>()) child->Stop();
  }
  CloseCommon(nextButton.get());
}

void WinPopup::OnClickNextLevel() {
  Ref<WinPopup> self = this;
  Fade([self] {
    GameController* gc = GameController::instance;
    // Goes on to the next level, except on the last one with playBeforeLastLevel off, where the
    // level list opens instead with its own music.
    if (gc && (gc->currentLevelID != SectionSettings::TotalLevel() || gc->playBeforeLastLevel)) {
      gc->NextLevel();
      OpenHud();
    } else {
      OpenList(true, false);
      if (auto* sm = Sound()) sm->PlayBackgroundSound(sm->listMusicSelectLevel);
    }
    if (self) self->OnClose();
  });
}

void WinPopup::OnClickReplayLevel() {
  Ref<WinPopup> self = this;
  Fade([self] {
    if (auto* gc = GameController::instance) gc->ReplayLevel();
    OpenHud();
    if (self) self->OnClose();
  });
}

// --- lose ------------------------------------------------------------------

void LosePopup::OnOpen() {
  gameObject()->SetActive(true);
  if (auto* sm = Sound()) {
    sm->ControlBGM();
    sm->PlayRandomAudioClip(sm->listDialogLose);
  }
  Ref<Component> popup = this;
  // Nothing is hooked to the end of the shrink here. With all buttons present the ads come about
  // 1.25 s after opening, against 0.1 s in WinPopup.
  Open(skipButton.get(), {}, [popup] {
    // The cross-promotion panel, once the buttons are in.
    if (auto* e = popup ? popup->GetComponent<CrossAdsEvent>() : nullptr) e->ShowCrossAds();
  });
  EventLog::Emit("popup", {{"popup", "lose"}, {"title", tittle ? tittle->text : std::string()}});
}

void LosePopup::OnClose() { CloseCommon(skipButton.get()); }

void LosePopup::OnClickReplayLevel() {
  Ref<LosePopup> self = this;
  Fade([self] {
    if (auto* gc = GameController::instance) gc->ReloadLevel();
    OpenHud();
    if (self) self->OnClose();
  });
}

void LosePopup::OnClickSkipLevel() {
  if (!Bridge::instance) return;
  Ref<LosePopup> self = this;
  // Progress moves on as soon as the reward callback arrives, before the fade, so it is kept even
  // if the popup goes away during the fade.
  Bridge::instance->ShowReward([self] {
    GameController* gc = GameController::instance;
    if (!self || !gc) return;
    const int total = SectionSettings::TotalLevel();
    {
      // Both levels reach the disk together.
      SectionSettings::Transaction progress;
      // The furthest level rises only when the skipped level is the furthest one. With 100 levels,
      // skipping 7 when 7 is the furthest makes both 8; skipping 3 makes the current level 4 and
      // leaves the furthest at 7. The clamps stop both at 100.
      if (gc->currentLevelID == SectionSettings::BiggestPlayLevel())
        SectionSettings::SetBiggestPlayLevel(ClampInt(SectionSettings::BiggestPlayLevel() + 1, 0, total));
      gc->currentLevelID = ClampInt(gc->currentLevelID + 1, 0, total);
      SectionSettings::SetCurrentLevel(gc->currentLevelID);
    }
    Fade([self] {
      if (!self) return;
      // SkipLevel works through the singletons only, so it can run after OnClose has deactivated
      // the popup.
      self->OnClose();
      self->SkipLevel();
    });
  });
}

void LosePopup::SkipLevel() {
  GameController* gc = GameController::instance;
  if (!gc) return;
  if (gc->currentLevelID != SectionSettings::TotalLevel() || gc->playBeforeLastLevel) {
    gc->NextLevel();
    if (auto* sm = Sound()) sm->PlayBackgroundSound(sm->listMusicGamePlay);
    OpenHud();
  } else {
    gc->currentLevelID = 1;
    gc->DestroyLevel();
    SectionSettings::SetCurrentLevel(1);
    OpenList(true, false);
  }
}

LW_REGISTER_ACTIONS(WinPopup, {"OnClickNextLevel", [](WinPopup& p) { p.OnClickNextLevel(); }},
                    {"OnClickReplayLevel", [](WinPopup& p) { p.OnClickReplayLevel(); }},
                    {"OnClickSelectLevel", [](WinPopup& p) { p.OnClickSelectLevel(); }})
LW_REGISTER_ACTIONS(LosePopup, {"OnClickReplayLevel", [](LosePopup& p) { p.OnClickReplayLevel(); }},
                    {"OnClickSkipLevel", [](LosePopup& p) { p.OnClickSkipLevel(); }},
                    {"OnClickSelectLevel", [](LosePopup& p) { p.OnClickSelectLevel(); }})
LW_REGISTER_COMPONENT(ResultPopup, Component)
LW_REGISTER_COMPONENT(WinPopup, ResultPopup)
LW_REGISTER_COMPONENT(LosePopup, ResultPopup)

}  // namespace lw
