/*
 * Writes each event to the event log and to a bounded list of recent ones, then passes it to the
 * installed sink, if there is one.
 */
#include "platform/core/Analytics.h"

#include <mutex>

#include "platform/core/EventLog.h"

namespace lw {
namespace {
std::mutex gMutex;
std::deque<Analytics::Event>& Recent() {
  static std::deque<Analytics::Event> events;
  return events;
}
Analytics::Sink& SinkSlot() {
  static Analytics::Sink sink;
  return sink;
}
constexpr size_t kKeep = 256;
}  // namespace

void Analytics::LogEvent(const std::string& name, nlohmann::json params) {
  Sink sink;
  {
    std::lock_guard lock(gMutex);
    EventLog::Emit("analytics", {{"name", name}, {"params", params}});
    auto& r = Recent();
    r.push_back({name, params});
    // The 257th event pushes out the oldest.
    if (r.size() > kKeep) r.pop_front();
    sink = SinkSlot();
  }
  // The sink runs from a copy after the lock is released, so it may call LogEvent or SetSink
  // itself without deadlocking.
  if (sink) sink(name, params);
}

Analytics::Sink Analytics::SetSink(Sink sink) {
  std::lock_guard lock(gMutex);
  Sink old = std::move(SinkSlot());
  SinkSlot() = std::move(sink);
  return old;
}

const std::deque<Analytics::Event>& Analytics::recent() { return Recent(); }
void Analytics::ClearRecent() {
  std::lock_guard lock(gMutex);
  Recent().clear();
}

}  // namespace lw
