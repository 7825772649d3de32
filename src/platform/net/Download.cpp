#include "platform/net/Download.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace lw::net {
namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A temporary file beside `destination`, created exclusively.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
  std::string error;

  explicit TempFile(const std::filesystem::path& destination) {
    static std::atomic<unsigned> counter{0};
    path = destination;
    path += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) error = ErrnoText(("cannot create " + path.string()).c_str());
  }
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
  bool Write(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = ErrnoText(("cannot write " + path.string()).c_str());
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  // Flushes, closes and renames over `destination`, then flushes the folder.
  bool Commit(const std::filesystem::path& destination) {
    if (::fsync(fd) != 0) {
      error = ErrnoText(("cannot flush " + path.string()).c_str());
      return false;
    }
    ::close(fd);
    fd = -1;
    if (::rename(path.c_str(), destination.c_str()) != 0) {
      error = ErrnoText(("cannot rename to " + destination.string()).c_str());
      return false;
    }
    path.clear();  // nothing left to remove
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }
};

}  // namespace

DownloadResult DownloadToFile(const std::string& url, const std::filesystem::path& destination,
                              const HttpLimits& limits, std::int64_t minBytes,
                              const std::atomic<bool>* cancel) {
  DownloadResult out;
  if (!IsWebAddress(url)) {
    out.error = "not an http or https address";
    return out;
  }
  TempFile temp(destination);
  if (temp.fd < 0) {
    out.error = temp.error;
    return out;
  }
  HttpRequest request;
  request.url = url;
  request.limits = limits;
  bool cancelled = false;
  const HttpResponse r = Perform(request, [&](const char* data, size_t size) {
    if (cancel && cancel->load()) {
      cancelled = true;
      return false;
    }
    return temp.Write(data, size);
  });
  out.status = r.status;
  out.bytes = r.bytes;
  if (!r.ok) {
    out.error = cancelled ? "cancelled" : temp.error.empty() ? r.error : temp.error;
    return out;
  }
  if (r.bytes < minBytes) {
    out.error = "body of " + std::to_string(r.bytes) + " bytes is too short";
    return out;
  }
  if (!temp.Commit(destination)) {
    out.error = temp.error;
    return out;
  }
  out.ok = true;
  return out;
}

std::string WriteFileAtomically(const std::filesystem::path& destination, std::string_view bytes) {
  TempFile temp(destination);
  if (temp.fd < 0) return temp.error;
  if (!temp.Write(bytes.data(), bytes.size())) return temp.error;
  if (!temp.Commit(destination)) return temp.error;
  return {};
}

}  // namespace lw::net
