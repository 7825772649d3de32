/*
 * Reacts to contacts with an object tagged "Line" and ignores other contacts. The thorn takes the
 * line as its child and hands it to the level's root when the touch ends; the target halts the
 * enemies' movers. With no current level, the hand-back and the halt are skipped.
 */
#include "mechanisms/MoverContacts.h"

#include "characters/Characters.h"
#include "mechanisms/MechanismStage.h"
#include "mechanisms/ObjMove.h"
#include "platform/physics/Collider2D.h"

namespace lw {

namespace {
bool IsLineBody(const Collision2D& c) { return c.gameObject && c.gameObject->tag == "Line"; }
}  // namespace

void TrapThornMoveLv61::OnCollisionBegin(const Collision2D& c) {
  if (!IsLineBody(c)) return;
  c.gameObject->SetParent(gameObject(), true);
}

void TrapThornMoveLv61::OnCollisionEnd(const Collision2D& c) {
  if (!IsLineBody(c)) return;
  if (MechanismStage* lv = CurrentLevel()) c.gameObject->SetParent(lv->StageObject(), true);
}

void CheckStopObjMoveLv51::OnCollisionBegin(const Collision2D& c) {
  if (!IsLineBody(c)) return;
  MechanismStage* lv = CurrentLevel();
  if (!lv) return;
  for (OtherCharacter* enemy : lv->StageOtherCharacters()) {
    // An enemy without a mover is passed over.
    if (auto* mover = enemy->GetComponent<CharacterMover>()) mover->StopMovingForGood();
  }
}

LW_REGISTER_COMPONENT(TrapThornMoveLv61, Mechanism)
LW_REGISTER_COMPONENT(CheckStopObjMoveLv51, Mechanism)

}  // namespace lw
