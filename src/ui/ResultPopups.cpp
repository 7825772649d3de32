#include "ui/ResultPopups.h"

#include "platform/EventLog.h"

namespace lw {

void WinPopup::OnOpen() {
  gameObject()->SetActive(true);
  EventLog::Emit("popup", {{"popup", "win"}});
}

void LosePopup::OnOpen() {
  gameObject()->SetActive(true);
  EventLog::Emit("popup", {{"popup", "lose"}});
}

LW_REGISTER_COMPONENT(WinPopup, Component)
LW_REGISTER_COMPONENT(LosePopup, Component)

}  // namespace lw
