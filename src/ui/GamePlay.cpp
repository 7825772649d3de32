#include "ui/GamePlay.h"

#include "gameplay/GameController.h"

namespace lw {

void GamePlay::OnOpen() {
  gameObject()->SetActive(true);
  if (auto* gc = GameController::instance) gc->currentState = GameController::State::Play;
}

void GamePlay::OnClose() {
  gameObject()->SetActive(false);
  if (auto* gc = GameController::instance) gc->currentState = GameController::State::UI;
}

LW_REGISTER_COMPONENT(GamePlay, Component)

}  // namespace lw
