// Replays every level's reference stroke headless, and the strokes that must
// not win (no stroke at all, always), and reports a table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace lw {

struct LevelSolution {
  std::vector<Vec2> stroke;  // the reference stroke: must win
  struct Losing {
    std::string name;
    std::vector<Vec2> stroke;  // empty: no stroke at all
  };
  std::vector<Losing> mustNotWin;  // "no stroke" is always added
  double seconds = 14;             // how long a replay may take to decide
  // Reads Levels/Level_<n>.solution.json; nothing (and an error) when absent or malformed.
  static std::optional<LevelSolution> Load(int level, std::string& error);
};

struct ReplayResult {
  enum Outcome { Win, Lose, Undecided, Failed } outcome = Undecided;
  double decidedAt = 0;  // game seconds from the start of the replay
  static const char* Name(Outcome o);
};

// Plays one level with the stroke (empty: none) on a fresh session and store.
ReplayResult ReplayLevel(int level, const std::vector<Vec2>& stroke, double seconds, uint64_t seed = 1);

// `lumiwen verify-levels [N...]`: 0 when every reference wins and nothing that must not win does.
int RunVerifyLevels(const std::vector<int>& levels);

}  // namespace lw
