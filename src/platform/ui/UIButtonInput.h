// Clicks on UI buttons: a press that starts on a button and is released over
// the same button calls its onClick. Add it to the engine after the Input
// system, so that it reads the pointer of the frame that is starting.
#pragma once

#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/ui/UIElements.h"

namespace lw {

class UIButtonInput : public EngineSystem {
 public:
  void BeginFrame() override;
  unsigned steps() const override { return kBeginFrame; }
  // The button the held press started on (empty when none).
  Button* pressedButton() const { return pressed_.get(); }
  // Forgets the held press, so its release clicks nothing (a press that
  // turned into a drag of a scroll list).
  void CancelPress() { pressed_ = nullptr; }

 private:
  Ref<Button> pressed_;
};

}  // namespace lw
