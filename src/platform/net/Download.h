// Downloads a file so that a crash, a full disk or a broken transfer never
// leaves a half-written file under the final name: the body goes to a
// temporary file in the same folder, which is flushed to disk and renamed over
// the destination only when the transfer completed with a 2xx status, at the
// announced length (when one was announced) and within the size cap; then the
// folder itself is flushed. Blocking: run it on a worker thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/net/Http.h"

namespace lw::net {

struct DownloadResult {
  bool ok = false;
  long status = 0;
  std::string error;  // empty when ok
  std::int64_t bytes = 0;
};

// `limits.maxBodyBytes` caps the file; a body shorter than `minBytes` fails.
// When `cancel` turns true the transfer stops at its next piece of body
// ("cancelled"), leaving the destination as it was.
DownloadResult DownloadToFile(const std::string& url, const std::filesystem::path& destination,
                              const HttpLimits& limits, std::int64_t minBytes = 1,
                              const std::atomic<bool>* cancel = nullptr);

// Writes `bytes` to `destination` the same crash-safe way (temporary file,
// flush, rename, folder flush). Returns an empty string or the error.
std::string WriteFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace lw::net
