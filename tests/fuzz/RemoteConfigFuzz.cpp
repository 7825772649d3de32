// Fuzz target: a remote configuration body as a server sends it. A body that
// parses holds only non-empty keys with text values, and parses again the same
// from its own JSON.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "platform/services/RemoteConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::fuzz::QuietLog();
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> values;
  const std::string error = lw::services::HttpRemoteConfig::Parse(body, values);
  if (!error.empty()) {
    if (!values.empty()) lw::fuzz::Fail("a refused body left values behind");
    return 0;
  }
  for (const auto& kv : values)
    if (kv.first.empty()) lw::fuzz::Fail("a parsed body has an empty key");
  std::map<std::string, std::string> again;
  if (!lw::services::HttpRemoteConfig::Parse(nlohmann::json(values).dump(), again).empty() || again != values)
    lw::fuzz::Fail("parsed values do not survive their own JSON");
  return 0;
}
