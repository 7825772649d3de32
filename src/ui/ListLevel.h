// The level-select grid.
#pragma once

#include "platform/core/ComponentRegistry.h"

namespace lw {

class ListLevel : public Component {
 public:
  void OnOpen(bool scrollToFirst, bool firstOpen);
  // Whether there is a screen to open: the grid and its controls live under
  // this object. A build whose scene holds only the empty placeholder has none,
  // and the buttons that lead here keep the player where they are.
  bool HasScreen() const { return !gameObject()->children().empty(); }
};

}  // namespace lw
