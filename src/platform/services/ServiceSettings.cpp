/*
 * Turns the JSON settings file into a ServiceSettings, key by key. Each entry is checked on its
 * own, so one bad entry is logged and skipped while the good ones still reach the caller's struct.
 * Fields the file doesn't mention keep the value they came in with.
 */
#include "platform/services/ServiceSettings.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/net/Http.h"

namespace lw::services {

bool ServiceSettings::Load(const std::string& path, ServiceSettings& out) {
  std::ifstream in(path);
  if (!in) return true;  // no file: every service off
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value, which is no object, so an
  // empty or broken file ends in the branch below.
  const auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    Log::Error("service settings " + path + ": not a JSON object; every service stays off");
    return false;
  }
  bool good = true;
  struct Address {
    const char* key;
    std::string* field;
  } addresses[] = {
      {"analytics_endpoint", &out.analyticsEndpoint}, {"remote_config_url", &out.remoteConfigUrl},
      {"store_host", &out.storeHost},                 {"instagram", &out.instagram},
      {"facebook", &out.facebook},                    {"youtube", &out.youtube},
      {"twitter", &out.twitter},                      {"maker_site", &out.makerSite},
  };
  // Walking the file's keys rather than the table is what lets a misspelt key be noticed.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    bool known = false;
    for (const auto& a : addresses) {
      if (key != a.key) continue;
      known = true;
      // The type test must come first, since get<std::string>() throws on a value of another type.
      if (!it.value().is_string() || !net::IsWebAddress(it.value().get<std::string>())) {
        Log::Error("service settings " + path + ": \"" + key + "\" must be an http or https address");
        good = false;
      } else {
        *a.field = it.value().get<std::string>();
        while (!a.field->empty() && a.field->back() == '/') a.field->pop_back();
      }
    }
    if (key == "minimum_fetch_interval_seconds") {
      known = true;
      const auto& v = it.value();
      // 604800 passes; -1, 604801 and 1.5 are refused.
      if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 7 * 24 * 3600) {
        Log::Error("service settings " + path + ": \"" + key + "\" must be a whole number of seconds from 0 to 604800");
        good = false;
      } else {
        out.minimumFetchIntervalSeconds = static_cast<int>(v.get<long long>());
      }
    }
    if (!known) {
      Log::Error("service settings " + path + ": unknown key \"" + key + "\"");
      good = false;
    }
  }
  return good;
}

}  // namespace lw::services
