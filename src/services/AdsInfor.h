// One promoted game of the cross-promotion list, and the list's text form as
// remote configuration sends it ("ad_inhouse"): entries separated by ';', each
// "ID-videoUrl-GameUrl-NameGame" (fields after the fourth ignored; '-' and ';'
// always separate).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lw {

struct AdsInfor {
  int ID = 0;
  std::string GameUrl;   // opened when the panel is tapped
  std::string videoUrl;  // downloaded into the cache
  std::string NameGame;  // shown under the video

  AdsInfor() = default;
  AdsInfor(int i, std::string vurl, std::string gurl, std::string nm)
      : ID(i), GameUrl(std::move(gurl)), videoUrl(std::move(vurl)), NameGame(std::move(nm)) {}

  // {"ID":…,"GameUrl":…,"videoUrl":…,"NameGame":…}, compact, in this order.
  std::string ToJson() const;
  // Reads what ToJson wrote. Nothing (and `error` set) for any other text, an
  // ID that is negative, or an address that is not http or https.
  static std::optional<AdsInfor> FromJson(const std::string& text, std::string& error);

  // The cache file's name: "cache<ID>.mp4", made from the integer alone.
  std::string CacheFileName() const { return "cache" + std::to_string(ID) + ".mp4"; }

  // Parses a whole list. Any malformed entry rejects the value: fewer than four
  // fields, an ID that is not a whole number or is negative, a video or game
  // address that is not http or https. `error` then names the entry and why.
  static std::optional<std::vector<AdsInfor>> ParseList(const std::string& value, std::string& error);
};

}  // namespace lw
