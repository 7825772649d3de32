// The game scene with a services runtime of its own on a temporary data
// folder (the cache of promotion videos, analytics.db), for tests of the
// service components end to end. A LoopbackServer stands in for the outside.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/services/Runtime.h"
#include "support/GameFixture.h"

namespace lw::testing {

class ServicesFixture : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    dataDir = std::filesystem::temp_directory_path() /
              ("lumiwen-services-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
  }
  void TearDown() override {
    session.reset();
    runtime.reset();
    std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dataDir);
    GameFixture::TearDown();
  }

  // Makes and installs the runtime; call before Start. `settings` is what
  // services.json would hold.
  void MakeRuntime(services::ServiceSettings settings = {}, bool deliver = false) {
    services::RuntimeOptions o;
    o.dataDir = dataDir.string();
    o.settings = std::move(settings);
    o.deliverAnalytics = deliver;
    o.analyticsFirstRetry = std::chrono::milliseconds(20);
    o.videoLimits.connectTimeoutMs = 2000;
    o.videoLimits.totalTimeoutMs = 3000;
    o.videoLimits.lowSpeedSeconds = 1;
    o.videoLimits.lowSpeedBytesPerSecond = 1000;
    o.configLimits = o.videoLimits;
    o.configLimits.maxBodyBytes = 64 * 1024;
    runtime = std::make_unique<services::ServiceRuntime>(o, store);
    services::ServiceRuntime::Install(runtime.get());
  }

  // Runs frames until `done` holds or `seconds` of real time pass (the
  // network answers in real time, not in game time).
  template <class F>
  bool FramesUntil(F done, double seconds = 8) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::string CacheFile(int id) const { return (dataDir / ("cache" + std::to_string(id) + ".mp4")).string(); }
  static std::string Fixture(const char* name) { return std::string(LUMIWEN_TEST_FIXTURES) + "/video/" + name; }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) const {
    for (auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::filesystem::path dataDir;
  std::unique_ptr<services::ServiceRuntime> runtime;
};

}  // namespace lw::testing
