/*
 * Checks the assembled services from the game's side: analytics events on their way to an HTTP
 * endpoint or a local file, and the reading of the settings file. A level started through the
 * fixture logs an event, some frames let it pass, and Flush waits for the delivery before the
 * results are read. The settings test needs no game and uses a folder of its own.
 */
#include "platform/services/Runtime.h"

#include <gtest/gtest.h>

#include "platform/core/Analytics.h"
#include "services/Bridge.h"
#include "support/LoopbackServer.h"
#include "support/ServicesFixture.h"

namespace lw::testing {
namespace {

using test::LoopbackServer;

// The level file has to exist before Start(7) loads it.
class RuntimeTest : public ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    WriteLevel(7, PlainLevel(7));
  }
};

// The game's level event, from the bridge to the endpoint: through a failure
// and a retry, each event delivered once.
TEST_F(RuntimeTest, TheGamesEventsReachTheEndpointOnceThroughAFailure) {
  LoopbackServer server;
  std::atomic<int> calls{0};
  std::mutex m;
  std::vector<std::string> bodies;
  server.Route("/collect", [&](int fd, const std::string& request, const std::atomic<bool>&) {
    // Only the first request fails. The handler runs off the test's thread, hence the atomic
    // counter and the lock around `bodies`.
    const bool fail = calls++ == 0;
    {
      std::lock_guard lock(m);
      // The body starts four characters after the position of the blank line, "\r\n\r\n". The
      // failed attempt is not kept, so `bodies` holds accepted batches only, and a size of 1 means
      // nothing was delivered twice.
      if (!fail) bodies.push_back(request.substr(request.find("\r\n\r\n") + 4));
    }
    LoopbackServer::Send(fd, fail ? "HTTP/1.1 500 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                  : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  });
  services::ServiceSettings s;
  s.analyticsEndpoint = server.Url("/collect");
  MakeRuntime(s, true);
  Start(7);
  Frames(2);
  ASSERT_TRUE(runtime->analyticsDelivery()->Flush(std::chrono::seconds(5)));
  std::lock_guard lock(m);
  ASSERT_EQ(bodies.size(), 1u);
  const auto batch = nlohmann::json::parse(bodies[0]);
  EXPECT_EQ(batch["app"], "com.brannox.lumiwen");
  ASSERT_EQ(batch["events"].size(), 1u);
  EXPECT_EQ(batch["events"][0]["name"], "LevelLoaded_07");
  EXPECT_EQ(runtime->analyticsDelivery()->stats().attemptsFailed, 1);
}

TEST_F(RuntimeTest, WithoutAnEndpointEventsGoToTheDataFolder) {
  MakeRuntime({}, true);
  Start(7);
  Frames(2);
  // This name has 43 characters. Its refusal must show as an error and leave no line in the file,
  // while the level event before it is still written.
  Analytics::LogEvent("tooLongAnEventNameForTheServiceToTakeEver_x");  // refused, named
  ASSERT_TRUE(runtime->analyticsDelivery()->Flush(std::chrono::seconds(5)));
  const std::string lines = ReadAll((dataDir / "analytics.jsonl").string());
  EXPECT_NE(lines.find("\"name\":\"LevelLoaded_07\""), std::string::npos) << lines;
  EXPECT_EQ(lines.find("tooLong"), std::string::npos);
  EXPECT_TRUE(HasLine(errors, "analytics event refused"));
}

TEST(RuntimeSettings, ABadSettingsFileIsNamedAndTheServicesStayOff) {
  const auto dir = std::filesystem::temp_directory_path() / ("lumiwen-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // LoadSettings reads it.
  std::ofstream(dir / "services.json") << R"({"remote_config_url": "file:///etc/passwd", "store_host": 3})";
  std::vector<std::string> errors;
  Log::SetEchoToStderr(false);
  const int token = Log::AddListener([&](LogLevel level, std::string_view t) {
    if (level == LogLevel::Error) errors.emplace_back(t);
  });
  const auto s = services::RuntimeOptions::LoadSettings(dir.string());
  Log::RemoveListener(token);
  Log::SetEchoToStderr(true);
  EXPECT_TRUE(s.remoteConfigUrl.empty());
  EXPECT_TRUE(s.storeHost.empty());
  // One error for each bad entry: an address that is not a web address, and a number where a
  // string belongs.
  EXPECT_EQ(errors.size(), 2u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lw::testing
