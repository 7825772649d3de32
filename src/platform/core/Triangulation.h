// Triangulation of closed outlines, on an exact integer grid: ear clipping
// for the common case, GLU's tessellator for what ear clipping cannot do.
// Canvas fills polygons with it and the polygon decomposition builds its
// convex pieces on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/core/Math.h"

namespace lw {

// Triangles covering the region a closed outline fills under the non-zero
// winding rule: either winding, concave, crossing or touching itself. Three
// points per triangle, each counter-clockwise. Repeated and collinear points
// are dropped; an outline with a point that is not finite, or without area,
// gives none. Points are only rounded to an integer grid far finer than a
// float's own steps. An outline that crosses itself goes to GLU's
// tessellator, which takes time in proportion to its crossings.
std::vector<Vec2> TriangulateOutline(std::span<const Vec2> outline);

// The integer-grid steps the triangulation is made of, for code that builds
// on it. Coordinates stay below 2^29 in magnitude, so orientation tests are
// exact in 64 bits. Scratch space is kept per thread.
namespace grid {

using i64 = std::int64_t;

struct IPt {
  i64 x = 0, y = 0;
  bool operator==(const IPt&) const = default;
};

// Exact for coordinates below 2^29 in magnitude.
inline i64 Orient(IPt a, IPt b, IPt c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
inline int Sign(i64 v) { return (v > 0) - (v < 0); }

inline bool OnSegment(IPt p, IPt q, IPt r) {  // q on segment pr, given collinear
  return q.x <= std::max(p.x, r.x) && q.x >= std::min(p.x, r.x) && q.y <= std::max(p.y, r.y) &&
         q.y >= std::min(p.y, r.y);
}

// Twice the signed area of the ring (positive: counter-clockwise).
double SignedArea2(const std::vector<IPt>& pts, const std::vector<int>& ring);

// Rounds half away from zero, like llround, without the library call or a
// branch.
inline i64 RoundToGrid(double v) { return static_cast<i64>(v + std::copysign(0.5, v)); }

// The integer grid: world = grid / scale + origin.
struct Frame {
  double ox = 0, oy = 0, scale = 1;
  IPt ToGrid(double x, double y) const { return {RoundToGrid((x - ox) * scale), RoundToGrid((y - oy) * scale)}; }
  double WorldX(i64 x) const { return static_cast<double>(x) / scale + ox; }
  double WorldY(i64 y) const { return static_cast<double>(y) / scale + oy; }
};

// The outline's extent and the integer grid its finite points are snapped to.
struct Snapped {
  Frame frame;
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  size_t skipped = 0;  // points that were not finite
};

// Snaps the finite points of the outline to the grid, as pts with ring
// listing them in order: maxScale steps per unit at most, and coarser for an
// outline so large that |grid| would pass 2^29. False when fewer than three
// points are left or they have no extent.
bool Snap(std::span<const Vec2> outline, double maxScale, Snapped& s, std::vector<IPt>& pts, std::vector<int>& ring);

// Removes from the ring (indices into pts), until none is left: points within
// weld of the previous one, points within tolerance of the line through their
// neighbours, and spikes thinner than tolerance.
void CleanRing(const std::vector<IPt>& pts, std::vector<int>& ring, double weld, double tolerance);

struct CrossingCount {
  long pairs = 0;             // touching or crossing pairs of non-adjacent edges found
  bool stoppedEarly = false;  // more than the limit, or out of work budget
  bool touching = false;      // some pair touches or overlaps rather than crosses
};

// Finds the pairs of non-adjacent edges of a ring that touch or cross, and
// neighbouring edges that fold back onto each other; the pairs that cross
// properly (each edge's ends strictly on either side of the other) are listed
// in crossing as (lower edge, higher edge). closed holds the ring's points
// with the first repeated at the end. Stops once more than limit pairs are
// found, or after about budget steps.
CrossingCount FindCrossings(const std::vector<IPt>& closed, long limit, long budget,
                            std::vector<std::pair<int, int>>& crossing);

using Triangle = std::array<int, 3>;
// Neighbour across edge k (corner k to corner k+1) of each triangle, or -1.
using Neighbours = std::vector<std::array<int, 3>>;

// Triangulates each polygon (an outer ring, then its holes; indices into pts,
// no ring crossing another), appending counter-clockwise triangles and their
// neighbours across shared edges. GLU may add crossing points to pts.
void TriangulatePolygons(std::vector<IPt>& pts, const std::vector<std::vector<std::vector<int>>>& polygons,
                         std::vector<Triangle>& tris, Neighbours& nbs);

}  // namespace grid
}  // namespace lw
