// Where the outside services live: read from a JSON settings file (by default
// "services.json" in the data folder). Every address must be http or https;
// a bad value is an error line naming the file and the key, and that service
// keeps its default (off). A missing file means every service is off, which is
// not an error. docs/services.md lists the keys.
#pragma once

#include <string>

namespace lw::services {

struct ServiceSettings {
  std::string analyticsEndpoint;  // "" : analytics go to a local JSON-lines file
  std::string remoteConfigUrl;    // "" : fetches fail, the stored values stay
  std::string storeHost;          // e.g. "https://store.example"; the app's page is <host>/store/apps/details?id=<app>
  std::string instagram, facebook, youtube, twitter;
  std::string makerSite;          // its policy page is <site>/policy
  int minimumFetchIntervalSeconds = 0;

  // Reads `path`; returns false (after logging why) when it exists and is bad
  // in any way; the values that were good are kept.
  static bool Load(const std::string& path, ServiceSettings& out);
};

}  // namespace lw::services
