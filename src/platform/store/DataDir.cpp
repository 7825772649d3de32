/*
 * Finds and creates the data folder, and replaces files by writing a temporary one and renaming it
 * over the target. The order of write, file flush, rename and folder flush is what makes a
 * replacement crash-safe. Failures are logged where they happen and reach the caller as an empty
 * string or false.
 */
#include "platform/store/DataDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/core/Log.h"

namespace lw {
namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// An unset variable gives a null pointer, which std::string must not be built from; unset and
// empty then count as the same.
std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string ResolveDataDir(const std::string& overrideDir) {
  fs::path dir;
  if (!overrideDir.empty()) {
    dir = overrideDir;
  } else if (std::string xdg = EnvOrEmpty("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute()) {
    // A relative XDG_DATA_HOME is invalid and is ignored, as the base
    // directory rules ask.
    dir = fs::path(xdg) / "lumiwen";
  } else if (std::string home = EnvOrEmpty("HOME"); !home.empty()) {
    dir = fs::path(home) / ".local" / "share" / "lumiwen";
  } else {
    Log::Error("data folder: neither XDG_DATA_HOME nor HOME is set; running without a data folder");
    return "";
  }

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    Log::Error("data folder: cannot create " + dir.string() + ": " + ec.message());
    return "";
  }
  if (!fs::is_directory(dir, ec)) {
    Log::Error("data folder: " + dir.string() + " is not a folder");
    return "";
  }
  return dir.string();
}

bool SyncDirectory(const std::string& dir) {
  // O_DIRECTORY makes the open fail when the path is not a folder.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Log::Error("cannot open folder " + dir + " to flush it: " + ErrnoText(errno));
    return false;
  }
  bool ok = true;
  if (::fsync(fd) != 0 && errno != EINVAL) {  // EINVAL: the file system cannot flush folders
    Log::Error("cannot flush folder " + dir + ": " + ErrnoText(errno));
    ok = false;
  }
  ::close(fd);
  return ok;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  if (target.filename().empty()) {
    Log::Error("atomic write: no file name in \"" + path + "\"");
    return false;
  }
  fs::path dir = target.parent_path();
  // A bare name such as "save.json" has no parent, so its temporary file becomes
  // "./.save.json.tmp-" plus six characters.
  if (dir.empty()) dir = ".";

  std::string hidden = ".";  // appended, not "." + name: GCC 12 misreads that as an overlapping copy
  hidden += target.filename().string();
  hidden += ".tmp-XXXXXX";
  std::string tempName = (dir / hidden).string();
  // mkostemp writes the chosen name back into its argument, so it needs a writable buffer ending
  // in NUL.
  std::vector<char> templ(tempName.begin(), tempName.end());
  templ.push_back('\0');
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) {
    Log::Error("atomic write: cannot create a temporary file next to " + path + ": " + ErrnoText(errno));
    return false;
  }
  tempName.assign(templ.data());

  // The error number is passed in by value because logging, close and unlink may change errno.
  auto fail = [&](const std::string& what, int err) {
    Log::Error("atomic write of " + path + ": " + what + ": " + ErrnoText(err));
    if (fd >= 0) ::close(fd);
    ::unlink(tempName.c_str());
    return false;
  };

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // One write may take only part of the bytes: if 4 of 10 are taken, p moves on by 4 and 6 are
  // left.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write failed", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename; otherwise a power loss could leave the new name on incomplete
  // contents.
  if (::fsync(fd) != 0) return fail("flush failed", errno);
  int closed = ::close(fd);
  // Cleared even when close failed, so that fail doesn't close a descriptor number another thread
  // may have been given since.
  fd = -1;
  if (closed != 0) return fail("close failed", errno);
  if (::rename(tempName.c_str(), path.c_str()) != 0) return fail("rename failed", errno);
  // The new name is in place; flushing the folder makes the rename itself
  // survive a power loss.
  return SyncDirectory(dir.string());
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  return WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace lw
