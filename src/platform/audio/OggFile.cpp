/*
 * Reads the length and samples of Vorbis files through libvorbisfile. Both public functions go
 * through Open(), which fills the OggInfo and leaves the decoder open on success, so its caller
 * must ov_clear it. When Open() fails, nothing is left to clear.
 */
#include "platform/audio/OggFile.h"

#include <vorbis/vorbisfile.h>

#include <filesystem>

namespace lw {
namespace {

// Gives a phrase without a subject, since callers put the file's path in front of it.
std::string Reason(int code) {
  switch (code) {
    case OV_EREAD: return "cannot be read";
    case OV_ENOTVORBIS: return "is not Ogg Vorbis audio";
    case OV_EVERSION: return "has an unsupported Vorbis version";
    case OV_EBADHEADER: return "has a damaged Vorbis header";
    case OV_EFAULT: return "could not be decoded";
    default: return "is not a readable Ogg Vorbis file";
  }
}

// Opens the file; on failure fills `error` and returns false.
bool Open(const std::string& path, OggVorbis_File& vf, OggInfo& info, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "is missing";
    return false;
  }
  const int rc = ov_fopen(path.c_str(), &vf);
  if (rc != 0) {
    error = Reason(rc);
    return false;
  }
  const vorbis_info* vi = ov_info(&vf, -1);
  const ogg_int64_t total = ov_pcm_total(&vf, -1);
  // ov_pcm_total is negative when the length cannot be determined, as in a stream that cannot
  // seek. The rate check also protects the division below.
  if (!vi || vi->rate <= 0 || vi->channels <= 0 || total < 0) {
    ov_clear(&vf);
    error = "has no readable length";
    return false;
  }
  info.rate = vi->rate;
  info.channels = vi->channels;
  info.samples = total;
  info.seconds = static_cast<double>(total) / static_cast<double>(vi->rate);
  return true;
}

}  // namespace

bool ReadOggInfo(const std::string& path, OggInfo& info, std::string& error) {
  OggVorbis_File vf;
  if (!Open(path, vf, info, error)) return false;
  ov_clear(&vf);
  return true;
}

bool DecodeOgg(const std::string& path, std::vector<short>& samples, OggInfo& info, std::string& error) {
  OggVorbis_File vf;
  if (!Open(path, vf, info, error)) return false;
  samples.clear();
  samples.reserve(static_cast<size_t>(info.samples * info.channels));
  short buffer[4096];
  int section = 0;
  for (;;) {
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
    const long got = ov_read(&vf, reinterpret_cast<char*>(buffer), sizeof buffer, 0, 2, 1, &section);
    if (got == 0) break;
    if (got == OV_HOLE) continue;  // a gap in the stream; decoding goes on after it
    if (got < 0) {
      ov_clear(&vf);
      error = "is damaged inside its audio data";
      return false;
    }
    // ov_read counts bytes over all channels, so 4096 bytes are 2048 samples.
    samples.insert(samples.end(), buffer, buffer + got / 2);
  }
  ov_clear(&vf);
  return true;
}

}  // namespace lw
