// Fuzz target: the "ad_inhouse" value of the remote configuration, and the
// record JSON kept per cached video. Every accepted entry has a whole,
// non-negative ID, web addresses, and a cache file name made of the ID alone;
// its record reads back as itself.
#include <string>

#include "FuzzSupport.h"
#include "platform/net/Http.h"
#include "services/AdsInfor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lw::fuzz::QuietLog();
  const std::string value(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto list = lw::AdsInfor::ParseList(value, error)) {
    for (const auto& e : *list) {
      if (e.ID < 0) lw::fuzz::Fail("an accepted entry has a negative ID");
      if (!lw::net::IsWebAddress(e.videoUrl) || !lw::net::IsWebAddress(e.GameUrl))
        lw::fuzz::Fail("an accepted entry has an address that is not http or https");
      if (e.CacheFileName() != "cache" + std::to_string(e.ID) + ".mp4")
        lw::fuzz::Fail("a cache file name is not made of the ID alone");
      std::string why;
      auto back = lw::AdsInfor::FromJson(e.ToJson(), why);
      if (!back || back->ID != e.ID || back->videoUrl != e.videoUrl || back->GameUrl != e.GameUrl ||
          back->NameGame != e.NameGame)
        lw::fuzz::Fail("a record does not read back as itself");
    }
  } else if (error.empty()) {
    lw::fuzz::Fail("a refused value gave no reason");
  }
  // The same bytes as a stored record.
  std::string why;
  lw::AdsInfor::FromJson(value, why);
  return 0;
}
