/*
 * Holds the library folder setting and answers questions about clip names from the folder's JSON
 * index. ReadIndex is all or nothing: a single bad entry rejects the whole index with a reason.
 * Lists keeps the outcome in a cache and reads again only when the folder setting has changed, so
 * edits to the index on disk go unnoticed while the folder stays the same.
 */
#include "platform/audio/SoundLibrary.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace lw {
namespace fs = std::filesystem;
namespace {

// A function-local static is built on first use, so it is ready even for calls made during static
// initialisation.
std::string& FolderSetting() {
  static std::string folder =
#ifdef LUMIWEN_SOURCE_ASSETS
      std::string(LUMIWEN_SOURCE_ASSETS) + "/Sounds";
#else
      "assets/Sounds";
#endif
  return folder;
}

// The index of Folder(), read once per folder.
struct CachedIndex {
  std::string folder;
  bool readable = false;
  std::map<std::string, SoundEntry> clips;
};
CachedIndex& Cached() {
  static CachedIndex cache;
  return cache;
}

}  // namespace

void SoundLibrary::SetFolder(const std::string& folder) { FolderSetting() = folder; }
const std::string& SoundLibrary::Folder() { return FolderSetting(); }

bool SoundLibrary::IsValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    // Explicit ASCII ranges keep the result independent of the locale. Dots and slashes fail, so a
    // valid name cannot hold a path or an extension.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::map<std::string, SoundEntry>> SoundLibrary::ReadIndex(const std::string& folder,
                                                                        std::string& error) {
  const std::string path = (fs::path(folder) / "sounds.index.json").string();
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  // The last argument turns parse exceptions off; malformed text yields a discarded value, which
  // the next check catches.
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("clips") || !j["clips"].is_object()) {
    error = path + ": not a sound index (a JSON object with \"clips\")";
    return std::nullopt;
  }
  std::map<std::string, SoundEntry> clips;
  for (auto it = j["clips"].begin(); it != j["clips"].end(); ++it) {
    const auto& c = it.value();
    const std::string where = path + ": clip \"" + it.key() + "\"";
    if (!IsValidName(it.key())) {
      error = where + ": a clip name is letters, digits, '-' and '_'";
      return std::nullopt;
    }
    if (!c.is_object() || !c.contains("file") || !c["file"].is_string() || !c.contains("samples") ||
        !c["samples"].is_number_integer() || !c.contains("rate") || !c["rate"].is_number_integer()) {
      error = where + ": needs \"file\", \"samples\" and \"rate\"";
      return std::nullopt;
    }
    SoundEntry e;
    e.file = c["file"].get<std::string>();
    // "draw.ogg" gives the stem "draw", which must pass the same rule as a clip name. A bare
    // ".ogg" is too short, and "sub/draw.ogg" fails on the slash.
    const std::string stem = e.file.size() > 4 ? e.file.substr(0, e.file.size() - 4) : "";
    if (e.file.size() <= 4 || e.file.substr(e.file.size() - 4) != ".ogg" || !IsValidName(stem)) {
      error = where + ": \"file\" must be a name ending in .ogg in the library folder";
      return std::nullopt;
    }
    const auto samples = c["samples"].get<long long>();
    const auto rate = c["rate"].get<long long>();
    // A rate of zero has to be rejected before the division below; 12348 samples at 44100 give
    // 0.28 s.
    if (samples < 0 || rate <= 0) {
      error = where + ": \"samples\" and \"rate\" must be positive";
      return std::nullopt;
    }
    e.seconds = static_cast<double>(samples) / static_cast<double>(rate);
    // A missing or non-boolean "loop" counts as false instead of rejecting the index.
    e.loop = c.contains("loop") && c["loop"].is_boolean() && c["loop"].get<bool>();
    clips[it.key()] = e;
  }
  return clips;
}

bool SoundLibrary::Lists(const std::string& name) {
  CachedIndex& cache = Cached();
  if (cache.folder != Folder()) {
    // The folder is recorded before the read, so a failed read is remembered too and not repeated
    // at each call.
    cache.folder = Folder();
    std::string error;
    auto index = ReadIndex(cache.folder, error);
    cache.readable = index.has_value();
    cache.clips = index ? std::move(*index) : std::map<std::string, SoundEntry>{};
  }
  return !cache.readable || cache.clips.count(name) > 0;
}

}  // namespace lw
