#include "services/RewardedVideoOverlay.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer2D.h"
#include "platform/render/RenderTexture.h"
#include "platform/services/Runtime.h"
#include "platform/video/VideoDecoder.h"

namespace lw {
namespace {
// A phone of this width in pixels counts as 160 pixels to the inch (1 dp = 1 px),
// the baseline of density-independent pixels; wider screens scale up.
constexpr float kBaselineWidth = 360.0f;
constexpr float kMinButtonDp = 48.0f;
}  // namespace

RewardedVideoOverlay::RewardedVideoOverlay() : picture_(std::make_shared<RenderTexture>("house-ad")) {}
RewardedVideoOverlay::~RewardedVideoOverlay() = default;

services::HouseAds* RewardedVideoOverlay::Ads() const {
  auto* runtime = services::ServiceRuntime::Current();
  if (!runtime) return nullptr;
  // Which provider is the house one depends on the object and its class
  // alone: the same pair (a provider freed and another made at its address
  // included) gives the same answer.
  const services::RewardedVideoProvider& provider = runtime->rewardedVideo();
  const std::type_info& type = typeid(provider);
  if (&provider != adsProvider_ || &type != adsProviderType_) {
    houseAds_ = runtime->houseAds();
    adsProvider_ = &provider;
    adsProviderType_ = &type;
  }
  return houseAds_;
}

bool RewardedVideoOverlay::showing() const {
  const auto* ads = Ads();
  return ads && ads->showing();
}

ScreenRect RewardedVideoOverlay::CloseButton(int w, int h) {
  const float dp = std::max(1.0f, static_cast<float>(std::min(w, h)) / kBaselineWidth);
  const float side = std::max(kMinButtonDp * dp, 0.12f * static_cast<float>(std::min(w, h)));
  const float margin = 12.0f * dp;
  return {static_cast<float>(w) - side - margin, margin, side, side};
}

void RewardedVideoOverlay::BeginFrame() {
  services::HouseAds* ads = Ads();
  if (!ads || !ads->showing()) return;
  Pointer& p = Input::pointer();
  // A tap on the close button (pressed and released on it) closes early.
  const ScreenRect close = CloseButton(Screen::width, Screen::height);
  const Vec2 fromTop{p.position().x, static_cast<float>(Screen::height) - p.position().y};
  const bool onClose = close.Contains(fromTop);
  const bool down = p.GetButtonDown(), up = p.GetButtonUp();
  p.Swallow();
  if (down) pressOnClose_ = onClose;
  const bool closeTapped = up && pressOnClose_ && onClose;
  if (up) pressOnClose_ = false;
  if (closeTapped) {
    ads->Close();
    return;
  }
  // Game frames are fixed steps, in a window as headless.
  if (Engine* e = Engine::Current()) ads->Update(e->deltaTime());
}

void RewardedVideoOverlay::Draw(Renderer2D& renderer, const std::vector<std::unique_ptr<GameObject>>&) {
  services::HouseAds* ads = Ads();
  if (!ads || !ads->showing()) return;
  Canvas& canvas = renderer.canvas();
  const float w = static_cast<float>(canvas.width()), h = static_cast<float>(canvas.height());
  canvas.FillRectScreen(0, 0, w, h, {0.02f, 0.02f, 0.05f, 1});
  if (const video::VideoDecoder* clip = ads->picture(); clip && !clip->rgba().empty()) {
    if (clip != shownDecoder_ || clip->framesShown() != shownFrame_) {
      picture_->Write(clip->rgba(), clip->width(), clip->height());
      shownDecoder_ = clip;
      shownFrame_ = clip->framesShown();
    }
    // Fitted inside the screen, centred, keeping its shape.
    const float s = std::min(w / static_cast<float>(clip->width()), h / static_cast<float>(clip->height()));
    const float pw = clip->width() * s, ph = clip->height() * s;
    canvas.DrawPictureScreen({picture_->id(), picture_->version(), picture_->pixels().data(), picture_->width(),
                              picture_->height()},
                             (w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
  }
  const float dp = std::max(1.0f, std::min(w, h) / kBaselineWidth);
  const int left = static_cast<int>(std::ceil(ads->secondsLeft()));
  const std::string label = left > 0 ? "Reward in " + std::to_string(left) + " s" : "Reward earned";
  const Vec2 size = canvas.MeasureTextScreen(label, 18 * dp);
  canvas.FillRoundRectScreen(12 * dp, 12 * dp, size.x + 24 * dp, size.y + 12 * dp, 8 * dp, {0, 0, 0, 0.55f});
  canvas.DrawTextScreen(label, {24 * dp, 18 * dp}, 18 * dp, {1, 1, 1, 1}, 0, 0);
  const ScreenRect close = CloseButton(canvas.width(), canvas.height());
  canvas.FillRoundRectScreen(close.x, close.y, close.w, close.h, close.w * 0.5f, {0, 0, 0, 0.6f});
  const Vec2 c{close.x + close.w * 0.5f, close.y + close.h * 0.5f};
  const float arm = close.w * 0.22f;
  const Vec2 a[2] = {{c.x - arm, c.y - arm}, {c.x + arm, c.y + arm}};
  const Vec2 b[2] = {{c.x - arm, c.y + arm}, {c.x + arm, c.y - arm}};
  // The cross in screen pixels: through the inverse view, widths in world units.
  const Affine2 toWorld = canvas.ViewMatrix().Inverse();
  const float width = 3.5f * dp / canvas.pixelsPerUnit();
  const Vec2 wa[2] = {toWorld.Apply(a[0]), toWorld.Apply(a[1])};
  const Vec2 wb[2] = {toWorld.Apply(b[0]), toWorld.Apply(b[1])};
  canvas.StrokePolyline(wa, width, {1, 1, 1, 1});
  canvas.StrokePolyline(wb, width, {1, 1, 1, 1});
}

}  // namespace lw
