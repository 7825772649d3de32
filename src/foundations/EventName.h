// The names of the events the game defines for EventDispacher. Each value is
// its own name, so a name read from a log or a test matches the constant.
#pragma once

namespace lw {

struct EventName {
  static constexpr const char* OnTrapAttack = "OnTrapAttack";
  static constexpr const char* OnEnemyAttack = "OnEnemyAttack";
  static constexpr const char* OnTap = "OnTap";
  static constexpr const char* OnPassingHole = "OnPassingHole";
  static constexpr const char* OnMoveToHole = "OnMoveToHole";
  static constexpr const char* DoWin = "DoWin";
};

}  // namespace lw
