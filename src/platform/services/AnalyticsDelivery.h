// Sends queued analytics events on a thread of its own.
//
// With an endpoint: batches of at most `batchSize` events, oldest first, are
// POSTed as JSON (docs/services.md has the wire format). A 2xx answer
// acknowledges the batch. A network failure, a timeout, 408, 429 or a 5xx is
// retried after a back-off that doubles from `firstRetry` up to `maxRetry`.
// Any other 4xx means the receiver will never take the batch: it is dropped
// with an error line, so one bad event cannot stop every later one.
//
// Without an endpoint: each batch is appended to a JSON-lines file (one event
// a line, same fields as on the wire) and flushed to disk before it is
// acknowledged.
//
// Nothing here runs on the game's thread except Wake and the constructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/Http.h"
#include "platform/services/AnalyticsQueue.h"

namespace lw::services {

struct AnalyticsDeliveryOptions {
  std::string endpoint;   // http(s) address; empty: write to localFile
  std::string localFile;  // JSON-lines file used without an endpoint
  std::string app = "com.brannox.lumiwen";
  size_t batchSize = 20;
  std::chrono::milliseconds firstRetry{1000};
  std::chrono::milliseconds maxRetry{std::chrono::minutes(5)};
  net::HttpLimits limits;
};

class AnalyticsDelivery {
 public:
  AnalyticsDelivery(AnalyticsQueue& queue, AnalyticsDeliveryOptions options);
  // Stops the thread; a request under way ends within its limits.
  ~AnalyticsDelivery();
  AnalyticsDelivery(const AnalyticsDelivery&) = delete;
  AnalyticsDelivery& operator=(const AnalyticsDelivery&) = delete;

  // Tells the thread that events were added.
  void Wake();
  // Blocks until the queue is empty or `timeout` passes; true when empty.
  bool Flush(std::chrono::milliseconds timeout);

  // Counters for tests and the log.
  struct Stats {
    int batchesSent = 0;
    int attemptsFailed = 0;
    int batchesDropped = 0;
  };
  Stats stats() const;

  // The request body for a batch (also used by docs and tests).
  static std::string EncodeBatch(const std::vector<QueuedEvent>& events, const std::string& app,
                                 const std::string& installId, std::int64_t sentMs);

 private:
  enum class Outcome { Delivered, Retry, Dropped };
  void Run();
  Outcome Deliver(const std::vector<QueuedEvent>& batch);

  AnalyticsQueue& queue_;
  AnalyticsDeliveryOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, drained_;
  bool stop_ = false;
  bool woken_ = false;
  Stats stats_;
  std::thread thread_;
};

}  // namespace lw::services
