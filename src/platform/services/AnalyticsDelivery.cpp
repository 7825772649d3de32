/*
 * One worker thread drains the queue: Run peeks at the oldest batch, Deliver sends or writes it,
 * and the outcome decides whether the events are acknowledged or stay queued for another try.
 * Events leave the queue only after that decision, so a batch cut short by a stop is still there
 * for the next run when the queue is on disk. mutex_ guards stop_, woken_ and the counters, and is
 * taken before the queue's own lock.
 */
#include "platform/services/AnalyticsDelivery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/Log.h"

namespace lw::services {
namespace {

// Wall-clock time, since it goes into the request; the back-off uses steady_clock, which clock
// changes don't move.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

nlohmann::json EventJson(const QueuedEvent& e) {
  return {{"id", e.id}, {"name", e.name}, {"time", e.timeMs}, {"params", e.params}};
}

// Appends the lines and flushes them to disk; "" or the error.
std::string AppendLines(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  size_t off = 0;
  while (off < text.size()) {
    // A write may take only part of the text, so off advances by what was taken and the loop goes
    // on from there.
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close, which may overwrite errno.
      const std::string e = "cannot write " + path + ": " + std::strerror(errno);
      ::close(fd);
      return e;
    }
    off += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced ? "" : "cannot flush " + path;
}

}  // namespace

// thread_ is the last member declared, so the mutex, flags and counters exist before Run first
// touches them.
AnalyticsDelivery::AnalyticsDelivery(AnalyticsQueue& queue, AnalyticsDeliveryOptions options)
    : queue_(queue), options_(std::move(options)), thread_([this] { Run(); }) {}

AnalyticsDelivery::~AnalyticsDelivery() {
  {
    // Set under the mutex, so Run cannot test stop_ and then fall asleep past the notification.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void AnalyticsDelivery::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

// Wake comes before the lock because it takes the same mutex. It does not shorten a back-off, so a
// flush during one may time out.
bool AnalyticsDelivery::Flush(std::chrono::milliseconds timeout) {
  Wake();
  std::unique_lock lock(mutex_);
  return drained_.wait_for(lock, timeout, [this] { return queue_.size() == 0; });
}

AnalyticsDelivery::Stats AnalyticsDelivery::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

std::string AnalyticsDelivery::EncodeBatch(const std::vector<QueuedEvent>& events, const std::string& app,
                                           const std::string& installId, std::int64_t sentMs) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : events) list.push_back(EventJson(e));
  return nlohmann::json{{"app", app}, {"install", installId}, {"sent", sentMs}, {"events", list}}.dump();
}

AnalyticsDelivery::Outcome AnalyticsDelivery::Deliver(const std::vector<QueuedEvent>& batch) {
  if (options_.endpoint.empty()) {
    std::string lines;
    for (const auto& e : batch) lines += EventJson(e).dump() + "\n";
    const std::string error = AppendLines(options_.localFile, lines);
    if (error.empty()) return Outcome::Delivered;
    Log::Error("analytics: " + error);
    return Outcome::Retry;
  }
  net::HttpRequest req;
  req.method = "POST";
  req.url = options_.endpoint;
  req.headers = {"Content-Type: application/json"};
  req.body = EncodeBatch(batch, options_.app, queue_.installId(), NowMs());
  req.limits = options_.limits;
  const net::HttpResponse r = net::Perform(req);
  if (r.ok) return Outcome::Delivered;
  const long s = r.status;
  if (s >= 400 && s < 500 && s != 408 && s != 429) {
    Log::Error("analytics: the endpoint refused a batch of " + std::to_string(batch.size()) + " events (" + r.error +
               "); dropped");
    return Outcome::Dropped;
  }
  Log::Info("analytics: delivery failed (" + r.error + "); will retry");
  return Outcome::Retry;
}

void AnalyticsDelivery::Run() {
  auto backoff = options_.firstRetry;
  auto nextAttempt = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stop_) return;
      // Sleep until the back-off ends, then until there is something to send.
      wake_.wait_until(lock, nextAttempt, [this] { return stop_; });
      if (stop_) return;
      if (queue_.size() == 0) {
        drained_.notify_all();
        // woken_ remembers a Wake that came while the thread was busy, so an event added after the
        // size check still ends this wait.
        wake_.wait(lock, [this] { return stop_ || woken_; });
        woken_ = false;
        if (stop_) return;
      }
    }
    const auto batch = queue_.Peek(options_.batchSize);
    // A leftover woken_ can end the wait with nothing queued; the loop then simply goes round
    // again.
    if (batch.empty()) continue;
    const Outcome outcome = Deliver(batch);
    std::lock_guard lock(mutex_);
    if (outcome == Outcome::Retry) {
      ++stats_.attemptsFailed;
      nextAttempt = std::chrono::steady_clock::now() + backoff;
      // With the defaults the waits are 1 s, 2 s, 4 s and so on to 256 s, then 300 s each time.
      backoff = std::min(backoff * 2, options_.maxRetry);
      continue;
    }
    // Peek returns ascending seq, so events added during the delivery have higher numbers and
    // stay.
    queue_.Acknowledge(batch.back().seq);
    if (outcome == Outcome::Delivered) ++stats_.batchesSent;
    else ++stats_.batchesDropped;
    backoff = options_.firstRetry;
    nextAttempt = std::chrono::steady_clock::now();
    if (queue_.size() == 0) drained_.notify_all();
  }
}

}  // namespace lw::services
