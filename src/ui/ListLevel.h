// The level-select grid.
#pragma once

#include "platform/core/ComponentRegistry.h"

namespace lw {

class ListLevel : public Component {
 public:
  void OnOpen(bool scrollToFirst, bool firstOpen);
};

}  // namespace lw
