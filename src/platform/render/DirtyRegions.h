// The regions a retained frame draws again: the boxes of what changed, with
// overlapping ones merged so that no pixel is drawn twice.
#pragma once

#include <SDL.h>

#include <vector>

namespace lw {

// Replaces `boxes` by boxes that do not overlap one another, each the
// bounding box of some of the given ones, every given box inside one of
// them. Boxes are merged only where they (or what they were merged into)
// overlap, so the result is the finest such set: the same boxes, in some
// order, whatever order they came in. Empty boxes count like any other.
void MergeOverlapping(std::vector<SDL_Rect>& boxes);

}  // namespace lw
