/*
 * Turns script text or a list of points into a time-ordered list of pointer events and hands them
 * to a Pointer as game time passes. Load reads a file and leaves the checking to Parse, while
 * FromStroke builds the same kind of list directly. Feed walks the list with a cursor that only
 * moves forward, so it depends on the time order that both builders keep. World positions are
 * converted at feeding time, not when the script is built.
 */
#include "platform/input/PointerScript.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/input/Pointer.h"

namespace lw {
namespace {

// 16 * 2^20 = 16777216 bytes. Load compares the file's size with this before reading, so a larger
// file is turned down without being pulled into memory.
constexpr std::uintmax_t kMaxScriptBytes = 16u << 20;

// Splits at runs of spaces and tabs. The words are views into the caller's text, so they must not
// outlive it.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave i equal to start at the end of the line; without this test they would
    // add an empty word and upset the word count in Parse.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A finite decimal number, the whole word; a leading '+' is accepted. The
// characters are checked first because strtod also reads hexadecimal, "inf" and
// "nan"; the program keeps the "C" locale, so its decimal point is '.'. (The web
// build's library has no floating-point std::from_chars.)
bool ParseNumber(std::string_view word, double& out) {
  if (word.empty() || word.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return false;
  // strtod needs a terminated string, which a view into the middle of a line is not.
  const std::string w(word);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // make a good number fail.
  errno = 0;
  out = std::strtod(w.c_str(), &end);
  // The end check refuses words that are numbers only at the front: "1-2" passes the character
  // test, but strtod stops after the "1".
  return end == w.c_str() + w.size() && errno != ERANGE && std::isfinite(out);
}

std::string Quote(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '\'';
  q.append(s);
  q += '\'';
  return q;
}

}  // namespace

std::optional<PointerScript> PointerScript::Parse(std::string_view text, std::string* error) {
  PointerScript script;
  bool down = false;
  int lineNo = 0;
  auto fail = [&](const std::string& what) -> std::optional<PointerScript> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
    return std::nullopt;
  };
  size_t pos = 0;
  // Using <= gives the text after the last newline its own pass, even when empty. That pass sets
  // pos to size + 1, which ends the loop.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    // A '\r' from a CRLF file would otherwise stick to the last word and make y unreadable.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> w = Words(line);
    if (w.empty()) continue;
    if (w.size() != 4) {
      return fail("expected '<time> down|move|up <x> <y>', found " + std::to_string(w.size()) +
                  (w.size() == 1 ? " word" : " words"));
    }
    Event e;
    e.line = lineNo;
    if (!ParseNumber(w[0], e.time)) return fail("time " + Quote(w[0]) + " is not a finite number");
    if (e.time < 0) return fail("time " + Quote(w[0]) + " is negative");
    // Equal times are allowed and keep their file order. An earlier time is refused because Due
    // looks only at the next event, so an out-of-order one would be held up behind a later one.
    if (!script.list.empty() && e.time < script.list.back().time) {
      return fail("time " + Quote(w[0]) + " is earlier than the previous event's (line " +
                  std::to_string(script.list.back().line) + ")");
    }
    if (w[1] == "down") {
      e.verb = Verb::Down;
    } else if (w[1] == "move") {
      e.verb = Verb::Move;
    } else if (w[1] == "up") {
      e.verb = Verb::Up;
    } else {
      return fail("unknown verb " + Quote(w[1]) + " (expected down, move or up)");
    }
    double x, y;
    if (!ParseNumber(w[2], x)) return fail("x " + Quote(w[2]) + " is not a finite number");
    if (!ParseNumber(w[3], y)) return fail("y " + Quote(w[3]) + " is not a finite number");
    e.world = {static_cast<float>(x), static_cast<float>(y)};
    // Checked again after narrowing: 1e39 is finite as a double but too large for a float.
    if (!std::isfinite(e.world.x) || !std::isfinite(e.world.y)) {
      return fail("position is out of range");
    }
    // The pointer would silently drop these; say so instead of playing something else.
    if (e.verb == Verb::Down && down) return fail("down while the pointer is already down");
    if (e.verb == Verb::Up && !down) return fail("up while the pointer is not down");
    if (e.verb == Verb::Down) down = true;
    if (e.verb == Verb::Up) down = false;
    script.list.push_back(e);
  }
  // A script may end with the pointer still down; no closing up is required.
  return script;
}

std::optional<PointerScript> PointerScript::Load(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) -> std::optional<PointerScript> {
    if (error) *error = "pointer script " + Quote(path) + ": " + what;
    return std::nullopt;
  };
  std::error_code ec;
  // The error_code overload reports a missing or unreadable path through ec instead of throwing.
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail("cannot read it: " + ec.message());
  if (size > kMaxScriptBytes) return fail("too large (" + std::to_string(size) + " bytes)");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot open it: ") + std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail("read error");
  std::string parseError;
  auto script = Parse(buf.str(), &parseError);
  if (!script) return fail(parseError);
  return script;
}

PointerScript PointerScript::FromStroke(std::vector<Vec2> worldPoints, double startTime,
                                        double frameDt) {
  PointerScript script;
  if (worldPoints.empty()) return script;
  if (!std::isfinite(startTime) || startTime < 0 || !std::isfinite(frameDt) || frameDt <= 0) {
    Log::Error("Pointer script: a stroke needs a finite start time >= 0 and a positive frame time");
    return script;
  }
  for (Vec2 p : worldPoints) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      Log::Error("Pointer script: a stroke point is not finite; the stroke is dropped");
      return script;
    }
  }
  // Times from the index, not summed, so a long stroke does not drift.
  size_t n = worldPoints.size();
  // One event for each point plus the closing up.
  script.list.reserve(n + 1);
  for (size_t i = 0; i < n; ++i) {
    // With three points, startTime 1 and frameDt 0.5, the down is at 1, the moves at 1.5 and 2,
    // and the up at 2.5 on the third point. A single point gives a down and an up one frame apart.
    script.list.push_back({startTime + static_cast<double>(i) * frameDt, i == 0 ? Verb::Down : Verb::Move,
                           worldPoints[i], 0});
  }
  script.list.push_back({startTime + static_cast<double>(n) * frameDt, Verb::Up, worldPoints.back(), 0});
  return script;
}

void PointerScript::Feed(double now, Pointer& pointer,
                         const std::function<Vec2(Vec2 world)>& worldToScreenFromBottom) {
  // After a long frame several events can be due, and they are all queued in this one call.
  while (Due(now)) {
    const Event& e = list[next++];
    // An empty function means the positions are passed on unconverted.
    Vec2 screen = worldToScreenFromBottom ? worldToScreenFromBottom(e.world) : e.world;
    switch (e.verb) {
      case Verb::Down: pointer.QueueDown(screen); break;
      case Verb::Move: pointer.QueueMove(screen); break;
      case Verb::Up: pointer.QueueUp(screen); break;
    }
  }
}

}  // namespace lw
