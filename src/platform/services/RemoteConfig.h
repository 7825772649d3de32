// Remote configuration: text values by key, fetched over HTTP(S) and made
// active only when asked (fetch and activation are separate steps, so a value
// never changes under the game in the middle of a run unless it asks).
//
// Values: the active value of a key, else its default. The active values (and
// the fetched ones not yet activated) are kept in the key-value store, so an
// offline start has what the last run activated.
//
// Wire format (docs/services.md): GET <url> answers 200 with a JSON object of
// text values, {"ad_inhouse": "..."}. A 429 answer with Retry-After throttles
// fetching until then; the client also throttles itself to `maxFetchesPerHour`.
//
// The callback of a request to the server runs on the worker thread that
// finished it; every other callback (defaults, activation, a throttled, cached
// or address-less fetch) runs at once on the caller's thread, so a run without
// a server is the same every time. Callers move results to their main-thread
// queue either way.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Http.h"

namespace lw {
class KeyValueStore;
}

namespace lw::services {

// How an asynchronous operation ended.
struct TaskResult {
  enum class State { Completed, Failed, Canceled };
  State state = State::Completed;
  std::string error;  // Failed: what went wrong
  // Failed with an error of the service's own kind: the name of its code
  // (e.g. "Unavailable"); empty for any other error.
  std::string errorCode;
  static TaskResult Done() { return {}; }
  static TaskResult Fail(std::string why) { return {State::Failed, std::move(why)}; }
};
using TaskCallback = std::function<void(const TaskResult&)>;

enum class LastFetchStatus { NoFetchYet, Success, Failure, Pending };
enum class FetchFailureReason { None, Error, Throttled };

struct FetchInfo {
  LastFetchStatus status = LastFetchStatus::NoFetchYet;
  FetchFailureReason reason = FetchFailureReason::None;
  std::chrono::system_clock::time_point fetchTime{};
  std::chrono::system_clock::time_point throttledEnd{};
};

// What the game asks of any remote configuration service.
class RemoteConfigService {
 public:
  virtual ~RemoteConfigService() = default;
  virtual void SetDefaults(std::map<std::string, std::string> defaults, TaskCallback done) = 0;
  // Asks the server unless the last successful fetch is younger than `cacheExpiration`.
  virtual void Fetch(std::chrono::seconds cacheExpiration, TaskCallback done) = 0;
  // Makes the fetched values active; `done` gets whether anything changed.
  virtual void Activate(std::function<void(bool changed)> done) = 0;
  // Every key with a default or an active value, sorted.
  virtual std::vector<std::string> Keys() const = 0;
  // The active value, else the default; nullopt when the key has neither.
  virtual std::optional<std::string> GetValue(const std::string& key) const = 0;
  virtual FetchInfo Info() const = 0;
};

struct RemoteConfigOptions {
  std::string url;  // empty: every fetch fails ("no remote configuration address is set")
  int maxFetchesPerHour = 5;
  net::HttpLimits limits;
  // Settable for tests.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

class HttpRemoteConfig : public RemoteConfigService {
 public:
  // `store` keeps the fetched and active values ("RemoteConfigFetched", "RemoteConfigActive").
  HttpRemoteConfig(RemoteConfigOptions options, KeyValueStore& store);
  ~HttpRemoteConfig() override;

  void SetDefaults(std::map<std::string, std::string> defaults, TaskCallback done) override;
  void Fetch(std::chrono::seconds cacheExpiration, TaskCallback done) override;
  void Activate(std::function<void(bool changed)> done) override;
  std::vector<std::string> Keys() const override;
  std::optional<std::string> GetValue(const std::string& key) const override;
  FetchInfo Info() const override;

  // Blocks until no operation is under way (tests, shutdown).
  void WaitIdle();

  // Parses a configuration body: an object of texts. Empty string or the error.
  static std::string Parse(const std::string& body, std::map<std::string, std::string>& out);

 private:
  void FinishFetch(const net::HttpResponse& r, const TaskCallback& done);

  RemoteConfigOptions options_;
  KeyValueStore& store_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> defaults_, fetched_, active_;
  bool hasFetched_ = false;
  FetchInfo info_;
  std::vector<std::chrono::system_clock::time_point> recentFetches_;
  std::unique_ptr<net::HttpWorker> worker_;
};

}  // namespace lw::services
