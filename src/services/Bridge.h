// The one facade over the outside services for gameplay and the screens:
// rewarded videos, the level analytics events, the store and maker links and
// the cross-promotion panel. Results that come from a service are put on one
// of the bridge's queues and run in its next update.
#pragma once

#include <string>

#include "common/Callback.h"
#include "common/MainThreadQueue.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class Bridge : public Component {
 public:
  static Bridge* instance;
  static constexpr const char* kAppId = "com.brannox.lumiwen";
  MainThreadQueue ExecuteOnMainThread;   // grants of rewarded videos
  MainThreadQueue QueueAnalyticsEvent;   // actions that send an analytics event

  void OnCreate() override;
  void OnDestroy() override;
  void OnUpdate() override;

  // Runs the action on the main thread once the player has watched a rewarded
  // video to its reward: later, and maybe after a scene change (the bridge
  // survives it). No video, or one closed early, and it never runs. An action
  // that refers to a scene object holds a Ref and checks it, never a raw pointer.
  void ShowReward(Callback<> action);
  void SendEventLoadLevel(int level);
  void SendEventCompleteLevel(int level);
  void SendEventFailLevel(int level);
  void SendEventWatchHintLevel(int level);
  static std::string LevelText(int level);  // two digits below 10

  // Links, opened in the system browser or store app (http and https only);
  // the addresses come from the service settings. A missing one is an info line.
  void OpenRate();
  void OpenInstagram();
  void Facebook();
  void Youtube();
  void Twitter();
  void MoreGame();
  // The store page of this app, "" when no store is set.
  static std::string StorePageUrl();

  // Fits `container` to the screen (see CrossAdsScale) and shows the
  // cross-promotion panel there, revealing a video after `delayShow` seconds.
  void ShowCrossAds(GameObject* container, float delayShow);
  void HideCrossAds();
  // The scale for a container: from the reference resolution (w, h) of the
  // nearest canvas scaler at or above it that scales with the screen size,
  // w / 1280 for a landscape reference, else w / 720; 1 without one.
  static float CrossAdsScale(const GameObject* container);

 private:
  static void OpenLink(const std::string& url, const char* what);
};

}  // namespace lw
