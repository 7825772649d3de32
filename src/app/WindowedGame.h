// The game in a window: a portrait window, the game session, the fixed-step
// loop fed by the window's pointer, and clicks on the UI buttons.
#pragma once

#include "app/App.h"

namespace lw {

// Plays until the window is closed; with --seconds or --frames, stops after
// that much game time. Honours --seed, --level, --script, --events and
// --screenshot/--at (a PNG of what the window shows). 0 on a normal end; 1 when
// there is no display or the scene cannot start; 2 for options it cannot use.
int RunWindowed(const AppOptions& options);

}  // namespace lw
