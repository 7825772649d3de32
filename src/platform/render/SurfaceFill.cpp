#include "platform/render/SurfaceFill.h"

#include <algorithm>
#include <cstdint>

namespace lw {
namespace {

// A vertex as SDL's rasteriser sees it: truncated to a whole pixel, then in
// half pixels (so that pixel centres are whole numbers too).
struct Fixed {
  int x, y;
};

Fixed ToFixed(const SDL_FPoint& p) { return {static_cast<int>(p.x) * 2, static_cast<int>(p.y) * 2}; }

int64_t Cross(Fixed a, Fixed b, int64_t cx, int64_t cy) {
  return static_cast<int64_t>(b.x - a.x) * (cy - a.y) - static_cast<int64_t>(b.y - a.y) * (cx - a.x);
}

// Pixel centres exactly on an edge belong to the triangle only on its top
// and left edges, so two triangles sharing an edge never both take a pixel.
bool TopLeft(Fixed a, Fixed b, bool clockwise) {
  if (clockwise) return (a.y == b.y && a.x < b.x) || b.y < a.y;
  return (a.y == b.y && b.x < a.x) || a.y < b.y;
}

// floor(a / d) for d > 0, from a double estimate corrected in whole
// numbers: an integer division costs more than the rest of a small
// triangle's row put together.
int64_t FloorDiv(int64_t a, int64_t d, double inv) {
  auto q = static_cast<int64_t>(static_cast<double>(a) * inv);  // then corrected either way
  while (q * d > a) --q;
  while ((q + 1) * d <= a) ++q;
  return q;
}

void FillSpan(SDL_Surface* s, int x0, int x1, int y, Uint32 pixel) {  // [x0, x1)
  auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch);
  std::fill(row + x0, row + x1, pixel);
}

bool Intersect(SDL_Rect& r, const SDL_Rect& clip) {
  const int x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
  const int x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
  if (r.w <= 0 || r.h <= 0 || x1 <= x0 || y1 <= y0) return false;
  r = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

// Boxes of at most this many pixels are filled pixel by pixel.
constexpr int kSmallBox = 48;

// A triangle with area whose pixel box `box` (already clipped) is not empty.
void FillTriangleIn(SDL_Surface* s, const SDL_Rect& box, Fixed d0, Fixed d1, Fixed d2, int64_t area, Uint32 pixel) {
  const bool clockwise = area > 0;
  const int64_t sign = clockwise ? 1 : -1;
  // Each edge function f = row + x * dx + y * dy (pixel x, y from the box's
  // corner) is >= 0 inside. A level edge (dx = 0) only limits the rows. On a
  // row, an edge with dx > 0 bounds the span on the left at x = -floor(f0 /
  // dx), one with dx < 0 on the right at x = floor(f0 / -dx) (f0 the row's f
  // at x = 0): that quotient is stepped a row at a time with its remainder,
  // so every row's bounds are exact without a division. A triangle has one
  // or two edges on each side; one is counted twice when alone.
  struct Bound {
    int64_t q, r, d;        // f0 = q * d + r, 0 <= r < d = |dx|
    int64_t stepQ, stepR;   // dy = stepQ * d + stepR, 0 <= stepR < d
    void Step() {
      q += stepQ;
      r += stepR;
      if (r >= d) {
        r -= d;
        ++q;
      }
    }
  };
  struct Line {
    int64_t row, dx, dy;
  } e[3];
  const int64_t cx = 2 * static_cast<int64_t>(box.x) + 1, cy = 2 * static_cast<int64_t>(box.y) + 1;
  const Fixed from[3] = {d1, d2, d0}, to[3] = {d2, d0, d1};
  for (int k = 0; k < 3; ++k) {
    Line& g = e[k];
    const int64_t bias = TopLeft(from[k], to[k], clockwise) ? 0 : -1;
    g.row = sign * Cross(from[k], to[k], cx, cy) + bias;
    g.dx = sign * 2 * static_cast<int64_t>(from[k].y - to[k].y);
    g.dy = sign * 2 * static_cast<int64_t>(to[k].x - from[k].x);
  }
  if (box.w * box.h <= kSmallBox) {
    // A few pixels (a round join, a sliver of an outline): each centre is
    // tested against all three edges, three additions a pixel, cheaper than
    // the spans' set-up (a level edge's rows would cost a division).
    auto* pixels = static_cast<Uint8*>(s->pixels);
    int64_t rows[3] = {e[0].row, e[1].row, e[2].row};
    for (int y = 0; y < box.h; ++y) {
      auto* row = reinterpret_cast<Uint32*>(pixels + static_cast<ptrdiff_t>(box.y + y) * s->pitch) + box.x;
      int64_t f0 = rows[0], f1 = rows[1], f2 = rows[2];
      for (int x = 0; x < box.w; ++x) {
        row[x] = (f0 | f1 | f2) >= 0 ? pixel : row[x];  // no branch to mispredict
        f0 += e[0].dx;
        f1 += e[1].dx;
        f2 += e[2].dx;
      }
      for (int k = 0; k < 3; ++k) rows[k] += e[k].dy;
    }
    return;
  }
  // A level edge (dx = 0) limits the rows; the triangle has area, so no edge
  // has dx = dy = 0.
  int64_t y0 = 0, y1 = box.h;  // the rows [y0, y1) the level edges leave
  for (const Line& g : e) {
    if (g.dx != 0) continue;
    if (g.dy > 0) {
      y0 = std::max(y0, -FloorDiv(g.row, g.dy, 1.0 / static_cast<double>(g.dy)));
    } else if (g.dy < 0) {
      y1 = std::min(y1, FloorDiv(g.row, -g.dy, 1.0 / static_cast<double>(-g.dy)) + 1);
    }
  }
  if (y0 >= y1) return;
  Bound left[2], right[2];
  int nl = 0, nr = 0;
  for (const Line& g : e) {
    if (g.dx == 0) continue;
    const bool isLeft = g.dx > 0;
    if ((isLeft ? nl : nr) == 2) continue;  // the three dx sum to zero: never three on a side
    Bound& b = isLeft ? left[nl++] : right[nr++];
    b.d = isLeft ? g.dx : -g.dx;
    const double inv = 1.0 / static_cast<double>(b.d);
    const int64_t f0 = g.row + y0 * g.dy;
    b.q = FloorDiv(f0, b.d, inv);
    b.r = f0 - b.q * b.d;
    b.stepQ = FloorDiv(g.dy, b.d, inv);
    b.stepR = g.dy - b.stepQ * b.d;
  }
  if (nl == 0 || nr == 0) return;
  if (nl == 1) left[1] = left[0];
  if (nr == 1) right[1] = right[0];
  const int64_t lastX = box.w - 1;
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t lo = std::max<int64_t>({0, -left[0].q, -left[1].q});
    const int64_t hi = std::min<int64_t>({lastX, right[0].q, right[1].q});
    if (lo <= hi) {
      FillSpan(s, box.x + static_cast<int>(lo), box.x + static_cast<int>(hi) + 1, box.y + static_cast<int>(y), pixel);
    }
    left[0].Step();
    left[1].Step();
    right[0].Step();
    right[1].Step();
  }
}

// SDL fills an axis-aligned rectangle from its float corner and size, each
// truncated, at least one pixel each way.
void FillRectangle(SDL_Surface* s, const SDL_Rect& clip, const SDL_FPoint& a, const SDL_FPoint& b, Uint32 pixel) {
  const float w = b.x - a.x, h = b.y - a.y;
  if (w == 0.0f || h == 0.0f) return;
  SDL_Rect r{static_cast<int>(a.x), static_cast<int>(a.y), std::max(static_cast<int>(w), 1),
             std::max(static_cast<int>(h), 1)};
  if (!Intersect(r, clip)) return;
  for (int y = r.y; y < r.y + r.h; ++y) FillSpan(s, r.x, r.x + r.w, y, pixel);
}

bool Same(const SDL_FPoint& a, const SDL_FPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

bool CanFillDirectly(const SDL_Surface* target) {
  return target && target->pixels && target->format && target->format->BytesPerPixel == 4 && !SDL_MUSTLOCK(target);
}

int FillOpaqueGeometry(SDL_Surface* target, const SDL_Rect& clipIn, const SDL_Vertex* v, int count, Uint32 pixel) {
  SDL_Rect clip = clipIn;
  if (!Intersect(clip, SDL_Rect{0, 0, target->w, target->h})) return 0;
  int rectangles = 0;
  auto xy = [v](int k) -> const SDL_FPoint& { return v[k].position; };
  // Nearly half of an outline's triangles have no area once their corners
  // are whole pixels, and many lie outside the clip: both are let go here,
  // before the filler's set-up.
  const int clipX1 = clip.x + clip.w, clipY1 = clip.y + clip.h;
  auto tri = [&](const int k[3]) {
    const Fixed d0 = ToFixed(xy(k[0])), d1 = ToFixed(xy(k[1])), d2 = ToFixed(xy(k[2]));
    const int64_t area = Cross(d0, d1, d2.x, d2.y);
    if (area == 0) return;
    const int x0 = std::max(std::min({d0.x, d1.x, d2.x}) >> 1, clip.x);
    const int x1 = std::min(std::max({d0.x, d1.x, d2.x}) >> 1, clipX1);
    const int y0 = std::max(std::min({d0.y, d1.y, d2.y}) >> 1, clip.y);
    const int y1 = std::min(std::max({d0.y, d1.y, d2.y}) >> 1, clipY1);
    if (x1 <= x0 || y1 <= y0) return;
    FillTriangleIn(target, SDL_Rect{x0, y0, x1 - x0, y1 - y0}, d0, d1, d2, area, pixel);
  };
  // The pairing SDL does: a triangle that repeats two corners of the one
  // before it, the two making an axis-aligned rectangle, is filled as that
  // rectangle; any other triangle on its own.
  int prev[3] = {-1, -1, -1};
  for (int i = 0; i + 2 < count; i += 3) {
    // Half of an axis-aligned rectangle has two corners on one column and
    // two on one row (a triangle with a repeated corner has both); any other
    // triangle cannot pair, and its corners are all different, so the
    // matching below would leave it as it is.
    if (prev[0] != -1) {
      const SDL_FPoint p0 = xy(i), p1 = xy(i + 1), p2 = xy(i + 2);
      const bool column = p0.x == p1.x || p1.x == p2.x || p0.x == p2.x;
      const bool row = p0.y == p1.y || p1.y == p2.y || p0.y == p2.y;
      if (!(column && row)) {
        tri(prev);
        prev[0] = i, prev[1] = i + 1, prev[2] = i + 2;
        continue;
      }
    }
    int k[3];
    for (int j = 0; j < 3; ++j) {
      k[j] = i + j;
      if (prev[0] == -1) continue;
      for (int p : prev) {
        if (Same(xy(p), xy(i + j))) {
          k[j] = p;
          break;
        }
      }
    }
    if (prev[0] == -1) {
      std::copy(k, k + 3, prev);
      continue;
    }
    int shared = 0;
    for (int p : prev) shared += (p == k[0] || p == k[1] || p == k[2]) ? 1 : 0;
    bool rect = shared == 2;
    int A = -1, B = -1, C = -1, C2 = -1;
    if (rect) {
      const SDL_FPoint p0 = xy(k[0]), p1 = xy(k[1]), p2 = xy(k[2]);
      if (p0.x <= p1.x && p0.y <= p1.y) {
        A = (p0.x <= p2.x && p0.y <= p2.y) ? k[0] : k[2];
      } else {
        A = (p1.x <= p2.x && p1.y <= p2.y) ? k[1] : k[2];
      }
      if (p0.x >= p1.x && p0.y >= p1.y) {
        B = (p0.x >= p2.x && p0.y >= p2.y) ? k[0] : k[2];
      } else {
        B = (p1.x >= p2.x && p1.y >= p2.y) ? k[1] : k[2];
      }
      C = (k[0] != A && k[0] != B) ? k[0] : (k[1] != A && k[1] != B) ? k[1] : k[2];
      C2 = (prev[0] != A && prev[0] != B) ? prev[0] : (prev[1] != A && prev[1] != B) ? prev[1] : prev[2];
      const SDL_FPoint a = xy(A), b = xy(B);
      for (int corner : {C, C2}) {
        const SDL_FPoint c = xy(corner);
        if (!((a.x == c.x && b.y == c.y) || (a.y == c.y && b.x == c.x))) rect = false;
      }
    }
    if (rect) {
      FillRectangle(target, clip, xy(A), xy(B), pixel);
      ++rectangles;
      prev[0] = -1;
    } else {
      tri(prev);
      std::copy(k, k + 3, prev);
    }
  }
  if (prev[0] != -1) tri(prev);
  return rectangles;
}

}  // namespace lw
