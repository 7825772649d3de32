#include "ui/UIController.h"

#include "gameplay/GameController.h"
#include "platform/core/Engine.h"
#include "ui/GamePlay.h"
#include "ui/ListLevel.h"
#include "ui/ResultPopups.h"

namespace lw {

void UIController::Fields(FieldList<UIController>& f) {
    f.Add("hintObj", &UIController::hintObj)
        .Add("gamePlay", &UIController::gamePlay)
        .Add("winPopup", &UIController::winPopup)
        .Add("losePopup", &UIController::losePopup)
        .Add("listLevel", &UIController::listLevel);
}

UIController* UIController::instance = nullptr;
int UIController::requestedStartLevel = 0;

void UIController::OnCreate() {
  instance = this;
  GameScreens::Register(this);
  Engine::Get().targetFrameRate = 60;
}

void UIController::OnFirstFrame() {
  // Straight into the level to play; the menus come with their screens.
  GameController* gc = GameController::instance;
  if (!gc) return;
  gc->LoadLevel(requestedStartLevel > 0 ? requestedStartLevel : gc->currentLevelID);
  if (gamePlay) gamePlay->OnOpen();
}

void UIController::OnDestroy() {
  if (instance == this) instance = nullptr;
  GameScreens::Unregister(this);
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

void UIController::StartFadeScreen(Callback<> callback) {
  // The fading cover comes with the screens; until then the change is instant.
  callback();
}

LW_REGISTER_COMPONENT(UIController, Component)

}  // namespace lw
