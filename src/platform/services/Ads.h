// Rewarded video as the game reaches it: what an ads-mediation client offers
// (show a video, say when it earned its reward, report impressions, take the
// pause flag). Notifications may come on any thread; the game's ad controller
// moves them to its main-thread queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lw::services {

struct AdImpression {
  std::string adNetwork;     // "ad_source"
  std::string adUnit;        // "ad_unit_name"
  std::string instanceName;  // "ad_format"
  std::optional<double> revenue;
};

class RewardedVideoProvider {
 public:
  struct Listeners {
    std::function<void()> rewarded;  // the video earned its reward
    std::function<void()> opened, closed, started, ended, clicked;
    std::function<void(bool available)> availabilityChanged;
    std::function<void(const std::string& why)> showFailed;
    std::function<void(const AdImpression&)> impression;
  };

  virtual ~RewardedVideoProvider() = default;
  // The name the impressions give as their platform ("ad_platform").
  virtual std::string platformName() const = 0;
  virtual void SetListeners(Listeners listeners) = 0;
  // Shows a rewarded video now if one can be had; else reports showFailed.
  virtual void ShowRewardedVideo() = 0;
  virtual bool IsAvailable() const = 0;
  // The app went to the background (true) or came back.
  virtual void SetPaused(bool paused) = 0;
};

}  // namespace lw::services
