#include "mechanisms/MoverContacts.h"

#include "characters/Characters.h"
#include "gameplay/Level.h"
#include "mechanisms/ObjMove.h"
#include "platform/Collider2D.h"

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
  if (Level* lv = CurrentLevel()) c.gameObject->SetParent(lv->gameObject(), true);
}

void CheckStopObjMoveLv51::OnCollisionBegin(const Collision2D& c) {
  if (!IsLineBody(c)) return;
  Level* lv = CurrentLevel();
  if (!lv) return;
  for (auto& enemy : lv->otherCharacters) {
    if (!enemy) continue;
    if (auto* mover = enemy->gameObject()->GetComponent<ObjMove>()) mover->trapMove.Reset();
  }
}

LW_REGISTER_COMPONENT(TrapThornMoveLv61, Mechanism)
LW_REGISTER_COMPONENT(CheckStopObjMoveLv51, Mechanism)

}  // namespace lw
