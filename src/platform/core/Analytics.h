// The analytics service as the game reaches it: events by name with text and
// number parameters. This local service records each event in the event file
// and keeps the last ones for inspection.
#pragma once

#include <deque>
#include <string>

#include <nlohmann/json.hpp>

namespace lw {

class Analytics {
 public:
  struct Event {
    std::string name;
    nlohmann::json params;
  };
  static void LogEvent(const std::string& name, nlohmann::json params = nlohmann::json::object());
  static const std::deque<Event>& recent();
  static void ClearRecent();
};

}  // namespace lw
