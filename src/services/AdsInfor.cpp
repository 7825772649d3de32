/*
 * Converts promoted games between three forms: the list text of remote configuration, the AdsInfor
 * struct, and the JSON record kept for one game. ParseList cuts the text with Split and checks
 * each entry; one bad entry rejects the whole list. FromJson checks a stored record again instead
 * of relying on what was written. Failures come back as an empty optional with the reason in
 * `error`.
 */
#include "services/AdsInfor.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/net/Http.h"

namespace lw {
namespace {

// Keeps empty pieces: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece. A ';'
// at the end of a list therefore makes an empty entry, which ParseList rejects.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// The number must use up the whole text: "12" passes, while "12a", " 12", "+12" and a value too
// large for int fail.
bool ParseId(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, out);
  return r.ec == std::errc() && r.ptr == end && !text.empty();
}

}  // namespace

std::string AdsInfor::ToJson() const {
  nlohmann::ordered_json j;
  j["ID"] = ID;
  j["GameUrl"] = GameUrl;
  j["videoUrl"] = videoUrl;
  j["NameGame"] = NameGame;
  // Replacing, never throwing: a record must be writable whatever its text.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<AdsInfor> AdsInfor::FromJson(const std::string& text, std::string& error) {
  // With exceptions off, broken text gives a discarded value, which is not an object and so fails
  // the next check.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  AdsInfor a;
  auto text_of = [&](const char* key, std::string& field) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    field = it->get<std::string>();
    return true;
  };
  auto id = j.find("ID");
  if (id == j.end() || !id->is_number_integer() || id->get<long long>() < 0 ||
      id->get<long long>() > std::numeric_limits<int>::max()) {
    error = "\"ID\" is not a whole number from 0";
    return std::nullopt;
  }
  a.ID = static_cast<int>(id->get<long long>());
  if (!text_of("GameUrl", a.GameUrl) || !text_of("videoUrl", a.videoUrl) || !text_of("NameGame", a.NameGame)) {
    error = "a text field is missing";
    return std::nullopt;
  }
  // An empty GameUrl is accepted in a record; videoUrl is checked even when empty.
  if (!net::IsWebAddress(a.videoUrl) || (!a.GameUrl.empty() && !net::IsWebAddress(a.GameUrl))) {
    error = "an address is not http or https";
    return std::nullopt;
  }
  return a;
}

std::optional<std::vector<AdsInfor>> AdsInfor::ParseList(const std::string& value, std::string& error) {
  // Remote configuration sends text; bytes that are not UTF-8 are no list.
  try {
    (void)nlohmann::json(value).dump();
  } catch (const nlohmann::json::exception&) {
    error = "the value is not UTF-8 text";
    return std::nullopt;
  }
  std::vector<AdsInfor> list;
  const auto entries = Split(value, ';');
  for (size_t n = 0; n < entries.size(); ++n) {
    const auto fields = Split(entries[n], '-');
    const std::string where = "entry " + std::to_string(n + 1) + " (\"" + entries[n].substr(0, 80) + "\")";
    if (fields.size() < 4) {
      error = where + " has fewer than four fields";
      return std::nullopt;
    }
    int id = 0;
    if (!ParseId(fields[0], id)) {
      error = where + ": the ID \"" + fields[0] + "\" is not a whole number";
      return std::nullopt;
    }
    if (id < 0) {
      error = where + ": the ID is negative";
      return std::nullopt;
    }
    if (!net::IsWebAddress(fields[1]) || !net::IsWebAddress(fields[2])) {
      error = where + ": an address is not http or https";
      return std::nullopt;
    }
    // The constructor takes the video address before the game address, as the text does. A dash
    // inside a name cuts it: "Top-Fun" is kept as "Top".
    list.emplace_back(id, fields[1], fields[2], fields[3]);
  }
  return list;
}

}  // namespace lw
