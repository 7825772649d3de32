// The house ads' full-screen player: while a rewarded video shows it covers
// the game, plays the clip, counts down to the reward and offers a close
// button (closing early earns nothing). It takes the pointer for as long as
// it shows, so nothing under it can be pressed.
//
// Add it to the engine right after the Input system (it reads the frame's
// pointer, then hides it from everything later in the frame) and to the
// renderer after the user interface.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/render/ScreenPass.h"
#include "platform/ui/UILayout.h"

namespace lw {

class RenderTexture;
namespace services {
class HouseAds;
}

class RewardedVideoOverlay : public EngineSystem, public ScreenPass {
 public:
  RewardedVideoOverlay();
  ~RewardedVideoOverlay() override;

  void BeginFrame() override;
  unsigned steps() const override { return kBeginFrame; }
  bool Owns(const GameObject&) const override { return false; }
  void Draw(Renderer2D& renderer, const std::vector<std::unique_ptr<GameObject>>& roots) override;

  // The close button on a screen of that size (pixels, y from the top): at
  // least 48 density-independent pixels on a side, in the top-right corner.
  static ScreenRect CloseButton(int screenWidth, int screenHeight);
  bool showing() const;

 private:
  services::HouseAds* Ads() const;
  std::shared_ptr<RenderTexture> picture_;
  // Ads() asks what kind of provider is in use, every frame: the answer is
  // kept with the provider and its class it was worked out for.
  mutable const void* adsProvider_ = nullptr;
  mutable const std::type_info* adsProviderType_ = nullptr;
  mutable services::HouseAds* houseAds_ = nullptr;
  const void* shownDecoder_ = nullptr;
  int shownFrame_ = -1;
  bool pressOnClose_ = false;
};

}  // namespace lw
