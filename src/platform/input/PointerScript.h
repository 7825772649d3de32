// Timed pointer events for headless runs (`--script FILE`, `--stroke`).
// The text format is described in docs/pointer-script.md. Positions are in
// world units, as levels are authored; they become screen pixels when fed,
// through the camera of that moment.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace lw {

class Pointer;

class PointerScript {
 public:
  enum class Verb { Down, Move, Up };
  struct Event {
    double time = 0;  // game seconds
    Verb verb = Verb::Move;
    Vec2 world;
    int line = 0;     // source line, 0 for generated events
  };

  // nullopt and, when error is given, "line N: what is wrong" on bad input.
  static std::optional<PointerScript> Parse(std::string_view text, std::string* error);
  // Reads and parses a file; errors name the file.
  static std::optional<PointerScript> Load(const std::string& path, std::string* error);
  // Down at the first point at startTime, one move per frame through the rest,
  // and up at the last point one frame after it. An empty list gives an empty
  // script; a non-finite point or time, or a frameDt that is not positive,
  // gives an empty script and an error line.
  static PointerScript FromStroke(std::vector<Vec2> worldPoints, double startTime, double frameDt);

  // Queues, in order, every event with time <= now not fed yet. Call it with
  // the frame's game time before that frame's Pointer::BeginFrame. Times within
  // a microsecond count as reached, so a clock summed from a fixed step fires
  // an event authored at 0.1 in the frame whose time is 0.1.
  void Feed(double now, Pointer& pointer, const std::function<Vec2(Vec2 world)>& worldToScreenFromBottom);
  // Whether Feed at this time would queue anything (most frames of a script it would not).
  bool Due(double now) const { return next < list.size() && list[next].time <= now + kTimeSlack; }
  static constexpr double kTimeSlack = 1e-6;  // seconds; see Feed

  const std::vector<Event>& events() const { return list; }
  bool finished() const { return next >= list.size(); }
  double endTime() const { return list.empty() ? 0.0 : list.back().time; }
  void Rewind() { next = 0; }

 private:
  std::vector<Event> list;
  size_t next = 0;
};

}  // namespace lw
