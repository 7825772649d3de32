// HTTP(S) requests on libcurl, for the outside services (analytics delivery,
// remote configuration, promotion videos).
//
// Contract:
// - Only http:// and https:// addresses are accepted, for the first request and
//   for every redirect; a redirect to any other scheme fails the request.
// - Certificates are always checked. Connect, total and low-speed limits and a
//   redirect limit apply to every request (HttpLimits).
// - The body is counted while it arrives: a body over `maxBodyBytes`, or longer
//   or shorter than the length the server announced, fails the request.
// - A status outside 200..299 is a failure (`status` still tells which).
// - Perform blocks: call it from a worker thread (HttpWorker), never from the
//   game's frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lw::net {

struct HttpLimits {
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 30000;
  // A transfer slower than this many bytes per second for lowSpeedSeconds fails.
  long lowSpeedBytesPerSecond = 64;
  long lowSpeedSeconds = 10;
  long maxRedirects = 3;
  std::int64_t maxBodyBytes = 1 << 20;
};

struct HttpRequest {
  std::string method = "GET";  // GET or POST
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // POST only
  HttpLimits limits;
};

struct HttpResponse {
  bool ok = false;     // transfer complete, status 2xx, length as announced
  long status = 0;     // 0 when no response arrived
  std::string error;   // why it failed; empty when ok
  std::string body;    // empty when streamed to a sink
  std::int64_t bytes = 0;             // body bytes received
  std::int64_t announcedLength = -1;  // Content-Length, -1 when none was sent
  // Headers of the last response, names in lower case.
  std::map<std::string, std::string> headers;
};

// Called with each piece of the body as it arrives; return false to abort.
using BodySink = std::function<bool(const char* data, size_t size)>;

// True for an absolute http:// or https:// address with a host.
bool IsWebAddress(std::string_view url);

// Whether the device has a network connection of any kind: a network
// interface other than the loopback one that is up and running. It says
// nothing about whether a given host can be reached.
bool HasNetworkConnection();

// Performs the request and keeps the body in the response.
HttpResponse Perform(const HttpRequest& request);
// Performs the request and hands the body to `sink` (the response body stays empty).
HttpResponse Perform(const HttpRequest& request, const BodySink& sink);

// One background thread that performs requests in order and hands each result
// to its callback on that thread. Callers that act on the game put the result
// on a main-thread queue from the callback. Destruction waits for the request
// under way (bounded by its limits) and drops the ones not started.
class HttpWorker {
 public:
  using Job = std::function<void()>;
  HttpWorker();
  ~HttpWorker();
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  // Runs `job` on the worker thread (it may call Perform).
  void Post(Job job);
  void Submit(HttpRequest request, std::function<void(HttpResponse)> done);
  // Jobs queued or running.
  size_t pending() const;
  // Blocks until nothing is queued or running (tests, shutdown).
  void WaitIdle();

 private:
  void Run();
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Job> jobs_;
  size_t running_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace lw::net
