#include "ui/ListLevel.h"

#include "gameplay/GameController.h"
#include "platform/core/EventLog.h"

namespace lw {

void ListLevel::OnOpen(bool scrollToFirst, bool firstOpen) {
  gameObject()->SetActive(true);
  if (auto* gc = GameController::instance) gc->currentState = GameController::State::UI;
  EventLog::Emit("screen", {{"screen", "levels"}, {"scrollToFirst", scrollToFirst}, {"firstOpen", firstOpen}});
}

LW_REGISTER_COMPONENT(ListLevel, Component)

}  // namespace lw
