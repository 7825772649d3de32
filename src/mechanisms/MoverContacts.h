// Two small components that act on movers through contacts: a moving thorn
// that carries the line along, and a target that stops every enemy's mover.
#pragma once

#include "mechanisms/Mechanism.h"

namespace lw {

// While the line touches the thorn it is re-attached under the thorn (keeping
// its place in the world), so it rides along as the thorn is moved; when the
// touch ends it goes back under the level's root.
class TrapThornMoveLv61 : public Mechanism {
 public:
  void OnCollisionBegin(const Collision2D& c) override;
  void OnCollisionEnd(const Collision2D& c) override;
};

// Struck by the line, it stops the ObjMove of every enemy of the level.
class CheckStopObjMoveLv51 : public Mechanism {
 public:
  void OnCollisionBegin(const Collision2D& c) override;
};

}  // namespace lw
