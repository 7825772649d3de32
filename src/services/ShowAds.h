// The ad controller: the game's only contact with the rewarded-video provider
// (platform/services/Ads.h). It shows a video when the bridge asks, relays the
// provider's reward back to the main thread, passes the app's pause and
// resume on, and reports every impression as the analytics event
// "ad_impression".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Callback.h"
#include "common/MainThreadQueue.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

namespace services {
class RewardedVideoProvider;
struct AdImpression;
}  // namespace services

// An event with listeners, handed to ShowAd and invoked when the video earned
// its reward. Main thread.
class BindableEvent {
 public:
  void AddListener(Callback<> listener) { listeners_.push_back(std::move(listener)); }
  void Invoke() const {
    const auto copy = listeners_;
    for (const auto& l : copy) l();
  }

 private:
  std::vector<Callback<>> listeners_;
};

class ShowAds : public Component {
 public:
  static ShowAds* mInstance;
  // mInstance, else the first ShowAds of the loaded scenes (remembered); nullptr when none.
  static ShowAds* Instance();

  // Filled from any thread (the provider's notifications), drained in OnUpdate.
  std::shared_ptr<MainThreadQueue> ExecuteOnMainThread = std::make_shared<MainThreadQueue>();
  // The event of the most recent ShowAd; stays until the next one replaces it.
  std::shared_ptr<BindableEvent> onSuccessEvent;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnUpdate() override;
  void OnDestroy() override;

  // Any thread: queues "remember the event, show a rewarded video".
  void ShowAd(std::shared_ptr<BindableEvent> event);
  // The app went to the background (true) or came back; passed to the provider.
  void OnApplicationPause(bool paused);

  // The "ad_impression" parameters of an impression; nothing when it has no revenue.
  static bool ImpressionParams(const services::AdImpression& impression, const std::string& platform,
                               nlohmann::json& out);

 private:
  services::RewardedVideoProvider* Provider() const;
  bool subscribed_ = false;
};

}  // namespace lw
