// Reading OGG Vorbis files without a sound card (libvorbisfile).
#pragma once

#include <string>
#include <vector>

namespace lw {

struct OggInfo {
  double seconds = 0;
  long rate = 0;
  int channels = 0;
  long long samples = 0;  // per channel
};

// The file's length and format; false (and the reason in `error`) when it is
// missing or not a readable Vorbis stream.
bool ReadOggInfo(const std::string& path, OggInfo& info, std::string& error);
// Decodes the whole file to 16-bit samples, channels interleaved.
bool DecodeOgg(const std::string& path, std::vector<short>& samples, OggInfo& info, std::string& error);

}  // namespace lw
