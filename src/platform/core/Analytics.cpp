#include "platform/core/Analytics.h"

#include "platform/core/EventLog.h"

namespace lw {
namespace {
std::deque<Analytics::Event>& Recent() {
  static std::deque<Analytics::Event> events;
  return events;
}
constexpr size_t kKeep = 256;
}  // namespace

void Analytics::LogEvent(const std::string& name, nlohmann::json params) {
  EventLog::Emit("analytics", {{"name", name}, {"params", params}});
  auto& r = Recent();
  r.push_back({name, std::move(params)});
  if (r.size() > kKeep) r.pop_front();
}

const std::deque<Analytics::Event>& Analytics::recent() { return Recent(); }
void Analytics::ClearRecent() { Recent().clear(); }

}  // namespace lw
