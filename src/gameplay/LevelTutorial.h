// The tutorial hand of a level, as the level and the controller drive it:
// shown a moment after the level starts, put away when the player touches
// the screen. The hand itself is drawn by the interface (ui/Tutorial.h).
#pragma once

#include "platform/core/ComponentRegistry.h"

namespace lw {

class LevelTutorial : public Component {
 public:
  virtual void ShowTutorial() = 0;
  virtual void DisableHand() = 0;
};

}  // namespace lw
