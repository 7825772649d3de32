// Analytics events on their way out: validated, kept in a SQLite file of
// their own until a delivery acknowledges them, delivered in order.
//
// Durability: each event is committed when it is added (WAL journal,
// synchronous NORMAL: a kill of the program loses nothing; a power loss may
// lose the last events, which analytics tolerates). An event leaves the queue
// only when Acknowledge is called for it, in one transaction, so a delivery
// that was acknowledged is never sent again; one that was not is sent again
// with the same event id, which the receiver uses to drop duplicates.
//
// Safe to use from several threads (one lock around the connection).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace lw::services {

// Rules an event must keep to be queued.
struct AnalyticsRules {
  static constexpr size_t kMaxNameLength = 40;
  static constexpr size_t kMaxParameters = 25;
  static constexpr size_t kMaxParameterNameLength = 40;
  static constexpr size_t kMaxTextLength = 100;
};

// An empty string when the event may be sent, else why not. A name starts with
// a letter and has only letters, digits and '_'; parameter values are texts or
// finite numbers.
std::string ValidateAnalyticsEvent(const std::string& name, const nlohmann::json& params);

struct QueuedEvent {
  std::int64_t seq = 0;      // order in the queue
  std::string id;            // "<install id>-<seq>": stable across retries
  std::string name;
  nlohmann::json params;     // an object
  std::int64_t timeMs = 0;   // when it was queued, Unix milliseconds
};

class AnalyticsQueue {
 public:
  AnalyticsQueue() = default;
  ~AnalyticsQueue();
  AnalyticsQueue(const AnalyticsQueue&) = delete;
  AnalyticsQueue& operator=(const AnalyticsQueue&) = delete;

  // Opens or creates the queue file. A file that is not a queue of ours is set
  // aside as "<name>.damaged-<seconds>" and a new one is made. False (with
  // an error line) when no file could be opened: the queue then keeps events
  // in memory for this run.
  bool Open(const std::string& path);
  // Keeps events in memory only (runs without a data folder, tests).
  void OpenInMemory();

  // Validates and queues; false (and an error line naming the event) when the
  // event breaks a rule or cannot be stored.
  bool Add(const std::string& name, const nlohmann::json& params, std::int64_t timeMs);
  // The oldest events, at most `max`.
  std::vector<QueuedEvent> Peek(size_t max) const;
  // Removes every event up to and including `lastSeq`.
  void Acknowledge(std::int64_t lastSeq);
  size_t size() const;
  // A random id made when the queue file was created.
  const std::string& installId() const { return installId_; }

 private:
  bool OpenLocked(const std::string& path, std::string& error);
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string installId_;
  // Used when no file could be opened.
  std::vector<QueuedEvent> memory_;
  std::int64_t nextMemorySeq_ = 1;
};

}  // namespace lw::services
