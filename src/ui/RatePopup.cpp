/*
 * Decides after a level whether to ask the player for a rating, and runs the popup that asks.
 * CheckRateStatus weighs the current level against two stored values, then has the popup opened
 * after half a second. The popup scales in and ignores closing until allowClickClose is set, and
 * its rate button stores the answer that ends further offers.
 */
#include "ui/RatePopup.h"

#include <cstdint>

#include "common/TaskUtil.h"
#include "gameplay/GameController.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Tween.h"
#include "platform/store/KeyValueStore.h"
#include "platform/ui/SceneActions.h"
#include "services/Bridge.h"
#include "ui/UIController.h"

namespace lw {

RateController* RateController::instance = nullptr;

namespace {
// The levels after whose wins the popup is offered: 6, 16 and 51.
constexpr uint64_t kRateLevels = (uint64_t{1} << 6) | (uint64_t{1} << 16) | (uint64_t{1} << 51);
}  // namespace

bool RateController::HasRate() { return Store().GetInt(HasRateKey, 0) == 1; }
void RateController::SetHasRate(bool value) { Store().SetInt(HasRateKey, value ? 1 : 0); }
int RateController::RateLevel() { return Store().GetInt(RateLevelKey, 0); }
void RateController::SetRateLevel(int value) { Store().SetInt(RateLevelKey, value); }

void RateController::OnCreate() { instance = this; }

void RateController::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void RateController::CheckRateStatus() {
  const GameController* gc = GameController::instance;
  if (!gc) return;
  const int level = gc->currentLevelID;
  // The range is tested first because shifting a 64-bit value by a negative count or by 64 and
  // more is undefined.
  if (level < 0 || level > 63 || ((kRateLevels >> level) & 1) == 0) return;
  // Holds the last level offered: after 16, winning 6 or 16 again shows nothing, while 51 still
  // does.
  if (RateLevel() >= level) return;
  if (HasRate()) return;
  ShowRatePopup();
  // Stored when the popup is scheduled, not when it opens, so a second check during the delay
  // doesn't schedule another.
  SetRateLevel(level);
}

void RateController::ShowRatePopup() {
  Ref<RatePopup> popup = ratePopup;
  TaskUtil::Delay(this, [popup] {
    if (popup) popup->OnOpen();
  }, 0.5f);
}

void RatePopup::OnOpen() {
  gameObject()->SetActive(true);
  if (container) {
    Engine::Get().tweens().Scale(container.get(), {1, 1, 1}, 0.5f).SetEase(Ease::OutBack).OnComplete([] {
      if (auto* rc = RateController::instance) {
        Ref<RatePopup> popup = rc->ratePopup;
        // Starts after the 0.5 s scaling, so a close is accepted about one second after opening.
        TaskUtil::Delay(rc, [popup] {
          if (popup) popup->allowClickClose = true;
        }, 0.5f);
      }
    });
  }
  if (auto* ui = UIController::instance) ui->FadeInPanel();
  EventLog::Emit("popup", {{"popup", "rate"}});
}

void RatePopup::OnClose() {
  if (!allowClickClose) return;
  allowClickClose = false;
  if (auto* ui = UIController::instance) ui->FadeOutPanel();
  if (container) {
    // A tween still running would overwrite the zero scale, from which the next OnOpen grows the
    // popup.
    Engine::Get().tweens().KillTarget(container.get());
    container->SetLocalScale({0, 0, 1});
  }
  gameObject()->SetActive(false);
  EventLog::Emit("popup", {{"popup", "rate"}, {"closed", true}});
}

void RatePopup::OnRateButtonClick() {
  Log::Error("Rate");
  // Stored on the press itself, whether or not a Bridge exists to open the rating.
  RateController::SetHasRate(true);
  if (Bridge::instance) Bridge::instance->OpenRate();
  OnClose();
}

LW_REGISTER_ACTIONS(RatePopup, {"OnClose", [](RatePopup& p) { p.OnClose(); }},
                    {"OnRateButtonClick", [](RatePopup& p) { p.OnRateButtonClick(); }})
LW_REGISTER_COMPONENT(RatePopup, Component)
LW_REGISTER_COMPONENT(RateController, Component)

}  // namespace lw
