/*
 * Supplies the arithmetic and click handling behind the UI components. The layout code asks the
 * scaler for pixels per canvas unit and the anchor for a shift, while the button input ends in
 * Click. A scene-bound method name is checked at creation, where a bad one is only logged, and is
 * looked up again at each click.
 */
#include "platform/ui/UIElements.h"

#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/render/RenderTexture.h"
#include "platform/ui/SceneActions.h"

namespace lw {

float CanvasScaler::ScaleFactor(int screenWidth, int screenHeight) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return 1.0f;
  // Blending logarithms lets opposite changes cancel: 2160x960 against 1080x1920 gives 1 and -1,
  // so a match of 0.5 yields scale 1.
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

Vec2 ScreenAnchor::Offset(Vec2 canvasSize, Vec2 reference) const {
  // A 1080x2400 canvas on a 1080x1920 reference gives extra.y = 240; a shorter canvas makes it
  // negative and pulls edges inward.
  const Vec2 extra{(canvasSize.x - reference.x) * 0.5f, (canvasSize.y - reference.y) * 0.5f};
  switch (edge) {
    case CanvasEdge::Top: return {0, extra.y};
    case CanvasEdge::Bottom: return {0, -extra.y};
    case CanvasEdge::Left: return {-extra.x, 0};
    case CanvasEdge::Right: return {extra.x, 0};
    case CanvasEdge::Center: break;
  }
  return {0, 0};
}

bool RawImage::SetNativeSize() {
  const auto tex = RenderTexture::Find(texture);
  if (!tex) return false;
  // A declared size wins even while the texture is still empty.
  if (tex->nativeWidth() > 0) {
    size = {static_cast<float>(tex->nativeWidth()), static_cast<float>(tex->nativeHeight())};
    return true;
  }
  if (tex->empty()) return false;
  size = {static_cast<float>(tex->width()), static_cast<float>(tex->height())};
  return true;
}

LW_REGISTER_COMPONENT(CanvasScaler, Component)
LW_REGISTER_COMPONENT(ScreenAnchor, Component)
LW_REGISTER_COMPONENT(CanvasGroup, Component)
LW_REGISTER_COMPONENT(Text, Component)
LW_REGISTER_COMPONENT(Image, Component)
LW_REGISTER_COMPONENT(RawImage, Component)
LW_REGISTER_COMPONENT(Button, Component)

}  // namespace lw
