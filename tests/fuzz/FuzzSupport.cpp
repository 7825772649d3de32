/*
 * Gives fuzz targets a quiet log, a scratch folder for code that reads its input from a file, and
 * a single way to stop on failure, which the folder and file helpers use too.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/core/Log.h"

namespace lw::fuzz {
namespace fs = std::filesystem;

void QuietLog() {
  static const bool once = [] {
    // Only the variable's presence counts: set to 0 or to nothing, it still keeps the echo.
    if (!std::getenv("LUMIWEN_FUZZ_VERBOSE")) Log::SetEchoToStderr(false);
    return true;
  }();
  (void)once;
}

namespace {
struct Scratch {
  std::string dir;
  Scratch() {
    const fs::path d = fs::temp_directory_path() / ("lumiwen-fuzz-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(d, ec);
    if (ec) Fail("cannot create the scratch folder " + d.string() + ": " + ec.message());
    dir = d.string();
  }
  // Runs at a normal exit only; abort() in Fail skips it, so the folder then stays.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
}  // namespace

const std::string& ScratchDir() {
  static Scratch scratch;
  return scratch.dir;
}

std::string WriteScratchFile(const std::string& relativePath, const uint8_t* data, size_t size) {
  const fs::path path = fs::path(ScratchDir()) / relativePath;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closed before the check, so that an error in flushing the last bytes is caught too.
  out.close();
  if (!out) Fail("cannot write the scratch file " + path.string());
  return path.string();
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
  std::abort();
}

}  // namespace lw::fuzz
