#include "platform/ui/UIElements.h"

#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/ui/SceneActions.h"

namespace lw {

float CanvasScaler::ScaleFactor(int screenWidth, int screenHeight) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return 1.0f;
  const float lw = std::log2(static_cast<float>(screenWidth) / referenceResolution.x);
  const float lh = std::log2(static_cast<float>(screenHeight) / referenceResolution.y);
  return std::exp2(Lerp(lw, lh, matchWidthOrHeight));
}

void Button::OnCreate() {
  if (!method.empty() && (!target || !SceneActions::Has(*target, method))) {
    Log::Error("button " + gameObject()->Path() + ": \"" + method + "\" is not an operation of its target");
  }
}

void Button::Click() {
  if (onClick) {
    const std::function<void()> cb = onClick;  // the handler may change the button
    cb();
  } else if (target && !method.empty()) {
    SceneActions::Invoke(*target, method);
  }
}

LW_REGISTER_COMPONENT(CanvasScaler, Component)
LW_REGISTER_COMPONENT(CanvasGroup, Component)
LW_REGISTER_COMPONENT(Text, Component)
LW_REGISTER_COMPONENT(Image, Component)
LW_REGISTER_COMPONENT(RawImage, Component)
LW_REGISTER_COMPONENT(Button, Component)

}  // namespace lw
