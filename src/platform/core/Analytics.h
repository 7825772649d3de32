// The analytics service as the game reaches it: events by name with text and
// number parameters. Every event is recorded in the event file and kept among
// the last ones for inspection, then handed to the sink: the services runtime
// of the run installs one that validates, queues and delivers it
// (platform/services/Runtime.h). Without a sink the event goes no further.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace lw {

class Analytics {
 public:
  struct Event {
    std::string name;
    nlohmann::json params;
  };
  using Sink = std::function<void(const std::string& name, const nlohmann::json& params)>;

  // Main thread, or any thread once a sink is installed that allows it.
  static void LogEvent(const std::string& name, nlohmann::json params = nlohmann::json::object());
  // Installs the sink (an empty one removes it); returns the one it replaced.
  static Sink SetSink(Sink sink);
  static const std::deque<Event>& recent();
  static void ClearRecent();
};

}  // namespace lw
