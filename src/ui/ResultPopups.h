// The win and lose popups.
#pragma once

#include "platform/core/ComponentRegistry.h"

namespace lw {

class WinPopup : public Component {
 public:
  void OnOpen();
  void OnNextButtonClick();
  // Tests the popup's own active flag; an inactive parent does not make it count as closed.
  bool isOpen() const { return gameObject()->activeSelf(); }
};

class LosePopup : public Component {
 public:
  void OnOpen();
  void OnReplayButtonClick();
  bool isOpen() const { return gameObject()->activeSelf(); }
};

}  // namespace lw
