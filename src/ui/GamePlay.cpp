#include "ui/GamePlay.h"

#include "audio/SoundManager.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "platform/core/EventLog.h"
#include "platform/core/Log.h"
#include "platform/ui/SceneActions.h"
#include "ui/ListLevel.h"
#include "ui/UIController.h"

namespace lw {

void GamePlay::OnOpen() {
  GameController* gc = GameController::instance;
  // A level whose template is missing left nothing to play: the notice of
  // that stays, and the bar with it closed.
  if (gc && !gc->currentLevelPrefab) return;
  gameObject()->SetActive(true);
  if (gc) gc->SetCurrentState(GameController::State::Play);
  EventLog::Emit("screen", {{"screen", "hud"}, {"level", gc ? gc->currentLevelID : 0}});
}

void GamePlay::OnClose() {
  gameObject()->SetActive(false);
  if (auto* gc = GameController::instance) gc->SetCurrentState(GameController::State::UI);
}

bool GamePlay::ButtonsLive() const {
  const GameController* gc = GameController::instance;
  if (!gc || gc->currentState() != GameController::State::Play || gc->isCheckStateLevel) return false;
  // Without a level in play there is nothing to skip or leave.
  const Level* level = gc->currentLevelPrefab ? gc->currentLevel.get() : nullptr;
  return level && !level->isWin && !level->isLose;
}

void GamePlay::OnClickSkipLevel() {
  // A skip after the level is decided would count it twice (the win already
  // advanced the progress), and one while the outcome is awaited would race it.
  if (!ButtonsLive()) return;
  GameController::instance->OnSkipLevelButtonClick();
}

void GamePlay::OnClickSelectLevel() {
  if (!ButtonsLive()) return;
  UIController* ui = UIController::instance;
  ListLevel* list = ui ? ui->listLevel.get() : nullptr;
  if (!list || !list->HasScreen()) {
    Log::Info("Back: this scene has no level select screen; the level goes on");
    return;
  }
  Ref<GamePlay> self = this;
  Ref<ListLevel> target = list;
  ui->StartFadeScreen([self, target] {
    if (target) target->OnOpen(false, false);
    if (self) self->OnClose();
    if (auto* gc = GameController::instance) gc->DestroyLevel();
  });
  if (auto* sm = SoundManager::instance) sm->PlayBackgroundSound(sm->listMusicSelectLevel);
}

LW_REGISTER_ACTIONS(GamePlay, {"OnClickSelectLevel", [](GamePlay& g) { g.OnClickSelectLevel(); }},
                    {"OnClickSkipLevel", [](GamePlay& g) { g.OnClickSkipLevel(); }})
LW_REGISTER_COMPONENT(GamePlay, Component)

}  // namespace lw
