// Checks every built level the way a player meets it: the reference stroke
// drawn at several moments after the load and a little off its place, the
// strokes that must not win, no stroke at all, and a seeded set of random
// strokes whose win share is reported. Prints one table row per level.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace lw {

class Level;

struct LevelSolution {
  std::vector<Vec2> stroke;  // the reference stroke: must win
  struct Losing {
    std::string name;
    std::vector<Vec2> stroke;  // empty: no stroke at all
    double start = -1;         // when drawing starts; -1: the reference's first moment
  };
  std::vector<Losing> mustNotWin;  // "no stroke" is always added
  // Something threatens the girl by itself: doing nothing must lose.
  bool threatens = false;
  // A level whose idea is timing: the reference wins when drawing starts
  // within [from, to] seconds of the load, and `cue` (an object path in the
  // level) is shown, hidden or moved as the window opens.
  struct Timing {
    double from = 0, to = 0;
    std::string cue;
  };
  std::optional<Timing> timing;
  // Reads Levels/Level_<n>.solution.json; nothing (and an error) when absent or malformed.
  static std::optional<LevelSolution> Load(int level, std::string& error);
};

struct ReplayResult {
  enum Outcome { Win, Lose, Undecided, Failed } outcome = Undecided;
  double decidedAt = 0;  // game seconds from the start of the replay
  double releasedAt = -1;  // when the finger lifted; -1 without a stroke
  static const char* Name(Outcome o);
};

// Plays one level on a fresh session and store. The stroke (empty: none) is
// drawn one point a frame from `start` seconds; the replay stops once the level
// is decided or `limit` seconds after the release (after the start without a
// stroke). `watch` runs after every frame while the level exists.
ReplayResult ReplayLevel(int level, const std::vector<Vec2>& stroke, double start, double limit,
                         const std::function<void(Level&, double now)>& watch = {});

// The random strokes of a level: bars, lids and scribbles inside the first
// drawable area, the same for the same level every time. A stroke whose first
// point `canStart` refuses (a press there would go to the interface, not
// start a stroke) is drawn anew; without `canStart` any point may start one.
std::vector<std::vector<Vec2>> RandomStrokes(int level, Vec2 areaMin, Vec2 areaMax, int count,
                                             const std::function<bool(Vec2 world)>& canStart = {});

// How the random strokes' win share moves through the game: the share over
// each stretch of the difficulty curve (1-5, 6-12, 13-30, 31-50, 51-70,
// 71-80) and the least-squares slope of the per-level share against the level
// number, in percentage points per ten levels (negative: later levels are
// harder to win by chance). `wins[i]` of `runs[i]` random strokes won level
// `levels[i]`.
struct DifficultyTrend {
  struct Band {
    int first = 0, last = 0;
    int levels = 0, wins = 0, runs = 0;  // levels of the band that were verified
    double share() const { return runs ? static_cast<double>(wins) / runs : 0; }
  };
  std::vector<Band> bands;
  double slopePer10 = 0;  // 0 with fewer than two levels
  static DifficultyTrend Of(const std::vector<int>& levels, const std::vector<int>& wins, const std::vector<int>& runs);
};

// `lumiwen verify-levels [--jobs N] [N...]`: 0 when every level passes every check.
int RunVerifyLevels(const std::vector<int>& levels, int jobs = 1);

}  // namespace lw
