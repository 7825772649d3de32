/*
 * Runs the HTTP remote configuration client against a loopback server, with an in-memory store and
 * a clock the test moves by hand. Fetched values pass through two stages: a fetch brings them in,
 * and an activation makes them readable and keeps them in the store for the next client. The
 * helpers turn the callback calls into blocking ones, so each check sees a finished fetch or
 * activation.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"
#include "platform/services/RemoteConfig.h"
#include "support/LoopbackServer.h"

namespace lw::services {
namespace {

using test::LoopbackServer;
using namespace std::chrono_literals;

// Runs one fetch to its end and gives its result.
TaskResult FetchNow(HttpRemoteConfig& rc, std::chrono::seconds expiry = 0s) {
  // The callback refers to this local promise, which is sound because get() does not return before
  // the callback has set it. A fetch that never called back would hang the test here, and a second
  // call would make set_value throw.
  std::promise<TaskResult> p;
  rc.Fetch(expiry, [&](const TaskResult& r) { p.set_value(r); });
  return p.get_future().get();
}
bool ActivateNow(HttpRemoteConfig& rc) {
  std::promise<bool> p;
  rc.Activate([&](bool changed) { p.set_value(changed); });
  return p.get_future().get();
}

class RemoteConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetEchoToStderr(false); }
  void TearDown() override { Log::SetEchoToStderr(true); }
  RemoteConfigOptions Options(const std::string& path) {
    RemoteConfigOptions o;
    o.url = server.Url(path);
    o.limits.totalTimeoutMs = 2000;
    // The client reads the fixture's clock through `this`, so `clock += 60s` in a test moves time
    // for clients that already exist.
    o.now = [this] { return clock; };
    return o;
  }
  LoopbackServer server;
  KeyValueStore store;  // in memory
  std::chrono::system_clock::time_point clock = std::chrono::system_clock::time_point(1000000s);
};

TEST_F(RemoteConfigTest, FetchedValuesWaitForActivationAndOutliveTheRun) {
  server.Respond("/config", 200, R"({"ad_inhouse":"1-http://h/v.mp4-http://h/g-Game","other":"x"})");
  {
    HttpRemoteConfig rc(Options("/config"), store);
    rc.SetDefaults({{"ad_inhouse", ""}}, nullptr);
    EXPECT_EQ(rc.Info().status, LastFetchStatus::NoFetchYet);
    EXPECT_EQ(FetchNow(rc).state, TaskResult::State::Completed);
    EXPECT_EQ(rc.Info().status, LastFetchStatus::Success);
    EXPECT_EQ(rc.GetValue("ad_inhouse"), "") << "not active before activation";
    EXPECT_TRUE(ActivateNow(rc));
    EXPECT_EQ(rc.GetValue("ad_inhouse"), "1-http://h/v.mp4-http://h/g-Game");
    EXPECT_EQ(rc.Keys(), (std::vector<std::string>{"ad_inhouse", "other"}));
    // The fetched values are active by now, so a second activation without a new fetch reports no
    // change.
    EXPECT_FALSE(ActivateNow(rc)) << "nothing new to activate";
  }
  // The next start is offline: the active values come from the store.
  RemoteConfigOptions offline = Options("/config");
  // Nothing is expected to listen on this port, so the connection fails. The first client is
  // already gone; only the shared store can supply "other".
  offline.url = "http://127.0.0.1:1/config";
  HttpRemoteConfig rc(offline, store);
  EXPECT_EQ(rc.GetValue("other"), "x");
  EXPECT_EQ(FetchNow(rc).state, TaskResult::State::Failed);
  EXPECT_EQ(rc.Info().reason, FetchFailureReason::Error);
  EXPECT_EQ(rc.GetValue("other"), "x") << "a failed fetch keeps what is active";
}

TEST_F(RemoteConfigTest, BadBodiesFailTheFetchAndChangeNothing) {
  // In turn: no JSON at all, JSON that is not an object, a number and a null where a string
  // belongs, and an empty key. One bad entry fails the whole body.
  for (const char* body : {"not json", "[1,2]", R"({"ad_inhouse": 5})", R"({"ad_inhouse": null})", R"({"": "x"})"}) {
    SCOPED_TRACE(body);
    server.Respond("/bad", 200, body);
    HttpRemoteConfig rc(Options("/bad"), store);
    const TaskResult r = FetchNow(rc);
    EXPECT_EQ(r.state, TaskResult::State::Failed);
    EXPECT_EQ(rc.Info().status, LastFetchStatus::Failure);
    EXPECT_EQ(rc.Info().reason, FetchFailureReason::Error);
    EXPECT_FALSE(ActivateNow(rc));
    // No defaults were set here, so an unknown key gives no value at all, unlike the empty string
    // that a default of "" gives.
    EXPECT_FALSE(rc.GetValue("ad_inhouse").has_value());
  }
  for (const char* path : {"/404", "/500"}) {
    server.Respond("/404", 404, "");
    server.Respond("/500", 500, "");
    HttpRemoteConfig rc(Options(path), store);
    EXPECT_EQ(FetchNow(rc).state, TaskResult::State::Failed);
  }
  // Without a url the fetch still calls back, with an error that names the cause.
  RemoteConfigOptions none;
  HttpRemoteConfig rc(none, store);
  const TaskResult r = FetchNow(rc);
  EXPECT_NE(r.error.find("no remote configuration address"), std::string::npos);
}

TEST_F(RemoteConfigTest, ThrottlingByTheServerAndByTheClient) {
  server.Respond("/busy", 429, "", "Retry-After: 120\r\n");
  HttpRemoteConfig rc(Options("/busy"), store);
  EXPECT_EQ(FetchNow(rc).state, TaskResult::State::Failed);
  FetchInfo info = rc.Info();
  EXPECT_EQ(info.reason, FetchFailureReason::Throttled);
  // The end is counted from the injected clock: Retry-After 120 gives clock + 120s. The check at
  // +60s falls inside that window, so the hit count stays at 1.
  EXPECT_EQ(info.throttledEnd, clock + 120s);
  // Until then no request leaves the client.
  clock += 60s;
  EXPECT_EQ(FetchNow(rc).state, TaskResult::State::Failed);
  EXPECT_EQ(server.hits("/busy"), 1);

  server.Respond("/ok", 200, "{}");
  RemoteConfigOptions o = Options("/ok");
  o.maxFetchesPerHour = 3;
  // This client shares the store with the throttled one, yet its fetches go through: the server's
  // throttling is not carried over by the store.
  HttpRemoteConfig limited(o, store);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FetchNow(limited).state, TaskResult::State::Completed);
  EXPECT_EQ(FetchNow(limited).state, TaskResult::State::Failed);
  EXPECT_EQ(limited.Info().reason, FetchFailureReason::Throttled);
  EXPECT_EQ(server.hits("/ok"), 3);
  // All three counted fetches were made at the same clock time, so one hour later they no longer
  // count against the limit of three.
  clock += 1h;
  EXPECT_EQ(FetchNow(limited).state, TaskResult::State::Completed);
}

TEST_F(RemoteConfigTest, ACacheExpiryServesTheLastFetchWithoutAsking) {
  server.Respond("/ok", 200, R"({"k":"v"})");
  HttpRemoteConfig rc(Options("/ok"), store);
  EXPECT_EQ(FetchNow(rc).state, TaskResult::State::Completed);
  clock += 10s;
  // The last fetch is 10 seconds old, below the 60 allowed, so it completes with no request and
  // the hit count stays at 1.
  EXPECT_EQ(FetchNow(rc, 60s).state, TaskResult::State::Completed);
  EXPECT_EQ(server.hits("/ok"), 1);
  EXPECT_EQ(FetchNow(rc, 0s).state, TaskResult::State::Completed);
  EXPECT_EQ(server.hits("/ok"), 2) << "an expiry of zero always asks the server";
}

}  // namespace
}  // namespace lw::services
