// The outside services of one run of the game, owned by the program (or a
// test) and installed for the game's service components to reach:
// - analytics: validated events queued in analytics.db in the data folder and
//   delivered by a thread of their own, to the settings' endpoint or to
//   analytics.jsonl (AnalyticsDelivery); Analytics::LogEvent reaches it;
// - remote configuration over HTTP(S) from the settings' address, its values
//   kept in the game's key-value store (HttpRemoteConfig);
// - push messaging: none on this platform (UnavailableMessaging);
// - rewarded video: the house provider on the cached promotion clips
//   (HouseAds), whose clip list the cross-promotion feature supplies;
// - downloads of promotion videos into the cache folder, each on a thread of
//   its own, never on the game's thread.
//
// Without a data folder (tests, the level verifier) nothing is written:
// events stay in memory, no configuration address is set and nothing is
// downloaded. Parts can be replaced (tests put stand-ins in).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/Download.h"
#include "platform/services/Ads.h"
#include "platform/services/AnalyticsDelivery.h"
#include "platform/services/AnalyticsQueue.h"
#include "platform/services/HouseAds.h"
#include "platform/services/Messaging.h"
#include "platform/services/RemoteConfig.h"
#include "platform/services/ServiceSettings.h"

namespace lw {
class KeyValueStore;
}

namespace lw::services {

struct RuntimeOptions {
  std::string dataDir;       // "" : nothing on disk (see above)
  ServiceSettings settings;  // usually LoadSettings(dataDir)
  bool deliverAnalytics = true;
  std::chrono::milliseconds analyticsFirstRetry{1000};
  net::HttpLimits configLimits;
  net::HttpLimits videoLimits = VideoLimits();
  int adWidth = 540, adHeight = 960;  // the house ads' picture size

  static net::HttpLimits VideoLimits();
  // Reads <dataDir>/services.json (an error line for each bad key; those stay off).
  static ServiceSettings LoadSettings(const std::string& dataDir);
};

// One download under way or finished. `done` turns true on the download's
// thread after `result` is set; read `result` only after that.
struct DownloadJob {
  std::string url;
  std::string path;
  std::atomic<bool> done{false};
  net::DownloadResult result;
};

class ServiceRuntime {
 public:
  ServiceRuntime(RuntimeOptions options, KeyValueStore& store);
  // Stops delivery (a request under way ends within its limits), cancels the
  // downloads and waits for their threads.
  ~ServiceRuntime();
  ServiceRuntime(const ServiceRuntime&) = delete;
  ServiceRuntime& operator=(const ServiceRuntime&) = delete;

  // The runtime the game's components use (nullptr when none is installed).
  // Installing also routes Analytics::LogEvent to it; Install(nullptr) undoes that.
  static void Install(ServiceRuntime* runtime);
  static ServiceRuntime* Current();

  const RuntimeOptions& options() const { return options_; }
  const ServiceSettings& settings() const { return options_.settings; }
  // Where the promotion videos are cached; "" when nothing may be written.
  const std::string& cacheDir() const { return options_.dataDir; }

  // Validates and queues an event, then wakes the delivery. False (with an
  // error line) when the event was refused.
  bool LogEvent(const std::string& name, const nlohmann::json& params);
  AnalyticsQueue& analyticsQueue() { return queue_; }
  AnalyticsDelivery* analyticsDelivery() { return delivery_.get(); }

  RemoteConfigService& remoteConfig() { return *config_; }
  MessagingService& messaging() { return *messaging_; }
  RewardedVideoProvider& rewardedVideo() { return *ads_; }
  // The house provider when it is the one in use (it has a picture to show).
  HouseAds* houseAds() { return dynamic_cast<HouseAds*>(ads_.get()); }
  // The cached clips the house provider may show, asked for at each show.
  void SetPromotionClips(HouseAds::ClipSource clips);

  // Starts a download of `url` to `path` on a thread of its own (crash-safe,
  // under the video limits). Poll `done` from the game's thread.
  std::shared_ptr<DownloadJob> StartDownload(const std::string& url, const std::string& path);
  // Downloads not yet finished.
  size_t downloadsRunning() const;

  // Whether the device has a network connection (net::HasNetworkConnection
  // unless a test replaces the check).
  bool HasNetwork() const { return networkCheck_ ? networkCheck_() : false; }
  void SetNetworkCheck(std::function<bool()> check) { networkCheck_ = std::move(check); }

  void SetRemoteConfig(std::unique_ptr<RemoteConfigService> config) { config_ = std::move(config); }
  void SetMessaging(std::unique_ptr<MessagingService> messaging) { messaging_ = std::move(messaging); }
  void SetRewardedVideo(std::unique_ptr<RewardedVideoProvider> ads) { ads_ = std::move(ads); }

 private:
  std::vector<std::string> PromotionClips();

  RuntimeOptions options_;
  AnalyticsQueue queue_;
  std::unique_ptr<AnalyticsDelivery> delivery_;
  std::unique_ptr<RemoteConfigService> config_;
  std::unique_ptr<MessagingService> messaging_;
  std::unique_ptr<RewardedVideoProvider> ads_;

  std::function<bool()> networkCheck_ = net::HasNetworkConnection;
  std::mutex clipsMutex_;
  HouseAds::ClipSource clips_;

  mutable std::mutex downloadsMutex_;
  std::atomic<bool> cancelDownloads_{false};
  std::vector<std::shared_ptr<DownloadJob>> jobs_;
  std::vector<std::thread> downloadThreads_;
};

}  // namespace lw::services
