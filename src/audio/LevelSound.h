// A level's own win and lose sounds.
#pragma once

#include <string>

#include "platform/core/ComponentRegistry.h"

namespace lw {

class LevelSound : public Component {
 public:
  std::string winSound;
  std::string loseSound;
  static void Fields(FieldList<LevelSound>& f) { f.Add("winSound", &LevelSound::winSound).Add("loseSound", &LevelSound::loseSound); }
};

}  // namespace lw
