/*
 * Computes a UI scale from the screen size relative to a reference resolution, and registers the
 * UI components.
 */
#include "platform/UIElements.h"

#include <cmath>

namespace lw {

float CanvasScaler::ScaleFactor(int screenWidth, int screenHeight) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return 1.0f;
  const float lw = std::log2(static_cast<float>(screenWidth) / referenceResolution.x);
  const float lh = std::log2(static_cast<float>(screenHeight) / referenceResolution.y);
  // Blending logarithms balances ratios: width doubled, height unchanged, match 0.5 gives 2^0.5,
  // about 1.41.
  return std::exp2(Lerp(lw, lh, matchWidthOrHeight));
}

LW_REGISTER_COMPONENT(CanvasScaler, Component)
LW_REGISTER_COMPONENT(CanvasGroup, Component)
LW_REGISTER_COMPONENT(Text, Component)
LW_REGISTER_COMPONENT(Image, Component)
LW_REGISTER_COMPONENT(Button, Component)

}  // namespace lw
