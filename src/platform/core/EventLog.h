// The headless event file: one JSON object a line, each with the game time
// "t" and a "kind" (log, analytics, stroke, level, outcome, pose, ...).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lw {

class EventLog {
 public:
  // Starts writing to the file (truncated) and mirrors every log line into it.
  static bool Open(const std::string& path);
  static void Close();
  static bool IsOpen();
  // Writes one event; "t" is set from the engine's game time. Does nothing when closed.
  static void Emit(const std::string& kind, nlohmann::json fields = nlohmann::json::object());
};

}  // namespace lw
