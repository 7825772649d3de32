#include "platform/render/DirtyRegions.h"

#include <algorithm>

namespace lw {
namespace {

bool Overlap(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

void MergeOverlapping(std::vector<SDL_Rect>& boxes) {
  // The merged boxes so far never overlap one another. Each box in turn
  // swallows every merged box it meets (growing, it may meet more) and joins
  // them. Two boxes that overlap always belong together in the finest set, so
  // merging them never joins what that set keeps apart, and the end has no
  // overlaps left: it is that set. A frame's few hundred boxes cost one pass
  // over the merged ones each, not the rescans from the start that a merge
  // of the first overlapping pair at a time needs.
  size_t done = 0;  // boxes[0, done) are merged
  for (size_t i = 0; i < boxes.size(); ++i) {
    SDL_Rect b = boxes[i];
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t j = 0; j < done;) {
        if (Overlap(b, boxes[j])) {
          b = Union(b, boxes[j]);
          boxes[j] = boxes[--done];
          grew = true;
        } else {
          ++j;
        }
      }
    }
    boxes[done++] = b;
  }
  boxes.resize(done);
}

}  // namespace lw
