/*
 * Shows rewarded videos through the runtime's provider and pays out by invoking the event given to
 * ShowAd. Both the request and the reward pass through ExecuteOnMainThread, so the code here
 * touches onSuccessEvent only while OnUpdate drains the queue. The first instance takes the slot
 * in OnCreate and subscribes at its first frame.
 */
#include "services/ShowAds.h"

#include "platform/core/Analytics.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Runtime.h"
#include "services/ServiceObject.h"

namespace lw {

ShowAds* ShowAds::mInstance = nullptr;

ShowAds* ShowAds::Instance() {
  if (!mInstance) mInstance = FindInLoadedScenes<ShowAds>();
  return mInstance;
}

void ShowAds::OnCreate() {
  ExecuteOnMainThread->DrainedBy(this);
  if (!BecomeTheOne(mInstance, this)) return;
  // This platform has no social SDK to tell about the app's activation.
}

services::RewardedVideoProvider* ShowAds::Provider() const {
  auto* runtime = services::ServiceRuntime::Current();
  return runtime ? &runtime->rewardedVideo() : nullptr;
}

void ShowAds::OnFirstFrame() {
  // A duplicate lives until the end of the frame, so it must not replace the first instance's
  // listeners.
  if (mInstance != this) return;
  auto* provider = Provider();
  if (!provider) {
    Log::Error("ShowAds: no services runtime; rewarded videos cannot be shown in this run");
    return;
  }
  // The provider may call from any thread and may outlive this component: the
  // listeners hold the queue, never the component.
  std::weak_ptr<MainThreadQueue> queue = ExecuteOnMainThread;
  // Copied so that the impression listener can run on any thread without the component.
  const std::string platform = provider->platformName();
  services::RewardedVideoProvider::Listeners l;
  l.rewarded = [queue, this] {
    if (auto q = queue.lock()) q->Enqueue([this] {
        if (onSuccessEvent) onSuccessEvent->Invoke();
      });
  };
  // Functions that do nothing, because calling an empty std::function throws.
  l.opened = l.closed = l.started = l.ended = l.clicked = [] {};
  l.availabilityChanged = [](bool) {};
  l.showFailed = [](const std::string&) {};
  l.impression = [platform](const services::AdImpression& imp) {
    nlohmann::json params;
    if (ImpressionParams(imp, platform, params)) Analytics::LogEvent("ad_impression", params);
  };
  provider->SetListeners(std::move(l));
  subscribed_ = true;
}

void ShowAds::OnDestroy() {
  if (mInstance == this) mInstance = nullptr;
  // Only the instance that subscribed clears the listeners.
  if (subscribed_) {
    if (auto* provider = Provider()) provider->SetListeners({});
  }
}

void ShowAds::OnUpdate() { ExecuteOnMainThread->DrainThenSleep(*this); }

void ShowAds::ShowAd(std::shared_ptr<BindableEvent> event) {
  ExecuteOnMainThread->Enqueue([this, event] {
    // Stored before the video is requested, so the reward finds its event. A later ShowAd replaces
    // it.
    onSuccessEvent = event;
    if (auto* provider = Provider()) provider->ShowRewardedVideo();
  });
}

void ShowAds::OnApplicationPause(bool paused) {
  if (auto* provider = Provider()) provider->SetPaused(paused);
}

bool ShowAds::ImpressionParams(const services::AdImpression& imp, const std::string& platform, nlohmann::json& out) {
  // Tests whether a revenue is present, not its size: a revenue of 0 is still reported. On false,
  // `out` is left untouched.
  if (!imp.revenue) return false;
  out = {{"ad_platform", platform}, {"ad_source", imp.adNetwork}, {"ad_unit_name", imp.adUnit},
         {"ad_format", imp.instanceName}, {"value", *imp.revenue}, {"currency", "USD"}};
  return true;
}

LW_REGISTER_COMPONENT(ShowAds, Component)

}  // namespace lw
