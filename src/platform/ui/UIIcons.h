// The small vector icons drawn on UI images ("play", "back", "skip", "hint",
// "replay", "next", "levels", "music", "sound", "star", "lock"). Each is drawn
// in a square box on the screen with the canvas's own shapes, so it stays
// sharp at any size.
#pragma once

#include <span>
#include <string_view>

#include "platform/core/Math.h"

namespace lw {

class Canvas;

// Draws the icon `name` centred at `centerPx` (pixels, y from the top) in a
// square `sizePx` wide. `background` is the colour under it (holes such as
// the lock's keyhole are painted with it). False for an unknown name, which
// draws nothing.
bool DrawUIIcon(Canvas& canvas, std::string_view name, Vec2 centerPx, float sizePx, Color color,
                Color background);

// Every icon name DrawUIIcon knows.
std::span<const std::string_view> UIIconNames();

}  // namespace lw
