// Delays and rounding used across the game.
#pragma once

#include "common/Callback.h"
#include "platform/core/Routine.h"

namespace lw {

class Component;

struct TaskUtil {
  // Starts a routine on the owner that waits `seconds` of game time, then runs
  // the action (nothing if it is empty). If the owner's object is destroyed or
  // deactivated first, the action never runs.
  static RoutineHandle Delay(Component* owner, Callback<> action, float seconds);
  // The routine itself, for callers that start it on an owner of their choosing.
  static Routine IEDelay(float seconds, Callback<> action);
  // Rounds to `digits` decimals; halves go to the even neighbour.
  static float Round(float value, int digits);
};

}  // namespace lw
