#include "platform/ui/UIButtonInput.h"

#include "platform/input/Input.h"
#include "platform/ui/UILayout.h"

namespace lw {

void UIButtonInput::BeginFrame() {
  const Pointer& p = Input::pointer();
  if (p.GetButtonDown()) pressed_ = HitTestUIFromBottom(p.position()).button;
  if (p.GetButtonUp()) {
    Button* b = pressed_.get();
    pressed_ = nullptr;
    // Checked again at release: the button may have been hidden, switched off
    // or covered while the pointer was held.
    if (b && HitTestUIFromBottom(p.position()).button == b) b->Click();
  }
}

}  // namespace lw
