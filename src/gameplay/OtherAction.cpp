/*
 * Marks the action done when the object hits a collider tagged "Platform" and resets the trapMove
 * of each listed mover; Level::OtherActionsDone() later reads the flag.
 */
#include "gameplay/OtherAction.h"

#include "mechanisms/ObjMove.h"
#include "platform/physics/Collider2D.h"

namespace lw {

void OtherAction::Fields(FieldList<OtherAction>& f) {
    f.Add("doneAction", &OtherAction::doneAction).Add("objMoves", &OtherAction::objMoves);
}

void OtherAction::OnCollisionBegin(const Collision2D& collision) {
  if (!collision.collider || collision.collider->gameObject()->tag != "Platform") return;
  doneAction = true;
  for (auto& m : objMoves) {
    if (m) m->trapMove.Reset();
  }
}

LW_REGISTER_COMPONENT(OtherAction, Component)

}  // namespace lw
