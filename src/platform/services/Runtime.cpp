/*
 * Builds the services from one set of options and ties them together: analytics queue and
 * delivery, remote configuration, messaging, house ads and downloads. Install makes a runtime the
 * current one and routes Analytics events into its LogEvent, which queues them and wakes the
 * delivery. Promotion clips reach the ads through PromotionClips, and each download runs on a
 * thread of its own that the destructor joins.
 */
#include "platform/services/Runtime.h"

#include <chrono>
#include <filesystem>

#include "platform/core/Analytics.h"
#include "platform/core/Log.h"

namespace lw::services {
namespace {
std::atomic<ServiceRuntime*> gCurrent{nullptr};
// 16 << 20 is 16,777,216 bytes, or 16 MiB.
constexpr std::int64_t kVideoCapBytes = 16 << 20;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

net::HttpLimits RuntimeOptions::VideoLimits() {
  net::HttpLimits l;
  l.maxBodyBytes = kVideoCapBytes;
  l.totalTimeoutMs = 120000;
  return l;
}

ServiceSettings RuntimeOptions::LoadSettings(const std::string& dataDir) {
  ServiceSettings s;
  if (!dataDir.empty()) ServiceSettings::Load((std::filesystem::path(dataDir) / "services.json").string(), s);
  return s;
}

// `store` is handed on by reference to the remote configuration, so it must outlive the runtime.
ServiceRuntime::ServiceRuntime(RuntimeOptions options, KeyValueStore& store) : options_(std::move(options)) {
  namespace fs = std::filesystem;
  if (options_.dataDir.empty()) {
    queue_.OpenInMemory();
  } else {
    queue_.Open((fs::path(options_.dataDir) / "analytics.db").string());
  }
  // Without a data folder there is no place for the local file, so no delivery is made and events
  // stay in the memory queue.
  if (options_.deliverAnalytics && !options_.dataDir.empty()) {
    AnalyticsDeliveryOptions d;
    d.endpoint = options_.settings.analyticsEndpoint;
    d.localFile = (fs::path(options_.dataDir) / "analytics.jsonl").string();
    d.firstRetry = options_.analyticsFirstRetry;
    delivery_ = std::make_unique<AnalyticsDelivery>(queue_, d);
    Log::Info(d.endpoint.empty() ? "analytics: no endpoint is set; events go to " + d.localFile
                                 : "analytics: events go to " + d.endpoint);
  }
  RemoteConfigOptions rc;
  rc.url = options_.settings.remoteConfigUrl;
  rc.limits = options_.configLimits;
  config_ = std::make_unique<HttpRemoteConfig>(rc, store);
  messaging_ = std::make_unique<UnavailableMessaging>();
  // The clips are looked up at each call, so a source set later by SetPromotionClips is still
  // found.
  ads_ = std::make_unique<HouseAds>([this] { return PromotionClips(); }, options_.adWidth, options_.adHeight);
}

ServiceRuntime::~ServiceRuntime() {
  // The sink holds a bare pointer to this runtime and must be gone before the members are.
  if (Current() == this) Install(nullptr);
  // Set before the joins, which would otherwise wait for running downloads to finish by
  // themselves.
  cancelDownloads_ = true;
  for (auto& t : downloadThreads_) t.join();
  // The providers may post to worker threads that call back into them: they go first.
  ads_.reset();
  config_.reset();
  delivery_.reset();
}

void ServiceRuntime::Install(ServiceRuntime* runtime) {
  gCurrent = runtime;
  if (runtime) {
    Analytics::SetSink([runtime](const std::string& name, const nlohmann::json& params) {
      runtime->LogEvent(name, params);
    });
  } else {
    Analytics::SetSink(nullptr);
  }
}

ServiceRuntime* ServiceRuntime::Current() { return gCurrent; }

bool ServiceRuntime::LogEvent(const std::string& name, const nlohmann::json& params) {
  if (!queue_.Add(name, params, NowMs())) return false;
  if (delivery_) delivery_->Wake();
  return true;
}

void ServiceRuntime::SetPromotionClips(HouseAds::ClipSource clips) {
  std::lock_guard lock(clipsMutex_);
  clips_ = std::move(clips);
}

std::vector<std::string> ServiceRuntime::PromotionClips() {
  HouseAds::ClipSource clips;
  {
    std::lock_guard lock(clipsMutex_);
    // Copied so that the source runs without the lock and may itself call SetPromotionClips.
    clips = clips_;
  }
  return clips ? clips() : std::vector<std::string>{};
}

std::shared_ptr<DownloadJob> ServiceRuntime::StartDownload(const std::string& url, const std::string& path) {
  auto job = std::make_shared<DownloadJob>();
  job->url = url;
  job->path = path;
  std::lock_guard lock(downloadsMutex_);
  jobs_.push_back(job);
  const net::HttpLimits limits = options_.videoLimits;
  // The thread shares ownership of the job, so the caller may drop its copy early. `result` is
  // written before `done`: read it only once `done` is true.
  downloadThreads_.emplace_back([job, limits, this] {
    job->result = net::DownloadToFile(job->url, job->path, limits, 1, &cancelDownloads_);
    job->done = true;
  });
  return job;
}

size_t ServiceRuntime::downloadsRunning() const {
  std::lock_guard lock(downloadsMutex_);
  size_t n = 0;
  // Finished jobs stay in jobs_, so they are told apart by `done`.
  for (auto& j : jobs_) n += j->done ? 0 : 1;
  return n;
}

}  // namespace lw::services
