/*
 * Keeps three maps of text values: defaults, fetched and active. Fetch fills the fetched map from
 * the server, Activate copies it over the active one, and GetValue and Keys look only at active
 * values and defaults. Fetched and active maps are written to the store as JSON and read back by
 * the constructor through the same Parse that checks server answers. One mutex guards the maps and
 * the fetch state, since FinishFetch may run on a worker thread.
 */
#include "platform/services/RemoteConfig.h"

#include <nlohmann/json.hpp>

#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"

namespace lw::services {
namespace {

// Store keys: under a changed name, the values saved by earlier runs would no longer be found.
constexpr const char* kFetchedKey = "RemoteConfigFetched";
constexpr const char* kActiveKey = "RemoteConfigActive";
constexpr size_t kMaxKeys = 256;
constexpr size_t kMaxKeyLength = 256;

std::map<std::string, std::string> LoadMap(const KeyValueStore& store, const char* key) {
  std::map<std::string, std::string> out;
  const std::string text = store.GetString(key);
  if (text.empty()) return out;
  if (auto error = HttpRemoteConfig::Parse(text, out); !error.empty()) {
    Log::Error(std::string("remote configuration: stored ") + key + " is unreadable (" + error + "); ignored");
    out.clear();
  }
  return out;
}

std::string Dump(const std::map<std::string, std::string>& m) { return nlohmann::json(m).dump(); }

}  // namespace

// All or nothing: values are gathered aside and moved to `out` only when the whole body passes, so
// one bad entry leaves `out` as it was. 256 keys pass, 257 do not.
std::string HttpRemoteConfig::Parse(const std::string& body, std::map<std::string, std::string>& out) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return "not JSON";
  if (!j.is_object()) return "not a JSON object";
  if (j.size() > kMaxKeys) return "more than " + std::to_string(kMaxKeys) + " keys";
  std::map<std::string, std::string> values;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key().empty() || it.key().size() > kMaxKeyLength) return "a key is empty or too long";
    if (!it.value().is_string()) return "the value of \"" + it.key() + "\" is not a text";
    values[it.key()] = it.value().get<std::string>();
  }
  out = std::move(values);
  return {};
}

HttpRemoteConfig::HttpRemoteConfig(RemoteConfigOptions options, KeyValueStore& store)
    : options_(std::move(options)), store_(store), worker_(std::make_unique<net::HttpWorker>()) {
  active_ = LoadMap(store_, kActiveKey);
  fetched_ = LoadMap(store_, kFetchedKey);
  // Asks for the key rather than for a non-empty map, because a stored "{}" is a fetched
  // configuration too.
  hasFetched_ = store_.HasKey(kFetchedKey);
}

// Request callbacks capture `this` and use the mutex and the maps, so the worker goes first.
HttpRemoteConfig::~HttpRemoteConfig() { worker_.reset(); }

void HttpRemoteConfig::WaitIdle() { worker_->WaitIdle(); }

void HttpRemoteConfig::SetDefaults(std::map<std::string, std::string> defaults, TaskCallback done) {
  {
    std::lock_guard lock(mutex_);
    defaults_ = std::move(defaults);
  }
  if (done) done(TaskResult::Done());
}

void HttpRemoteConfig::Fetch(std::chrono::seconds cacheExpiration, TaskCallback done) {
  // Everything but a real request is settled here, on the caller's thread, so
  // a run without a server is the same every time.
  const auto now = options_.now();
  {
    std::lock_guard lock(mutex_);
    // info_ is not stored, so the first fetch of a run is not answered from here. An expiration of
    // zero skips this check.
    if (cacheExpiration.count() > 0 && info_.status == LastFetchStatus::Success &&
        now - info_.fetchTime < cacheExpiration) {
      if (done) done(TaskResult::Done());
      return;
    }
    // A sliding hour, oldest first. With a limit of 5 and fetches at 10:00, 10:05, 10:10, 10:15
    // and 10:20, a call at 10:30 is refused and throttledEnd becomes 11:00; at 11:00 the first
    // entry drops out and a fetch passes again.
    std::erase_if(recentFetches_, [&](auto t) { return now - t >= std::chrono::hours(1); });
    const bool selfThrottled = static_cast<int>(recentFetches_.size()) >= options_.maxFetchesPerHour;
    if (selfThrottled || now < info_.throttledEnd) {
      if (selfThrottled) info_.throttledEnd = std::max(info_.throttledEnd, recentFetches_.front() + std::chrono::hours(1));
      info_.status = LastFetchStatus::Failure;
      info_.reason = FetchFailureReason::Throttled;
    } else {
      recentFetches_.push_back(now);
      info_.status = LastFetchStatus::Pending;
      info_.reason = FetchFailureReason::None;
    }
  }
  // Info() takes the mutex, which is not recursive, so it can be asked only after the block above
  // has released it.
  if (Info().reason == FetchFailureReason::Throttled) {
    if (done) done(TaskResult::Fail("fetching is throttled"));
    return;
  }
  if (options_.url.empty()) {
    // Goes through FinishFetch like a failed request, so the status does not stay Pending.
    net::HttpResponse r;
    r.error = "no remote configuration address is set";
    FinishFetch(r, done);
    return;
  }
  net::HttpRequest req;
  req.url = options_.url;
  req.limits = options_.limits;
  worker_->Submit(req, [this, done](net::HttpResponse r) { FinishFetch(r, done); });
}

