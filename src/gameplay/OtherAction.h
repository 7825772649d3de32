// A falling object of a level that must land on a platform before a win can
// be declared; landing stops the movers it names.
#pragma once

#include <vector>

#include "platform/core/ComponentRegistry.h"

namespace lw {

class ObjMove;

class OtherAction : public Component {
 public:
  bool doneAction = false;
  std::vector<Ref<ObjMove>> objMoves;
  void OnCollisionBegin(const Collision2D& collision) override;
  static void Fields(FieldList<OtherAction>& f);
};

}  // namespace lw
