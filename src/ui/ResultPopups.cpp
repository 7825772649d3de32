#include "ui/ResultPopups.h"

#include "gameplay/GameController.h"
#include "platform/core/EventLog.h"
#include "platform/ui/SceneActions.h"
#include "services/CrossAds.h"
#include "ui/GamePlay.h"
#include "ui/UIController.h"

namespace lw {

namespace {
// The cross-promotion panel follows the popup that shows.
void ShowCross(Component* popup) {
  if (auto* e = popup->GetComponent<CrossAdsEvent>()) e->ShowCrossAds();
}
void HideCross(Component* popup) {
  if (auto* e = popup->GetComponent<CrossAdsEvent>()) e->HideCrossAds();
}
}  // namespace

void WinPopup::OnOpen() {
  gameObject()->SetActive(true);
  ShowCross(this);
  EventLog::Emit("popup", {{"popup", "win"}});
}

void LosePopup::OnOpen() {
  gameObject()->SetActive(true);
  ShowCross(this);
  EventLog::Emit("popup", {{"popup", "lose"}});
}

namespace {
void OpenHud() {
  if (auto* ui = UIController::instance; ui && ui->gamePlay) ui->gamePlay->OnOpen();
}
}  // namespace

void WinPopup::OnNextButtonClick() {
  HideCross(this);
  gameObject()->SetActive(false);
  if (auto* gc = GameController::instance) gc->NextLevel();
  OpenHud();
}

void LosePopup::OnReplayButtonClick() {
  HideCross(this);
  gameObject()->SetActive(false);
  if (auto* gc = GameController::instance) gc->ReloadLevel();
  OpenHud();
}

LW_REGISTER_ACTIONS(WinPopup, {"OnNextButtonClick", [](WinPopup& p) { p.OnNextButtonClick(); }})
LW_REGISTER_ACTIONS(LosePopup, {"OnReplayButtonClick", [](LosePopup& p) { p.OnReplayButtonClick(); }})
LW_REGISTER_COMPONENT(WinPopup, Component)
LW_REGISTER_COMPONENT(LosePopup, Component)

}  // namespace lw
