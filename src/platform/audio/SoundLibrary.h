// The sound library on disk: a folder of OGG Vorbis files with sounds.index.json,
// its index, written by the script that makes the sounds:
//
//   {"clips": {"draw": {"file": "draw.ogg", "samples": 12348, "rate": 44100, "loop": false}, ...}}
//
// A clip name is letters, digits, '-' and '_'; a file is such a name with
// ".ogg" and lies in the folder itself (no path).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace lw {

struct SoundEntry {
  std::string file;
  double seconds = 0;  // samples / rate, as the index records it
  bool loop = false;   // music meant to repeat
};

class SoundLibrary {
 public:
  // The game's library folder; until set, the source tree's assets/Sounds.
  static void SetFolder(const std::string& folder);
  static const std::string& Folder();

  // Reads <folder>/sounds.index.json; nothing (and the reason in `error`) when it is
  // missing or malformed.
  static std::optional<std::map<std::string, SoundEntry>> ReadIndex(const std::string& folder, std::string& error);
  // Whether the library in Folder() lists the clip. When its index cannot be
  // read every well-formed name passes: the game then loads no sound and says so.
  static bool Lists(const std::string& name);
  static bool IsValidName(const std::string& name);
};

}  // namespace lw
