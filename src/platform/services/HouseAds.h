// A rewarded-video provider that serves the game's own promotion clips: the
// videos the cross-promotion feature has cached on the device are shown full
// screen as the rewarded video. It is the stand-in for an ads-mediation
// client on a platform that has none; it behaves like one:
// - no cached clip: "no fill" (showFailed), nothing else happens;
// - the reward only when the clip has played to its end, then closed;
// - closed early (Close): closed, no reward;
// - paused: the clip stands still until resumed;
// - every clip shown reports one impression (revenue 0: it earns nothing).
// Main thread: ShowRewardedVideo, Close, Update and the drawing side read it.
#pragma once

#include <memory>
#include <vector>

#include "platform/services/Ads.h"
#include "platform/video/VideoDecoder.h"

namespace lw::services {

class HouseAds : public RewardedVideoProvider {
 public:
  // Lists the cached clips (file paths) at the moment a video is asked for.
  using ClipSource = std::function<std::vector<std::string>()>;
  HouseAds(ClipSource clips, int width, int height);

  std::string platformName() const override { return "lumiwen-house"; }
  void SetListeners(Listeners listeners) override { listeners_ = std::move(listeners); }
  void ShowRewardedVideo() override;
  bool IsAvailable() const override;
  void SetPaused(bool paused) override { paused_ = paused; }

  // The player closed the video.
  void Close();
  // Plays on by `seconds` of real time (skipped while paused).
  void Update(double seconds);

  bool showing() const { return playing_ != nullptr; }
  // The clip on screen (nullptr when none) and the seconds left until the reward.
  const video::VideoDecoder* picture() const { return playing_.get(); }
  double secondsLeft() const;

 private:
  void Finish(bool rewarded);

  ClipSource clips_;
  int width_, height_;
  Listeners listeners_;
  std::unique_ptr<video::VideoDecoder> playing_;
  double played_ = 0;
  double length_ = 0;
  bool paused_ = false;
  size_t shows_ = 0;  // picks the next clip in turn
};

}  // namespace lw::services