void HttpRemoteConfig::FinishFetch(const net::HttpResponse& r, const TaskCallback& done) {
  TaskResult result;
  {
    std::lock_guard lock(mutex_);
    const auto now = options_.now();
    info_.fetchTime = now;
    std::map<std::string, std::string> values;
    std::string error;
    if (r.status == 429) {
      long seconds = 3600;
      if (auto it = r.headers.find("retry-after"); it != r.headers.end()) {
        char* end = nullptr;
        // The whole text must be a number from 1 to 604800 (seven days): "120" throttles for two
        // minutes, while "0", "120s" or a date falls back to the hour.
        const long v = std::strtol(it->second.c_str(), &end, 10);
        if (end && *end == '\0' && v > 0 && v <= 7 * 24 * 3600) seconds = v;
      }
      info_.throttledEnd = now + std::chrono::seconds(seconds);
      info_.status = LastFetchStatus::Failure;
      info_.reason = FetchFailureReason::Throttled;
      result = TaskResult::Fail("the server throttled fetching");
    } else if (!r.ok) {
      error = r.error;
    } else if (error = Parse(r.body, values); error.empty()) {
      // Only the fetched map changes; the game sees the new values after Activate. A failed fetch
      // keeps the earlier map.
      fetched_ = std::move(values);
      hasFetched_ = true;
      info_.status = LastFetchStatus::Success;
      info_.reason = FetchFailureReason::None;
      store_.SetString(kFetchedKey, Dump(fetched_));
    }
    // The 429 branch leaves `error` empty, so its Throttled reason is not overwritten here.
    if (!error.empty()) {
      info_.status = LastFetchStatus::Failure;
      info_.reason = FetchFailureReason::Error;
      result = TaskResult::Fail(error);
    }
  }
  // No address is a setting, not a fault: the stored values serve.
  if (result.state == TaskResult::State::Failed && options_.url.empty())
    Log::Info("remote configuration: " + result.error + "; the values of the last run stay");
  else if (result.state == TaskResult::State::Failed)
    Log::Error("remote configuration: fetch from " + options_.url + " failed: " + result.error);
  // Called with the mutex released, so `done` may go straight on to Activate or GetValue.
  if (done) done(result);
}

void HttpRemoteConfig::Activate(std::function<void(bool)> done) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // Before any fetch the fetched map is empty, and copying it would wipe the active values.
    if (hasFetched_) {
      changed = active_ != fetched_;
      active_ = fetched_;
      if (changed) store_.SetString(kActiveKey, Dump(active_));
    }
  }
  if (done) done(changed);
}

std::vector<std::string> HttpRemoteConfig::Keys() const {
  std::lock_guard lock(mutex_);
  // The map merges a key found in both sources and gives the sorted order. Values fetched but not
  // activated are left out.
  std::map<std::string, bool> all;
  for (const auto& kv : defaults_) all[kv.first] = true;
  for (const auto& kv : active_) all[kv.first] = true;
  std::vector<std::string> keys;
  for (const auto& kv : all) keys.push_back(kv.first);
  return keys;
}

std::optional<std::string> HttpRemoteConfig::GetValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = active_.find(key); it != active_.end()) return it->second;
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return std::nullopt;
}

FetchInfo HttpRemoteConfig::Info() const {
  std::lock_guard lock(mutex_);
  return info_;
}

}  // namespace lw::services
