#include "gameplay/OtherAction.h"

#include "mechanisms/ObjMove.h"
#include "platform/Collider2D.h"

namespace lw {

void OtherAction::OnCollisionBegin(const Collision2D& collision) {
  if (!collision.collider || collision.collider->gameObject()->tag != "Platform") return;
  doneAction = true;
  for (auto& m : objMoves) {
    if (m) m->trapMove.Reset();
  }
}

LW_REGISTER_COMPONENT(OtherAction, Component)

}  // namespace lw
