/*
 * Plays cached clips one at a time and reports each step to the listeners. ShowRewardedVideo puts
 * an opened decoder in playing_, and the other methods take a set playing_ to mean that a video is
 * on. Update counts real seconds until Finish ends it with the reward; Close ends it through
 * Finish without one.
 */
#include "platform/services/HouseAds.h"

#include <algorithm>

#include "platform/core/Log.h"

namespace lw::services {

HouseAds::HouseAds(ClipSource clips, int width, int height)
    : clips_(std::move(clips)), width_(width), height_(height) {}

bool HouseAds::IsAvailable() const { return clips_ && !clips_().empty(); }

void HouseAds::ShowRewardedVideo() {
  if (playing_) {
    if (listeners_.showFailed) listeners_.showFailed("a video is already showing");
    return;
  }
  const std::vector<std::string> clips = clips_ ? clips_() : std::vector<std::string>{};
  // Try each clip once, starting with the next in turn; a clip that does not
  // open (damaged in the cache) is passed over.
  for (size_t tried = 0; tried < clips.size(); ++tried) {
    // With three clips and shows_ at 1 the order is 1, 2, 0. If clip 1 fails and clip 2 opens,
    // shows_ becomes 3 and the next video starts at clip 0.
    const std::string& path = clips[(shows_ + tried) % clips.size()];
    auto decoder = std::make_unique<video::VideoDecoder>();
    std::string error;
    if (!decoder->Open(path, width_, height_, error)) {
      Log::Error("house ads: " + error);
      continue;
    }
    shows_ += tried + 1;
    // A clip that reports a length of 0 still runs for half a second, so a first tiny Update does
    // not pay the reward.
    length_ = std::max(decoder->duration(), 0.5);
    played_ = 0;
    playing_ = std::move(decoder);
    if (listeners_.opened) listeners_.opened();
    if (listeners_.started) listeners_.started();
    if (listeners_.impression) {
      std::string name = path.substr(path.find_last_of('/') + 1);
      if (auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
      listeners_.impression(AdImpression{"house", "rewarded", name, 0.0});
    }
    return;
  }
  if (listeners_.showFailed) listeners_.showFailed("no fill: no promotion video is cached");
}

double HouseAds::secondsLeft() const { return playing_ ? std::max(0.0, length_ - played_) : 0.0; }

void HouseAds::Update(double seconds) {
  // The negated test also turns away NaN, which would otherwise stick in played_ and keep the clip
  // from ending.
  if (!playing_ || paused_ || !(seconds > 0)) return;
  played_ += seconds;
  playing_->Advance(seconds);
  if (played_ >= length_) Finish(true);
}

void HouseAds::Close() {
  if (playing_) Finish(false);
}

void HouseAds::Finish(bool rewarded) {
  // Dropped before the listeners run, so showing() is already false when they are called.
  playing_.reset();
  if (rewarded) {
    if (listeners_.ended) listeners_.ended();
    if (listeners_.rewarded) listeners_.rewarded();
  }
  if (listeners_.closed) listeners_.closed();
}

}  // namespace lw::services
