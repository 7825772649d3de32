// A rewarded-video provider for tests of the game around the reward: every
// show earns its reward at once, with one impression, as a video watched to
// its end would. Counts the shows; `fill = false` makes every show a no-fill.
#pragma once

#include "platform/services/Ads.h"

namespace lw::testing {

class InstantReward : public services::RewardedVideoProvider {
 public:
  std::string platformName() const override { return "test-instant"; }
  void SetListeners(Listeners l) override { listeners_ = std::move(l); }
  void ShowRewardedVideo() override {
    ++shows;
    if (!fill) {
      if (listeners_.showFailed) listeners_.showFailed("no fill");
      return;
    }
    if (!autoReward) return;  // the test reports the reward (RewardAgain) or never
    if (listeners_.impression) listeners_.impression({"test", "rewarded", "instant", 0.0});
    if (listeners_.rewarded) listeners_.rewarded();
    if (listeners_.closed) listeners_.closed();
  }
  bool IsAvailable() const override { return fill; }
  void SetPaused(bool p) override { paused = p; }
  // Reports a reward without a show (a provider that repeats its notification).
  void RewardAgain() {
    if (listeners_.rewarded) listeners_.rewarded();
  }

  int shows = 0;
  bool fill = true;
  bool autoReward = true;
  bool paused = false;

 private:
  Listeners listeners_;
};

}  // namespace lw::testing
