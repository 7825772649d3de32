/*
 * Checks how ServiceControl turns fetch results, push messages and tokens into log lines, and how
 * a fetched configuration leads on to the cross-promotion. The first tests work with a scripted
 * configuration service or with no runtime at all, so each outcome can be set directly. The
 * ConfigPassTest cases run the real chain against a loopback server: fetch, activation in a later
 * update, the list and its downloads. Log lines and the shared store are the main evidence, so
 * tests that loop over cases clear or slice the captured lines between rounds.
 */
#include "services/ServiceControl.h"

#include <gtest/gtest.h>

#include "services/CrossAds.h"
#include "support/LoopbackServer.h"
#include "support/ServicesFixture.h"

namespace lw::testing {
namespace {

using services::FetchFailureReason;
using services::LastFetchStatus;
using services::TaskResult;
using test::LoopbackServer;

// A configuration service whose last-fetch record the test sets; it counts
// activations and serves fixed active values.
class ScriptedConfig : public services::RemoteConfigService {
 public:
  // The test writes this before it calls FetchComplete; Fetch below leaves it alone, so a task
  // result and a last-fetch record can be combined freely.
  services::FetchInfo info;
  std::map<std::string, std::string> active;
  int activations = 0;
  void SetDefaults(std::map<std::string, std::string> d, services::TaskCallback done) override {
    defaults = std::move(d);
    if (done) done(TaskResult::Done());
  }
  void Fetch(std::chrono::seconds, services::TaskCallback done) override {
    if (done) done(TaskResult::Fail("scripted"));
  }
  // The callback is dropped, so whatever waits for the end of an activation does not run; only the
  // request is counted.
  void Activate(std::function<void(bool)>) override { ++activations; }
  std::vector<std::string> Keys() const override {
    std::vector<std::string> k;
    for (auto& kv : active) k.push_back(kv.first);
    return k;
  }
  // A key that is present with an empty value gives an empty string, and only a missing key gives
  // nullopt.
  std::optional<std::string> GetValue(const std::string& key) const override {
    auto it = active.find(key);
    return it == active.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  services::FetchInfo Info() const override { return info; }
  std::map<std::string, std::string> defaults;
};

class ServiceControlTest : public ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    WriteLevel(7, PlainLevel(7));
  }
  // Gives the info lines logged since the caller noted infos.size(); `start` must not exceed the
  // present size.
  std::vector<std::string> InfosFrom(size_t start) const {
    return std::vector<std::string>(infos.begin() + static_cast<long>(start), infos.end());
  }
};

TEST_F(ServiceControlTest, FetchCompleteActsOnTheLastFetchStatus) {
  MakeRuntime();
  auto config = std::make_unique<ScriptedConfig>();
  // The runtime takes ownership in the next line; this pointer stays good as long as the runtime
  // keeps the service.
  ScriptedConfig* cfg = config.get();
  // Comes before Start so that the defaults set during startup land in the scripted service, where
  // the check below reads them.
  runtime->SetRemoteConfig(std::move(config));
  Start(7);
  Frames(3);
  EXPECT_EQ(cfg->defaults, (std::map<std::string, std::string>{{"ad_inhouse", ""}}));
  const auto throttledEnd = std::chrono::system_clock::from_time_t(2000000000);
  // The task's state picks the first line, the last-fetch status picks what follows, and the
  // reason matters only under Failure. Failed with Failure and None gives the error line alone.
  // Only Success asks for an activation. A trailing '*' in an expected line stands for text that
  // varies.
  const struct {
    TaskResult::State task;
    LastFetchStatus status;
    FetchFailureReason reason;
    std::vector<std::string> lines;
    int activations;
  } cases[] = {
      {TaskResult::State::Completed, LastFetchStatus::Success, FetchFailureReason::None,
       {"Fetch completed successfully!", "key: ad_inhouse", "key: other"}, 1},
      {TaskResult::State::Failed, LastFetchStatus::Failure, FetchFailureReason::Error,
       {"Fetch encountered an error.", "Fetch failed for unknown reason"}, 0},
      {TaskResult::State::Failed, LastFetchStatus::Failure, FetchFailureReason::Throttled,
       {"Fetch encountered an error.", "Fetch throttled until *"}, 0},
      {TaskResult::State::Failed, LastFetchStatus::Failure, FetchFailureReason::None, {"Fetch encountered an error."}, 0},
      {TaskResult::State::Canceled, LastFetchStatus::Pending, FetchFailureReason::None,
       {"Fetch canceled.", "Latest Fetch call still pending."}, 0},
      {TaskResult::State::Completed, LastFetchStatus::NoFetchYet, FetchFailureReason::None,
       {"Fetch completed successfully!", "default roi"}, 0},
  };
  cfg->active = {{"ad_inhouse", ""}, {"other", "x"}};  // empty: never reaches the cross-promotion
  for (const auto& c : cases) {
    cfg->info = {c.status, c.reason, {}, throttledEnd};
    cfg->activations = 0;
    // Noted before the call so that lines of earlier cases stay out of the comparison.
    const size_t start = infos.size();
    TaskResult fetch;
    fetch.state = c.task;
    ServiceControl::Instance()->FetchComplete(fetch);
    EXPECT_EQ(cfg->activations, 0) << "the activation runs in the next update";
    Frames(1);
    EXPECT_EQ(cfg->activations, c.activations);
    auto lines = InfosFrom(start);
    // Stops here on a mismatch, as the loop indexes both lists by the same i.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.lines[0];
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& want = c.lines[i];
      if (want.back() == '*') {
        // rfind with position 0 matches only at the start of the line. "Fetch throttled until *"
        // has 23 characters, so the line must begin with the first 22 and be longer than 28, which
        // leaves at least 7 for the date.
        EXPECT_EQ(lines[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << lines[i];
        EXPECT_GT(lines[i].size(), want.size() + 5) << "a date follows";
      } else {
        EXPECT_EQ(lines[i], want);
      }
    }
  }
  EXPECT_FALSE(HasLine(infos, "InitCrossAds"));
}

TEST(ServiceControlLines, LogTaskCompletionAndMessages) {
  std::vector<std::string> lines;
  Log::SetEchoToStderr(false);
  const int token = Log::AddListener([&](LogLevel, std::string_view t) { lines.emplace_back(t); });
  // A default TaskResult counts as completed.
  TaskResult done;
  TaskResult failed = TaskResult::Fail("no service");
  failed.errorCode = "Unavailable";
  TaskResult plain = TaskResult::Fail("socket closed");
  TaskResult canceled;
  canceled.state = TaskResult::State::Canceled;
  EXPECT_TRUE(ServiceControl::LogTaskCompletion(done, "SubscribeAsync"));
  EXPECT_FALSE(ServiceControl::LogTaskCompletion(failed, "SubscribeAsync"));
  EXPECT_FALSE(ServiceControl::LogTaskCompletion(plain, "RequestPermissionAsync"));
  EXPECT_FALSE(ServiceControl::LogTaskCompletion(canceled, "SubscribeAsync"));
  // Completion alone returns true. With an error code the second line reads "Error.<code>:
  // <message>"; without one it is the bare message. A canceled task gets a single line.
  EXPECT_EQ(lines, (std::vector<std::string>{"SubscribeAsync completed", "SubscribeAsync encounted an error.",
                                             "Error.Unavailable: no service",
                                             "RequestPermissionAsync encounted an error.", "socket closed",
                                             "SubscribeAsync canceled."}));

  Engine engine;
  auto* control = engine.CreateObject("C")->AddComponent<ServiceControl>();
  lines.clear();
  // An empty sender and a message without fields add no lines of their own, so only the heading
  // remains.
  control->OnMessageReceived("", {});
  EXPECT_EQ(lines, std::vector<std::string>{"Received a new message"});
  lines.clear();
  services::PushMessage m;
  m.title = "Hi";
  m.body = "New levels";
  m.link = "https://brannox.example/news";
  m.data = {{"a", "1"}, {"b", "2"}};
  control->OnMessageReceived("/topics/com.brannox.lumiwen", m);
  EXPECT_EQ(lines, (std::vector<std::string>{"Received a new message", "title: Hi", "body: New levels",
                                             "from: /topics/com.brannox.lumiwen", "link: https://brannox.example/news",
                                             "data:", "  a: 1", "  b: 2"}));
  lines.clear();
  control->OnTokenReceived("", "secret-token-value");
  for (auto& l : lines) EXPECT_EQ(l.find("secret-token-value"), std::string::npos) << "the token is never logged";
  // The listener refers to the local `lines`, so it has to go before the test ends.
  Log::RemoveListener(token);
  Log::SetEchoToStderr(true);
}

// The whole pass against a server: configuration, activation, the list, the downloads.
class ConfigPassTest : public ServiceControlTest {
 protected:
  // Waits first for the line that ends the fetch, whatever its outcome. Activation comes in a
  // later update and may start downloads after the pending count was already 0, so three more
  // frames pass before the second wait.
  void Run(const std::string& route) {
    services::ServiceSettings s;
    s.remoteConfigUrl = server.Url(route);
    MakeRuntime(s);
    Start(7);
    ASSERT_TRUE(FramesUntil([&] {
      return HasLine(infos, "Fetch completed") || HasLine(infos, "Fetch encountered") || HasLine(infos, "Fetch canceled");
    }));
    FramesUntil([] { return BXcrossinstall::instance && BXcrossinstall::instance->downloadsPending() == 0; });
    Frames(3);
    FramesUntil([] { return BXcrossinstall::instance->downloadsPending() == 0; });
  }
  LoopbackServer server;
};

TEST_F(ConfigPassTest, AGoodConfigurationReachesTheCrossPromotion) {
  const std::string clip = ReadAll(Fixture("clip.mp4"));
  server.Respond("/v1.mp4", 200, clip);
  // The value is number, video address, store address and name, joined by '-'. The leading 1 is
  // the number that CacheFile(1) is looked up by below.
  const std::string value = "1-" + server.Url("/v1.mp4") + "-https://store.example/1-Sky Hop";
  server.Respond("/config", 200, nlohmann::json{{"ad_inhouse", value}}.dump());
  Run("/config");
  EXPECT_TRUE(HasLine(infos, "Fetch completed successfully!"));
  EXPECT_TRUE(HasLine(infos, "key: ad_inhouse"));
  EXPECT_TRUE(HasLine(infos, "InitCrossAds"));
  EXPECT_TRUE(HasLine(infos, "File Saved!"));
  EXPECT_EQ(ReadAll(CacheFile(1)), clip);
  // Kept for the next, offline start.
  EXPECT_NE(store.GetString("RemoteConfigActive").find("Sky Hop"), std::string::npos);
}

TEST_F(ConfigPassTest, ABadConfigurationChangesNothingAndThePlayGoesOn) {
  // Values are seeded so that "unchanged" can be told from "never written": a failed fetch must
  // leave both the active configuration and the promotion count as they are.
  const std::string old = nlohmann::json{{"ad_inhouse", "old"}}.dump();
  store.SetString("RemoteConfigActive", old);
  store.SetInt("CROSS_TOTAL", 1);
  LoopbackServer& s = server;
  s.Respond("/not-json", 200, "{\"ad_inhouse\": ");
  s.Respond("/wrong-type", 200, "{\"ad_inhouse\": 12}");
  s.Respond("/array", 200, "[\"ad_inhouse\"]");
  s.Respond("/500", 500, "oops");
  s.Respond("/404", 404, "nothing");
  // Returns without sending a byte, so the client gets no response at all.
  s.Route("/drop", [](int, const std::string&, const std::atomic<bool>&) {});
  // Announces 400 bytes, sends one and stalls, so a valid status line alone must not make the
  // fetch count as a success.
  s.Route("/slow", [](int fd, const std::string&, const std::atomic<bool>& stop) {
    LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 400\r\nConnection: close\r\n\r\n{");
    LoopbackServer::Stall(stop, std::chrono::milliseconds(5000));
  });
  // A redirect away from the web has to end as a failed fetch like the others.
  s.Respond("/tofile", 302, "", "Location: file:///etc/passwd\r\n");
  for (const char* route : {"/not-json", "/wrong-type", "/array", "/500", "/404", "/drop", "/slow", "/tofile"}) {
    SCOPED_TRACE(route);
    // Run waits for a fetch line in `infos`; one left from the previous route would end that wait
    // at once.
    infos.clear();
    errors.clear();
    Run(route);
    EXPECT_TRUE(HasLine(infos, "Fetch encountered an error."));
    EXPECT_TRUE(HasLine(infos, "Fetch failed for unknown reason"));
    EXPECT_TRUE(HasLine(errors, "remote configuration: fetch from"));
    EXPECT_FALSE(HasLine(infos, "InitCrossAds"));
    EXPECT_EQ(store.GetString("RemoteConfigActive"), old);
    EXPECT_EQ(store.GetInt("CROSS_TOTAL"), 1);
    Frames(5);  // plays on
    // The next Run builds a new session and runtime, while the store carries over, so the seeded
    // values face every route in turn.
    session.reset();
    runtime.reset();
  }
}

TEST_F(ConfigPassTest, AThrottledFetchSaysUntilWhen) {
  server.Respond("/config", 429, "slow down", "Retry-After: 120\r\n");
  Run("/config");
  EXPECT_TRUE(HasLine(infos, "Fetch throttled until "));
}

TEST_F(ConfigPassTest, AMalformedListIsRejectedAfterActivation) {
  // A leading '-', a store link that is not a web address, and a list cut off after the video.
  // Each is a valid string to the configuration service, so fetch and activation succeed and the
  // cross-promotion has to turn it down, leaving its count at 0.
  for (const char* value : {"-1-http://v.example/1.mp4-https://s.example/1-A", "1-http://v.example/1.mp4-file:///x-A",
                            "1-http://v.example/1.mp4"}) {
    SCOPED_TRACE(value);
    server.Respond("/config", 200, nlohmann::json{{"ad_inhouse", value}}.dump());
    errors.clear();
    infos.clear();
    Run("/config");

    EXPECT_TRUE(HasLine(infos, "InitCrossAds"));
    EXPECT_TRUE(HasLine(errors, "cross-promotion: the \"ad_inhouse\" value is rejected"));
    EXPECT_EQ(store.GetInt("CROSS_TOTAL"), 0);
    session.reset();
    runtime.reset();
  }
}

}  // namespace
}  // namespace lw::testing
