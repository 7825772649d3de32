/*
 * Checks two gates for outside input: the settings loader, which keeps good entries and names bad
 * ones, and the link opener, which passes on web addresses only. Errors are gathered through a log
 * listener and opened links through a replacement opener, so no browser starts. Both hooks are
 * global and refer to locals, so each test takes its own out again.
 */
#include "platform/services/ServiceSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/services/LinkOpener.h"

namespace lw::services {
namespace {

namespace fs = std::filesystem;

// Each call in one process writes the same path, so a second call replaces the first file and a
// single remove cleans up.
std::string Write(const std::string& text) {
  const fs::path p = fs::temp_directory_path() / ("lw-settings-" + std::to_string(::getpid()) + ".json");
  std::ofstream(p) << text;
  return p.string();
}

TEST(ServiceSettings, GoodValuesAreTakenAndBadOnesNamed) {
  std::vector<std::string> errors;
  const int token = Log::AddListener([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::Error) errors.emplace_back(line);
  });
  Log::SetEchoToStderr(false);
  ServiceSettings s;
  // A missing file is no error: Load returns true and the settings stay empty.
  EXPECT_TRUE(ServiceSettings::Load("/nonexistent/services.json", s));
  EXPECT_TRUE(s.analyticsEndpoint.empty());

  const std::string path = Write(R"({"analytics_endpoint":"http://127.0.0.1:8089/collect/",
    "remote_config_url":"file:///etc/passwd", "store_host":"https://store.example",
    "minimum_fetch_interval_seconds": -5, "colour":"red"})");
  // False means that something was refused, not that nothing was taken: the endpoint loses its
  // trailing slash and the store host is kept. The three errors are the file address, the negative
  // interval, which stays 0, and the unknown "colour".
  EXPECT_FALSE(ServiceSettings::Load(path, s));
  EXPECT_EQ(s.analyticsEndpoint, "http://127.0.0.1:8089/collect");
  EXPECT_EQ(s.storeHost, "https://store.example");
  EXPECT_TRUE(s.remoteConfigUrl.empty());
  EXPECT_EQ(s.minimumFetchIntervalSeconds, 0);
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& e : errors) EXPECT_NE(e.find(path), std::string::npos) << e;

  errors.clear();
  ServiceSettings t;
  EXPECT_FALSE(ServiceSettings::Load(Write("[not json"), t));
  EXPECT_EQ(errors.size(), 1u);
  Log::RemoveListener(token);
  Log::SetEchoToStderr(true);
  fs::remove(path);
}

TEST(LinkOpener, OnlyWebAddressesReachTheOpener) {
  std::vector<std::string> opened;
  LinkOpener::SetOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  Log::SetEchoToStderr(false);
  EXPECT_TRUE(LinkOpener::Open("https://store.example/store/apps/details?id=com.brannox.lumiwen"));
  // Other schemes, an empty string and an address with a space are refused before the opener is
  // called, so `opened` holds just the one good link.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "intent://x", "", "https://a b"})
    EXPECT_FALSE(LinkOpener::Open(bad)) << bad;
  Log::SetEchoToStderr(true);
  LinkOpener::SetOpener(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{"https://store.example/store/apps/details?id=com.brannox.lumiwen"});
}

}  // namespace
}  // namespace lw::services
