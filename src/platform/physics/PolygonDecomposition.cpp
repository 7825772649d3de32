#include "platform/physics/PolygonDecomposition.h"

#include <GL/glu.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <numeric>
#include <string>

#include "platform/core/Log.h"

// How it works:
//  1. Skip non-finite points and snap the rest to an integer grid (about
//     7.6e-6 units) so every orientation test below is exact.
//  2. Weld consecutive points, drop collinear points and zero-width spikes.
//  3. Find the places where the ring touches or crosses itself (a sweep over
//     x-monotone chains, or a grid of edges for a ring of many short chains;
//     stopped early once there are many):
//     - none: the ring is its own filled region;
//     - a moderate number: the exact non-zero union, as simple outer rings
//       with holes. Where edges only cross properly, it comes from cutting
//       the ring at its crossings and keeping the pieces that have winding
//       number 0 on one side and 1 or -1 on the other; rings that touch or
//       overlap themselves go to Clipper;
//     - very many (a scribble that folds onto itself at every point): the
//       exact union has as many corners as crossings, mostly around slivers
//       far thinner than any piece may be, and takes a visible freeze to
//       build and triangulate. The fill is then sampled on a grid of cells as
//       wide as the thinnest allowed piece and the outline of the cells that
//       are mostly filled is traced (marching squares). That outline keeps
//       the solid parts to within a quarter of a cell and leaves out the
//       combs of slivers.
//  4. Ear clipping (hole bridging, reflex points in a uniform grid for the ear
//     test) triangulates, and records which triangles share an edge.
//  5. Triangles are flipped towards Delaunay, then merged across shared
//     diagonals while the result stays convex and within the vertex limit
//     (Hertel-Mehlhorn). Points within a small tolerance of a straight line
//     are dropped from a piece, so a long straight band becomes one quad
//     instead of a row of them.
//  6. Every piece is checked with IsBox2DSafeConvex in the float coordinates
//     Box2D will see; a failing piece is replaced by its own valid triangles.
// Scratch buffers live in a per-thread workspace, so a call allocates little
// beyond the pieces it returns.

namespace lw {
namespace {

using i64 = std::int64_t;

// Box2D 2.4.1: b2_linearSlop 0.005, b2PolygonShape::Set welds points closer
// than 0.5 * b2_linearSlop, b2_maxPolygonVertices 8, and the centroid needs an
// area above b2_epsilon (FLT_EPSILON). We keep well clear of all of them.
constexpr int kBox2DMaxVertices = 8;
constexpr double kSafeWeld = 0.005;         // twice Box2D's weld distance
constexpr double kSafeMargin = 0.0005;      // point to edge line, for a strict hull
constexpr double kSafeThickness = 0.005;
constexpr double kSafeArea = 1e-5;          // about 80 * b2_epsilon
// Merging works with slightly stricter numbers so that rounding to float
// afterwards cannot push a piece over the limits above.
constexpr double kMergeMargin = kSafeMargin * 1.2;
constexpr double kMergeWeld = kSafeWeld * 1.01;
// A piece may leave out boundary points that lie this close to its straight
// edge, on either side. It is well inside Box2D's polygon skin (0.01), so the
// difference cannot be seen, and it lets a gently curving band merge into far
// fewer pieces.
constexpr double kDropTolerance = 0.002;
// Points this close to the line through their neighbours are dropped while
// cleaning the input ring. The area changes by at most this much times half
// the perimeter (a fraction of a percent for a stroke), and a smooth stroke
// loses about half its points, which halves the work after.
constexpr double kCleanTolerance = 5e-4;
// When the fill is sampled instead of computed exactly: once the touching or
// crossing edge pairs outnumber the ring's points this many times over (plus
// a few hundred), if the outline is small enough for a fine grid; otherwise
// only beyond kMaxExactCrossings pairs, which the exact union handles in a
// few milliseconds. A thick stroke crossing itself makes 4 to 16 pairs per
// crossing, so loops and sharp corners stay far below either.
constexpr long kRasterCrossingsPerPoint = 4;
constexpr long kMaxExactCrossings = 20000;
// Sampled fill: at most this many cells; this many sample lines per row of
// cells; and the share of a cell that has to be filled for it to count. Three
// quarters leaves out combs of slivers, which fill about half.
constexpr long kRasterMaxCells = 1L << 17;
constexpr int kRasterLines = 2;
constexpr float kRasterLevel = 0.75f;
// The traced outline steps a little from cell to cell; points within this
// share of a cell of the line through their neighbours are dropped, which
// takes out the steps and leaves fewer, fuller pieces.
constexpr double kRasterSmoothing = 0.2;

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

// Closed segments p1q1 and p2q2 share at least one point.
bool SegmentsIntersect(IPt p1, IPt q1, IPt p2, IPt q2) {
  int o1 = Sign(Orient(p1, q1, p2)), o2 = Sign(Orient(p1, q1, q2));
  int o3 = Sign(Orient(p2, q2, p1)), o4 = Sign(Orient(p2, q2, q1));
  if (o1 != o2 && o3 != o4) return true;
  if (o1 == 0 && OnSegment(p1, p2, q1)) return true;
  if (o2 == 0 && OnSegment(p1, q2, q1)) return true;
  if (o3 == 0 && OnSegment(p2, p1, q2)) return true;
  if (o4 == 0 && OnSegment(p2, q1, q2)) return true;
  return false;
}

double SignedArea2(const std::vector<IPt>& pts, const std::vector<int>& ring) {
  double sum = 0;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const IPt& a = pts[ring[j]];
    const IPt& b = pts[ring[i]];
    sum += static_cast<double>(a.x) * static_cast<double>(b.y) -
           static_cast<double>(b.x) * static_cast<double>(a.y);
  }
  return sum;
}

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

// The stack CleanRing works on, kept from call to call.
struct CleanScratch {
  std::vector<int> stack;
};

// Removes, until none is left: points within weld distance of the previous
// point, points within tolerance of the line through their neighbours, and
// thin spikes. Works in place on a ring of indices into pts, in one pass with
// a stack of kept points (each removal re-checks the point before it), then
// once more round the seam where the ring closes.
void CleanRing(const std::vector<IPt>& pts, std::vector<int>& ring, double weld, double tolerance,
               CleanScratch& s) {
  const size_t n = ring.size();
  if (n < 3) {
    ring.clear();
    return;
  }
  const double weld2 = weld * weld;
  const double tol2 = tolerance * tolerance;
  // Whether b goes, between a and c.
  auto removable = [&](int ia, int ib, int ic) {
    const IPt a = pts[static_cast<size_t>(ia)], b = pts[static_cast<size_t>(ib)], c = pts[static_cast<size_t>(ic)];
    const double abx = static_cast<double>(b.x - a.x), aby = static_cast<double>(b.y - a.y);
    const double bcx = static_cast<double>(c.x - b.x), bcy = static_cast<double>(c.y - b.y);
    const double ab2 = abx * abx + aby * aby;
    if (ab2 < weld2) return true;
    const double cross = static_cast<double>(Orient(a, b, c));
    const double cross2 = cross * cross;
    if (abx * bcx + aby * bcy >= 0) {
      const double acx = abx + bcx, acy = aby + bcy;
      return cross2 <= tol2 * (acx * acx + acy * acy);
    }
    // The ring turns back: a spike, thin if its height is small.
    return cross2 <= tol2 * std::max(ab2, bcx * bcx + bcy * bcy);
  };
  std::vector<int>& kept = s.stack;
  kept.clear();
  for (size_t i = 0; i < n; ++i) {
    const int c = ring[i];
    while (kept.size() >= 2 && removable(kept[kept.size() - 2], kept.back(), c)) kept.pop_back();
    kept.push_back(c);
  }
  // Round the seam: the last points against the first, and the first
  // against the last, until neither end changes.
  size_t head = 0;
  for (bool changed = true; changed && kept.size() - head >= 3;) {
    changed = false;
    while (kept.size() - head >= 3 && removable(kept[kept.size() - 2], kept.back(), kept[head])) {
      kept.pop_back();
      changed = true;
    }
    while (kept.size() - head >= 3 && removable(kept.back(), kept[head], kept[head + 1])) {
      ++head;
      changed = true;
    }
  }
  if (kept.size() - head < 3) {
    ring.clear();
    return;
  }
  ring.assign(kept.begin() + static_cast<std::ptrdiff_t>(head), kept.end());
}

struct CrossingCount {
  long pairs = 0;             // touching or crossing pairs of non-adjacent edges found
  bool stoppedEarly = false;  // more than the limit, or out of work budget
  bool touching = false;      // some pair touches or overlaps rather than crosses
};

// Finds the pairs of non-adjacent edges of a ring that touch or cross, and
// neighbouring edges that fold back onto each other; the pairs that cross
// properly (each edge's ends strictly on either side of the other) are listed
// as (lower edge, higher edge). Stops once more than limit pairs are found,
// or after about budget steps.
//
// A ring made of long x-monotone chains (a stroke's outline, mostly) is swept
// chain against chain: edges of one chain cannot meet, and two chains whose
// boxes overlap are compared in one left-to-right pass over both. A ring of
// many short chains (a zig-zag) would make that quadratic, so its edges are
// put in a uniform grid instead and each edge is compared with those sharing
// a cell.
class CrossingFinder {
 public:
  // q holds the ring's points with the first repeated at the end.
  CrossingCount Run(const std::vector<IPt>& q, long limit, long budget, std::vector<std::pair<int, int>>& crossing) {
    q_ = &q;
    crossing_ = &crossing;
    crossing.clear();
    result_ = {};
    limit_ = limit;
    budget_ = budget;
    n_ = static_cast<int>(q.size()) - 1;
    for (int i = 0; i < n_; ++i) {
      const IPt &a = At(i - 1), &b = q[i], &c = q[i + 1];
      if (Orient(a, b, c) == 0 && (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) <= 0) {
        result_.touching = true;
        if (Found()) return result_;
      }
    }
    if (!BuildChains()) return result_;  // no x extent: no area, but nothing crosses either
    if (chains_.size() > 64 && chains_.size() * 8 > static_cast<size_t>(n_)) {
      SweepGrid();
    } else {
      SweepChains();
    }
    return result_;
  }

 private:
  struct Chain {
    int first, count, sign;
    i64 minX, maxX, minY, maxY;
  };

  const IPt& At(int i) const { return (*q_)[static_cast<size_t>(i >= n_ ? i - n_ : (i < 0 ? i + n_ : i))]; }
  bool Found() {
    if (++result_.pairs > limit_) result_.stoppedEarly = true;
    return result_.stoppedEarly;
  }
  bool Adjacent(int e, int f) const {
    const int d = e - f;
    return d == 1 || d == -1 || d == n_ - 1 || d == 1 - n_;
  }
  // Whether edges e and f meet (and not as neighbours); records the kind.
  bool Meets(int e, int f) {
    if (Adjacent(e, f)) return false;
    const std::vector<IPt>& q = *q_;
    const IPt &p1 = q[e], &q1 = q[e + 1], &p2 = q[f], &q2 = q[f + 1];
    const int o1 = Sign(Orient(p1, q1, p2)), o2 = Sign(Orient(p1, q1, q2));
    const int o3 = Sign(Orient(p2, q2, p1)), o4 = Sign(Orient(p2, q2, q1));
    if (o1 * o2 < 0 && o3 * o4 < 0) {
      crossing_->push_back({std::min(e, f), std::max(e, f)});
      return true;
    }
    if (o1 != o2 && o3 != o4) {  // an end on the other edge, or on its line
      result_.touching = true;
      return true;
    }
    if ((o1 == 0 && OnSegment(p1, p2, q1)) || (o2 == 0 && OnSegment(p1, q2, q1)) ||
        (o3 == 0 && OnSegment(p2, p1, q2)) || (o4 == 0 && OnSegment(p2, q1, q2))) {
      result_.touching = true;
      return true;
    }
    return false;
  }
  int Dir(int e) const {
    const i64 dx = At(e + 1).x - At(e).x;
    return (dx > 0) - (dx < 0);
  }

  bool BuildChains() {
    // Start at an edge where the x direction changes.
    int start = -1;
    for (int e = 0; e < n_ && start < 0; ++e) {
      const int d = Dir(e);
      if (d == 0) continue;
      int back = e - 1;
      while (back > e - n_ && Dir(back) == 0) --back;
      if (Dir(back) != d) start = e;
    }
    if (start < 0) return false;
    chains_.clear();
    for (int e = start; e < start + n_;) {
      Chain c{e, 0, Dir(e), INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
      while (e < start + n_ && (Dir(e) == c.sign || Dir(e) == 0)) {
        for (const IPt* p : {&At(e), &At(e + 1)}) {
          c.minX = std::min(c.minX, p->x); c.maxX = std::max(c.maxX, p->x);
          c.minY = std::min(c.minY, p->y); c.maxY = std::max(c.maxY, p->y);
        }
        ++c.count;
        ++e;
      }
      chains_.push_back(c);
    }
    return true;
  }

  void SweepChains() {
    const std::vector<IPt>& q = *q_;
    // Edge k of a chain, counted left to right.
    auto edgeOf = [&](const Chain& c, int k) {
      int e = c.sign > 0 ? c.first + k : c.first + c.count - 1 - k;
      return e >= n_ ? e - n_ : e;
    };
    auto lo = [&](int e) { return std::min(q[e].x, q[e + 1].x); };
    auto hi = [&](int e) { return std::max(q[e].x, q[e + 1].x); };
    order_.resize(chains_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
    std::sort(order_.begin(), order_.end(), [&](int l, int r) { return chains_[l].minX < chains_[r].minX; });
    for (size_t oi = 0; oi < order_.size(); ++oi) {
      const Chain& a = chains_[order_[oi]];
      for (size_t oj = oi + 1; oj < order_.size() && chains_[order_[oj]].minX <= a.maxX; ++oj) {
        const Chain& b = chains_[order_[oj]];
        if (--budget_ < 0) {
          result_.stoppedEarly = true;
          return;
        }
        if (b.maxY < a.minY || a.maxY < b.minY) continue;
        const i64 from = std::max(a.minX, b.minX);
        int i = 0, j = 0;
        while (i < a.count && hi(edgeOf(a, i)) < from) ++i;
        while (j < b.count && hi(edgeOf(b, j)) < from) ++j;
        budget_ -= i + j;
        while (i < a.count && j < b.count) {
          --budget_;
          int e = edgeOf(a, i), f = edgeOf(b, j);
          if (lo(e) > a.maxX || lo(f) > b.maxX) break;
          if (Meets(e, f) && Found()) return;
          if (hi(e) < hi(f)) {
            ++i;
          } else if (hi(f) < hi(e)) {
            ++j;
          } else {
            // Both end at the same x: the next edges of one (vertical ones,
            // and the first after them) may still touch this edge there.
            for (int k = j + 1; k < b.count; ++k) {
              int g = edgeOf(b, k);
              if (Meets(e, g) && Found()) return;
              if (hi(g) != lo(g)) break;
            }
            ++i;
          }
        }
      }
    }
  }

  void SweepGrid() {
    const std::vector<IPt>& q = *q_;
    i64 minX = q[0].x, minY = q[0].y, maxX = minX, maxY = minY;
    double length = 0;
    for (int i = 0; i < n_; ++i) {
      minX = std::min(minX, q[i].x); maxX = std::max(maxX, q[i].x);
      minY = std::min(minY, q[i].y); maxY = std::max(maxY, q[i].y);
      length += std::fabs(static_cast<double>(q[i + 1].x - q[i].x)) + std::fabs(static_cast<double>(q[i + 1].y - q[i].y));
    }
    // Cells about as wide as an edge is long, and no more than a few per edge.
    const double w = static_cast<double>(maxX - minX) + 1, h = static_cast<double>(maxY - minY) + 1;
    double cell = std::max(length / n_, std::sqrt(w * h / (4.0 * n_)));
    const int gw = std::clamp(static_cast<int>(w / cell) + 1, 1, 2048), gh = std::clamp(static_cast<int>(h / cell) + 1, 1, 2048);
    const double sx = gw / w, sy = gh / h;
    auto cellX = [&](i64 x) { return std::min(gw - 1, static_cast<int>(static_cast<double>(x - minX) * sx)); };
    auto cellY = [&](i64 y) { return std::min(gh - 1, static_cast<int>(static_cast<double>(y - minY) * sy)); };
    cellStart_.assign(static_cast<size_t>(gw) * gh + 1, 0);
    auto forCells = [&](int e, auto&& visit) {
      const IPt a = q[e], b = q[e + 1];
      const int x0 = cellX(std::min(a.x, b.x)), x1 = cellX(std::max(a.x, b.x));
      const int y0 = cellY(std::min(a.y, b.y)), y1 = cellY(std::max(a.y, b.y));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) visit(static_cast<size_t>(y) * gw + x);
    };
    long incidences = 0;
    for (int e = 0; e < n_; ++e) forCells(e, [&](size_t c) { ++cellStart_[c + 1]; ++incidences; });
    budget_ -= incidences;
    if (budget_ < 0) {
      result_.stoppedEarly = true;
      return;
    }
    for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
    cellItems_.resize(static_cast<size_t>(incidences));
    fill_.assign(cellStart_.begin(), cellStart_.end() - 1);
    for (int e = 0; e < n_; ++e) forCells(e, [&](size_t c) { cellItems_[static_cast<size_t>(fill_[c]++)] = e; });
    seen_.assign(static_cast<size_t>(n_), -1);
    // Edges are taken in golden-ratio steps round the ring, so those done
    // at any time are spread evenly along it. A pair is compared when its
    // lower edge comes up; the pairs found so far, scaled up by the share of
    // edges done, estimate the total, and a ring that will clearly go over
    // the limit is known as such after a few dozen edges.
    int stride = std::max(1, static_cast<int>(0.618034 * n_));
    while (std::gcd(stride, n_) != 1) ++stride;
    int e = 0;
    for (long done = 0; done < n_; ++done, e = (e + stride) % n_) {
      if (done >= 32 && result_.pairs * n_ > 2 * limit_ * done) {
        result_.stoppedEarly = true;
        return;
      }
      const IPt a = q[e], b = q[e + 1];
      const i64 ex0 = std::min(a.x, b.x), ex1 = std::max(a.x, b.x), ey0 = std::min(a.y, b.y), ey1 = std::max(a.y, b.y);
      bool stop = false;
      forCells(e, [&](size_t c) {
        if (stop) return;
        for (int k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
          const int f = cellItems_[static_cast<size_t>(k)];
          if (f <= e || seen_[static_cast<size_t>(f)] == e) continue;
          seen_[static_cast<size_t>(f)] = e;
          if (--budget_ < 0) {
            result_.stoppedEarly = true;
            stop = true;
            return;
          }
          const IPt c0 = q[f], c1 = q[f + 1];
          if (std::max(c0.x, c1.x) < ex0 || std::min(c0.x, c1.x) > ex1 || std::max(c0.y, c1.y) < ey0 ||
              std::min(c0.y, c1.y) > ey1)
            continue;
          if (Meets(e, f) && Found()) {
            stop = true;
            return;
          }
        }
      });
      if (stop) return;
    }
  }

  const std::vector<IPt>* q_ = nullptr;
  std::vector<std::pair<int, int>>* crossing_ = nullptr;
  CrossingCount result_;
  long limit_ = 0, budget_ = 0;
  int n_ = 0;
  std::vector<Chain> chains_;
  std::vector<int> order_, cellStart_, cellItems_, fill_, seen_;
};

using Triangle = std::array<int, 3>;
// Neighbour across edge k (corner k to corner k+1) of each triangle, or -1.
using Neighbours = std::vector<std::array<int, 3>>;

// Ear clipping for a simple outer ring with simple holes, on exact integer
// coordinates. Holes are joined to the outer ring by bridges; large rings keep
// their reflex points in a uniform grid so an ear test only looks at the few
// nearby points that could block it. Rings that defeat plain ear clipping
// (touching points, rounding) are cured locally or split along a valid
// diagonal. Every diagonal remembers the triangle on its first side, so the
// neighbours across shared edges come out with the triangles.
class EarClipper {
 public:
  void Triangulate(const std::vector<IPt>& pts, const std::vector<std::vector<int>>& rings,
                   std::vector<Triangle>& tris, Neighbours& nbs) {
    pts_ = &pts;
    tris_ = &tris;
    nbs_ = &nbs;
    nodes_.clear();
    edges_.clear();
    size_t total = 0;
    for (const auto& r : rings) total += r.size();
    nodes_.reserve(total * 2 + 16);
    edges_.reserve(total * 2 + 16);
    splitBudget_ = 2'000'000;
    walkBudget_ = 400 * static_cast<long>(total) + 100'000;
    int outer = LinkedList(rings[0], true);
    if (outer < 0 || N(outer).next == N(outer).prev) return;
    if (rings.size() > 1) outer = EliminateHoles(rings, outer);
    indexed_ = total > 64;
    EarcutLinked(outer, 0, 0);
  }

 private:
  struct Node {
    int i;             // index into the point list
    i64 x, y;
    int prev = -1, next = -1;
    int edge = -1;     // the edge to next: -1 on the outline, else a diagonal
    int heapPos = -1;  // place in the ear queue, -1 when not queued
    bool removed = false;
    bool joined = true;  // part of the outer ring (a hole's points: once bridged)
  };
  // A diagonal: the first triangle to use it (-1 before, -2 once both sides
  // are known) and which of its edges it is.
  struct Diagonal {
    int tri = -1, k = 0;
  };
  struct Queued {
    double priority;
    int node;
  };

  Node& N(int k) { return nodes_[static_cast<size_t>(k)]; }
  IPt P(int k) { return {N(k).x, N(k).y}; }
  i64 Area(int a, int b, int c) { return Orient(P(a), P(b), P(c)); }  // > 0: left turn
  bool Equals(int a, int b) { return N(a).x == N(b).x && N(a).y == N(b).y; }

  int InsertNode(int i, int last) {
    const IPt& p = (*pts_)[static_cast<size_t>(i)];
    int k = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{i, p.x, p.y});
    if (last < 0) {
      N(k).prev = k;
      N(k).next = k;
    } else {
      N(k).next = N(last).next;
      N(k).prev = last;
      N(N(last).next).prev = k;
      N(last).next = k;
    }
    return k;
  }

  void RemoveNode(int p) {
    Node& n = N(p);
    n.removed = true;
    N(n.next).prev = n.prev;
    N(n.prev).next = n.next;
  }
  // Removing a point between two edges joins them into one outline edge; a
  // diagonal among them loses its other side (its triangles just do not
  // merge across it).
  void DropNode(int p) {
    N(N(p).prev).edge = -1;
    RemoveNode(p);
    if (bridgeGrid_) Register(N(p).prev);
  }

  int NewDiagonal(int tri, int k) {
    edges_.push_back({tri, k});
    return static_cast<int>(edges_.size()) - 1;
  }
  // Triangle t uses edge e as its edge k.
  void Attach(int t, int k, int e) {
    if (e < 0) return;
    Diagonal& d = edges_[static_cast<size_t>(e)];
    if (d.tri == -1) {
      d = {t, k};
    } else if (d.tri >= 0) {
      (*nbs_)[static_cast<size_t>(t)][static_cast<size_t>(k)] = d.tri;
      (*nbs_)[static_cast<size_t>(d.tri)][static_cast<size_t>(d.k)] = t;
      d.tri = -2;
    }
  }
  int Emit(int a, int b, int c) {
    int t = static_cast<int>(tris_->size());
    tris_->push_back({N(a).i, N(b).i, N(c).i});
    nbs_->push_back({-1, -1, -1});
    return t;
  }
  // Cuts the triangle prev, ear, next off the ring.
  void ClipEar(int ear) {
    int prev = N(ear).prev, next = N(ear).next;
    int t = Emit(prev, ear, next);
    Attach(t, 0, N(prev).edge);
    Attach(t, 1, N(ear).edge);
    if (N(next).next == prev) {  // the last triangle: its third edge is there already
      Attach(t, 2, N(next).edge);
      N(prev).edge = -1;
    } else {
      N(prev).edge = NewDiagonal(t, 2);
    }
    RemoveNode(ear);
  }

  int LinkedList(const std::vector<int>& ring, bool ccw) {
    int last = -1;
    bool forward = (SignedArea2(*pts_, ring) > 0) == ccw;
    if (forward) {
      for (int idx : ring) last = InsertNode(idx, last);
    } else {
      for (auto it = ring.rbegin(); it != ring.rend(); ++it) last = InsertNode(*it, last);
    }
    if (last >= 0 && Equals(last, N(last).next)) {
      int nx = N(last).next;
      RemoveNode(last);
      last = nx;
    }
    return last;
  }

  // Removes repeated and collinear points between start and end.
  int FilterPoints(int start, int end) {
    if (start < 0) return start;
    if (end < 0) end = start;
    int p = start;
    bool again;
    do {
      again = false;
      if (Equals(p, N(p).next) || Area(N(p).prev, p, N(p).next) == 0) {
        DropNode(p);
        p = end = N(p).prev;
        if (p == N(p).next) break;
        again = true;
      } else {
        p = N(p).next;
      }
    } while (again || p != end);
    return end;
  }

  static bool PointInTriangle(IPt a, IPt b, IPt c, IPt p) {
    return (c.x - p.x) * (a.y - p.y) >= (a.x - p.x) * (c.y - p.y) &&
           (a.x - p.x) * (b.y - p.y) >= (b.x - p.x) * (a.y - p.y) &&
           (b.x - p.x) * (c.y - p.y) >= (c.x - p.x) * (b.y - p.y);
  }
  static bool PointInTriangleD(double ax, double ay, double bx, double by, double cx, double cy,
                               double px, double py) {
    return (cx - px) * (ay - py) >= (ax - px) * (cy - py) &&
           (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
           (bx - px) * (cy - py) >= (cx - px) * (by - py);
  }

  bool IsEarPlain(int ear) {
    int a = N(ear).prev, b = ear, c = N(ear).next;
    if (Area(a, b, c) <= 0) return false;
    IPt pa = P(a), pb = P(b), pc = P(c);
    for (int p = N(c).next; p != a; p = N(p).next) {
      if (PointInTriangle(pa, pb, pc, P(p)) && Area(N(p).prev, p, N(p).next) <= 0) return false;
    }
    return true;
  }

  // Puts the reflex (and flat) points of the ring through start into a
  // uniform grid of about four cells per point. Only those can block an ear,
  // and clipping never makes a convex point reflex, so the grid stays valid
  // while the ring shrinks; removed points are skipped when met.
  void IndexRing(int start) {
    i64 minX = N(start).x, minY = N(start).y, maxX = minX, maxY = minY;
    int count = 0;
    int p = start;
    do {
      minX = std::min(minX, N(p).x); maxX = std::max(maxX, N(p).x);
      minY = std::min(minY, N(p).y); maxY = std::max(maxY, N(p).y);
      ++count;
      p = N(p).next;
    } while (p != start);
    const double w = static_cast<double>(maxX - minX) + 1, h = static_cast<double>(maxY - minY) + 1;
    const double target = std::clamp(4.0 * count, 16.0, 65536.0);
    double cell = std::max(1.0, std::sqrt(w * h / target));
    gridW_ = std::clamp(static_cast<int>(w / cell) + 1, 1, 4096);
    gridH_ = std::clamp(static_cast<int>(h / cell) + 1, 1, 4096);
    gridMinX_ = minX;
    gridMinY_ = minY;
    invCellX_ = gridW_ / w;
    invCellY_ = gridH_ / h;
    cellStart_.assign(static_cast<size_t>(gridW_) * gridH_ + 1, 0);
    scratch_.clear();
    p = start;
    do {
      if (Area(N(p).prev, p, N(p).next) <= 0) {
        scratch_.push_back(p);
        ++cellStart_[static_cast<size_t>(CellOf(N(p).x, N(p).y)) + 1];
      }
      p = N(p).next;
    } while (p != start);
    for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
    cellItems_.resize(scratch_.size());
    fill_.assign(cellStart_.begin(), cellStart_.end() - 1);
    for (int q : scratch_) cellItems_[static_cast<size_t>(fill_[static_cast<size_t>(CellOf(N(q).x, N(q).y))]++)] = q;
  }
  int CellX(i64 x) const { return std::min(gridW_ - 1, static_cast<int>(static_cast<double>(x - gridMinX_) * invCellX_)); }
  int CellY(i64 y) const { return std::min(gridH_ - 1, static_cast<int>(static_cast<double>(y - gridMinY_) * invCellY_)); }
  int CellOf(i64 x, i64 y) const { return CellY(y) * gridW_ + CellX(x); }

  bool IsEarIndexed(int ear) {
    int a = N(ear).prev, b = ear, c = N(ear).next;
    if (Area(a, b, c) <= 0) return false;
    IPt pa = P(a), pb = P(b), pc = P(c);
    const i64 minTX = std::min({pa.x, pb.x, pc.x}), minTY = std::min({pa.y, pb.y, pc.y});
    const i64 maxTX = std::max({pa.x, pb.x, pc.x}), maxTY = std::max({pa.y, pb.y, pc.y});
    const int cx0 = CellX(std::max(minTX, gridMinX_)), cx1 = CellX(maxTX);
    const int cy0 = CellY(std::max(minTY, gridMinY_)), cy1 = CellY(maxTY);
    for (int cy = cy0; cy <= cy1; ++cy) {
      for (int cx = cx0; cx <= cx1; ++cx) {
        const size_t cell = static_cast<size_t>(cy) * gridW_ + cx;
        for (int k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
          const int p = cellItems_[static_cast<size_t>(k)];
          // Out of budget counts as blocked: a pathological ring then ends
          // up with missing area, which sends it to the fallback.
          if (--walkBudget_ < 0) return false;
          const Node& np = N(p);
          if (np.removed || p == a || p == b || p == c) continue;
          if (np.x < minTX || np.x > maxTX || np.y < minTY || np.y > maxTY) continue;
          if (PointInTriangle(pa, pb, pc, {np.x, np.y}) && Area(np.prev, p, np.next) <= 0) return false;
        }
      }
    }
    return true;
  }

  bool IsEar(int ear) { return indexed_ ? IsEarIndexed(ear) : IsEarPlain(ear); }

  // Ears with the smallest circumcircle go first (the value is 1 / R^2, up
  // to a constant): that is the choice a Delaunay triangulation would make,
  // and along a thin band it gives a ladder of triangles across the band.
  double Priority(int p) {
    IPt a = P(N(p).prev), b = P(p), c = P(N(p).next);
    auto sq = [](IPt u, IPt v) {
      double dx = static_cast<double>(v.x - u.x), dy = static_cast<double>(v.y - u.y);
      return dx * dx + dy * dy;
    };
    double twiceArea = static_cast<double>(Orient(a, b, c));
    double product = sq(a, b) * sq(b, c) * sq(c, a);
    return product > 0 ? twiceArea * twiceArea / product : 0;
  }

  // The ear queue: a binary max-heap on priority that knows where each point
  // sits, so a point whose neighbours changed is moved rather than queued
  // again.
  void Place(int at, Queued q) {
    heap_[static_cast<size_t>(at)] = q;
    N(q.node).heapPos = at;
  }
  void SiftUp(int at) {
    const Queued q = heap_[static_cast<size_t>(at)];
    while (at > 0) {
      const int parent = (at - 1) >> 1;
      if (!(heap_[static_cast<size_t>(parent)].priority < q.priority)) break;
      Place(at, heap_[static_cast<size_t>(parent)]);
      at = parent;
    }
    Place(at, q);
  }
  void SiftDown(int at) {
    const int size = static_cast<int>(heap_.size());
    const Queued q = heap_[static_cast<size_t>(at)];
    for (;;) {
      int child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && heap_[static_cast<size_t>(child)].priority < heap_[static_cast<size_t>(child) + 1].priority)
        ++child;
      if (!(q.priority < heap_[static_cast<size_t>(child)].priority)) break;
      Place(at, heap_[static_cast<size_t>(child)]);
      at = child;
    }
    Place(at, q);
  }
  void Unqueue(int p) {
    const int at = N(p).heapPos;
    if (at < 0) return;
    N(p).heapPos = -1;
    const Queued last = heap_.back();
    heap_.pop_back();
    if (last.node == p) return;
    Place(at, last);
    SiftUp(at);
    SiftDown(N(last.node).heapPos);
  }

  // Queues a convex point at its priority (or takes a point that is no longer
  // convex off the queue). Whether it is an ear is only tested when it comes
  // up, so most points are tested once.
  void Consider(int p) {
    if (Area(N(p).prev, p, N(p).next) <= 0) {
      Unqueue(p);
      return;
    }
    const Queued q{Priority(p), p};
    int at = N(p).heapPos;
    if (at < 0) {
      heap_.push_back(q);
      at = static_cast<int>(heap_.size()) - 1;
      Place(at, q);
      SiftUp(at);
    } else {
      const double old = heap_[static_cast<size_t>(at)].priority;
      Place(at, q);
      if (old < q.priority) SiftUp(at);
      else SiftDown(at);
    }
  }

  // Clips the best ear first. Walking round the ring instead would clip fans
  // of ever longer slivers along a thin band (and each ear test would see
  // more of the ring); best first eats a band from its ends in triangles
  // that span it. A point that is not an ear when it comes up leaves the
  // queue until one of its neighbours changes. Returns a node of what is
  // left.
  int ClipBestEars(int start) {
    heap_.clear();
    int p = start;
    do {
      if (Area(N(p).prev, p, N(p).next) > 0) {
        heap_.push_back({Priority(p), p});
        N(p).heapPos = static_cast<int>(heap_.size()) - 1;
      }
      p = N(p).next;
    } while (p != start);
    for (int at = static_cast<int>(heap_.size()) / 2 - 1; at >= 0; --at) SiftDown(at);
    int left = start;
    while (!heap_.empty()) {
      const int ear = heap_.front().node;
      Unqueue(ear);
      int prev = N(ear).prev, next = N(ear).next;
      if (prev == next) break;
      if (!IsEar(ear)) continue;
      ClipEar(ear);
      left = next;
      if (N(prev).prev == next) break;  // two points left: done
      Consider(prev);
      Consider(next);
    }
    for (const Queued& q : heap_) N(q.node).heapPos = -1;
    heap_.clear();
    return left;
  }

  void EarcutLinked(int ear, int pass, int depth) {
    if (ear < 0) return;
    if (pass == 0) {
      if (indexed_) IndexRing(ear);
      ear = ClipBestEars(ear);
      if (N(ear).prev == N(ear).next) return;
      if (N(N(ear).prev).prev == N(ear).next) {  // the last triangle
        if (Area(N(ear).prev, ear, N(ear).next) > 0) ClipEar(ear);
        return;
      }
      EarcutLinked(FilterPoints(ear, -1), 1, depth);
      return;
    }
    // What is left defeats plain ear clipping (touching points, rounding):
    // walk round it, then cure local crossings, then split it in two.
    if (indexed_) IndexRing(ear);
    int stop = ear;
    while (N(ear).prev != N(ear).next) {
      // Walking round a ring that has few ears is quadratic: give up on a
      // pathological one (the caller sees the missing area and falls back).
      if ((walkBudget_ -= 8) < 0) return;
      int next = N(ear).next;
      if (IsEar(ear)) {
        ClipEar(ear);
        ear = N(next).next;
        stop = N(next).next;
        continue;
      }
      ear = next;
      if (ear == stop) {
        if (pass == 1) {
          ear = CureLocalIntersections(FilterPoints(ear, -1));
          EarcutLinked(ear, 2, depth);
        } else if (depth < 48) {
          SplitEarcut(ear, depth + 1);
        }
        break;
      }
    }
  }

  bool Intersects(int p1, int q1, int p2, int q2) { return SegmentsIntersect(P(p1), P(q1), P(p2), P(q2)); }

  bool LocallyInside(int a, int b) {
    int pa = N(a).prev, na = N(a).next;
    if (Area(pa, a, na) > 0) return Area(a, b, na) <= 0 && Area(a, pa, b) <= 0;
    return Area(a, b, pa) > 0 || Area(a, na, b) > 0;
  }

  bool MiddleInside(int a, int b) {
    int p = a;
    bool inside = false;
    double px = (static_cast<double>(N(a).x) + static_cast<double>(N(b).x)) / 2;
    double py = (static_cast<double>(N(a).y) + static_cast<double>(N(b).y)) / 2;
    do {
      const Node& u = N(p);
      const Node& v = N(u.next);
      double uy = static_cast<double>(u.y), vy = static_cast<double>(v.y);
      if (((uy > py) != (vy > py)) && v.y != u.y &&
          (px < static_cast<double>(v.x - u.x) * (py - uy) / (vy - uy) + static_cast<double>(u.x)))
        inside = !inside;
      p = u.next;
    } while (p != a);
    return inside;
  }

  bool IntersectsPolygon(int a, int b) {
    int p = a;
    do {
      // Splitting a pathological ring costs the square of its size per try:
      // give up instead (the caller sees the missing area and falls back).
      if (--splitBudget_ < 0) return true;
      int q = N(p).next;
      if (N(p).i != N(a).i && N(q).i != N(a).i && N(p).i != N(b).i && N(q).i != N(b).i &&
          Intersects(p, q, a, b))
        return true;
      p = q;
    } while (p != a);
    return false;
  }

  bool IsValidDiagonal(int a, int b) {
    return N(N(a).next).i != N(b).i && N(N(a).prev).i != N(b).i && !IntersectsPolygon(a, b) &&
           ((LocallyInside(a, b) && LocallyInside(b, a) && MiddleInside(a, b) &&
             (Area(N(a).prev, a, N(b).prev) != 0 || Area(a, N(b).prev, b) != 0)) ||
            (Equals(a, b) && Area(N(a).prev, a, N(a).next) < 0 && Area(N(b).prev, b, N(b).next) < 0));
  }

  int CureLocalIntersections(int start) {
    if (start < 0) return start;
    int p = start;
    do {
      int a = N(p).prev, pn = N(p).next, b = N(pn).next;
      if (!Equals(a, b) && Intersects(a, p, pn, b) && LocallyInside(a, b) && LocallyInside(b, a)) {
        if (Area(a, p, b) > 0) {
          int t = Emit(a, p, b);
          Attach(t, 0, N(a).edge);
          N(a).edge = NewDiagonal(t, 2);
        } else {
          N(a).edge = -1;
        }
        RemoveNode(p);
        RemoveNode(pn);
        p = start = b;
      }
      p = N(p).next;
    } while (p != start && N(p).next != N(p).prev);
    return FilterPoints(p, -1);
  }

  int SplitPolygon(int a, int b) {
    int a2 = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{N(a).i, N(a).x, N(a).y});
    int b2 = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{N(b).i, N(b).x, N(b).y});
    int an = N(a).next, bp = N(b).prev;
    // a -> b and b2 -> a2 are the two sides of the new diagonal.
    const int diagonal = NewDiagonal(-1, 0);
    N(a2).edge = N(a).edge;
    N(a).edge = diagonal;
    N(b2).edge = diagonal;
    N(a).next = b;
    N(b).prev = a;
    N(a2).next = an;
    N(an).prev = a2;
    N(b2).next = a2;
    N(a2).prev = b2;
    N(bp).next = b2;
    N(b2).prev = bp;
    return b2;
  }

  void SplitEarcut(int start, int depth) {
    int a = start;
    do {
      int b = N(N(a).next).next;
      while (b != N(a).prev) {
        if (N(a).i != N(b).i && IsValidDiagonal(a, b)) {
          int c = SplitPolygon(a, b);
          a = FilterPoints(a, N(a).next);
          c = FilterPoints(c, N(c).next);
          EarcutLinked(a, 0, depth);
          EarcutLinked(c, 0, depth);
          return;
        }
        b = N(b).next;
      }
      a = N(a).next;
    } while (a != start);
  }

  int GetLeftmost(int start) {
    int p = start, leftmost = start;
    do {
      if (N(p).x < N(leftmost).x || (N(p).x == N(leftmost).x && N(p).y < N(leftmost).y)) leftmost = p;
      p = N(p).next;
    } while (p != start);
    return leftmost;
  }

  bool SectorContainsSector(int m, int p) {
    return Area(N(m).prev, m, N(p).prev) > 0 && Area(N(p).next, m, N(m).next) > 0;
  }

  // The outer point a bridge from the hole's leftmost point can reach. With
  // the bridge grid, only the points and edges near the hole and along the
  // ray to its left are looked at; otherwise the whole outer ring.
  int FindHoleBridge(int hole, int outer) {
    const i64 hx = N(hole).x, hy = N(hole).y;
    double qx = -HUGE_VAL;
    int m = -1;
    bool exact = false;
    // Crossing of the ray from the hole point to the left with the edge from
    // p down to q; the point of the edge nearer the hole side is m.
    auto tryEdge = [&](int p) {
      const int q = N(p).next;
      if (!(hy <= N(p).y && hy >= N(q).y && N(q).y != N(p).y)) return;
      const double x = static_cast<double>(N(p).x) + static_cast<double>(hy - N(p).y) *
                                                         static_cast<double>(N(q).x - N(p).x) /
                                                         static_cast<double>(N(q).y - N(p).y);
      if (x <= static_cast<double>(hx) && x > qx) {
        qx = x;
        m = N(p).x < N(q).x ? p : q;
        if (x == static_cast<double>(hx)) exact = true;
      }
    };
    if (bridgeGrid_) {
      // A hole that touches the outer ring at a point is joined right there.
      const int hc = GridRow(hy) * bgW_ + GridColumn(hx);
      for (int e = bridgeHead_[static_cast<size_t>(hc)]; e >= 0; e = bridgeEntries_[static_cast<size_t>(e)].next) {
        const int p = bridgeEntries_[static_cast<size_t>(e)].node;
        if (Live(p) && Equals(p, hole)) return p;
      }
      const int row = GridRow(hy);
      for (int column = GridColumn(hx); column >= 0 && !exact; --column) {
        const int c = row * bgW_ + column;
        for (int e = bridgeHead_[static_cast<size_t>(c)]; e >= 0 && !exact; e = bridgeEntries_[static_cast<size_t>(e)].next) {
          const int p = bridgeEntries_[static_cast<size_t>(e)].node;
          if (Live(p)) tryEdge(p);
        }
        // Nothing further left can be nearer.
        if (m >= 0 && qx >= static_cast<double>(bgMinX_) + column * bgCellW_) break;
      }
    } else {
      int p = outer;
      do {
        if (Equals(p, hole)) return p;
        p = N(p).next;
      } while (p != outer);
      do {
        tryEdge(p);
        if (exact) break;
        p = N(p).next;
      } while (p != outer);
    }
    if (m < 0) return -1;
    if (exact) return m;
    // Points inside the triangle (hole point, ray hit, m) would block the
    // bridge; take the one closest in angle to the ray instead.
    const double mx = static_cast<double>(N(m).x), my = static_cast<double>(N(m).y);
    const double hxd = static_cast<double>(hx), hyd = static_cast<double>(hy);
    double tanMin = HUGE_VAL;
    auto tryPoint = [&](int p) {
      double px = static_cast<double>(N(p).x), py = static_cast<double>(N(p).y);
      if (hxd >= px && px >= mx && hxd != px &&
          PointInTriangleD(hyd < my ? hxd : qx, hyd, mx, my, hyd < my ? qx : hxd, hyd, px, py)) {
        double tan = std::fabs(hyd - py) / (hxd - px);
        if (LocallyInside(p, hole) &&
            (tan < tanMin ||
             (tan == tanMin && (N(p).x > N(m).x || (N(p).x == N(m).x && SectorContainsSector(m, p)))))) {
          m = p;
          tanMin = tan;
        }
      }
    };
    if (bridgeGrid_) {
      const int c0 = GridColumn(N(m).x), c1 = GridColumn(hx);
      const int r0 = GridRow(std::min(hy, N(m).y)), r1 = GridRow(std::max(hy, N(m).y));
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
          for (int e = bridgeHead_[static_cast<size_t>(r * bgW_ + c)]; e >= 0; e = bridgeEntries_[static_cast<size_t>(e)].next) {
            const int p = bridgeEntries_[static_cast<size_t>(e)].node;
            if (Live(p)) tryPoint(p);
          }
    } else {
      const int stop = m;
      int p = m;
      do {
        tryPoint(p);
        p = N(p).next;
      } while (p != stop);
    }
    return m;
  }

  // The bridge grid: every point of the outer ring (and of each hole once it
  // is joined) listed in the cells its edge to the next point passes
  // through. An edge that changes is listed again; stale entries are skipped
  // or simply tested again.
  bool Live(int p) { return !N(p).removed && N(p).joined; }
  int GridColumn(i64 x) const { return std::clamp(static_cast<int>(static_cast<double>(x - bgMinX_) / bgCellW_), 0, bgW_ - 1); }
  int GridRow(i64 y) const { return std::clamp(static_cast<int>(static_cast<double>(y - bgMinY_) / bgCellH_), 0, bgH_ - 1); }
  void Register(int p) {
    const IPt a = P(p), b = P(N(p).next);
    const int r0 = GridRow(std::min(a.y, b.y)), r1 = GridRow(std::max(a.y, b.y));
    for (int r = r0; r <= r1; ++r) {
      // The stretch of the edge within this row of cells.
      int c0, c1;
      if (r0 == r1 || a.y == b.y) {
        c0 = GridColumn(std::min(a.x, b.x));
        c1 = GridColumn(std::max(a.x, b.x));
      } else {
        const double lo = std::max(static_cast<double>(std::min(a.y, b.y)), static_cast<double>(bgMinY_) + r * bgCellH_);
        const double hi = std::min(static_cast<double>(std::max(a.y, b.y)), static_cast<double>(bgMinY_) + (r + 1) * bgCellH_);
        const double slope = static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
        const double x0 = static_cast<double>(a.x) + (lo - static_cast<double>(a.y)) * slope;
        const double x1 = static_cast<double>(a.x) + (hi - static_cast<double>(a.y)) * slope;
        c0 = GridColumn(static_cast<i64>(std::floor(std::min(x0, x1))) - 1);
        c1 = GridColumn(static_cast<i64>(std::ceil(std::max(x0, x1))) + 1);
      }
      for (int c = c0; c <= c1; ++c) {
        const size_t cell = static_cast<size_t>(r) * bgW_ + c;
        bridgeEntries_.push_back({p, bridgeHead_[cell]});
        bridgeHead_[cell] = static_cast<int>(bridgeEntries_.size()) - 1;
      }
    }
  }
  void BuildBridgeGrid(const std::vector<int>& holes, int outer) {
    i64 minX = N(outer).x, minY = N(outer).y, maxX = minX, maxY = minY;
    size_t count = 0;
    for (const Node& node : nodes_) {
      if (node.removed) continue;
      minX = std::min(minX, node.x); maxX = std::max(maxX, node.x);
      minY = std::min(minY, node.y); maxY = std::max(maxY, node.y);
      ++count;
    }
    const double w = static_cast<double>(maxX - minX) + 1, h = static_cast<double>(maxY - minY) + 1;
    const double cell = std::max(1.0, std::sqrt(w * h / static_cast<double>(std::max<size_t>(count, 16))));
    bgW_ = std::clamp(static_cast<int>(w / cell) + 1, 1, 1024);
    bgH_ = std::clamp(static_cast<int>(h / cell) + 1, 1, 1024);
    bgCellW_ = w / bgW_;
    bgCellH_ = h / bgH_;
    bgMinX_ = minX;
    bgMinY_ = minY;
    bridgeHead_.assign(static_cast<size_t>(bgW_) * bgH_, -1);
    bridgeEntries_.clear();
    bridgeGrid_ = true;
    for (int hole : holes) {
      int p = hole;
      do {
        N(p).joined = false;
        p = N(p).next;
      } while (p != hole);
    }
    int p = outer;
    do {
      Register(p);
      p = N(p).next;
    } while (p != outer);
  }
  // A hole's points join the outer ring.
  void JoinHole(int hole) {
    int p = hole;
    do {
      N(p).joined = true;
      Register(p);
      p = N(p).next;
    } while (p != hole);
  }

  int EliminateHoles(const std::vector<std::vector<int>>& rings, int outer) {
    std::vector<int>& queue = scratch_;
    queue.clear();
    size_t holePoints = 0;
    for (size_t r = 1; r < rings.size(); ++r) {
      int list = LinkedList(rings[r], false);
      if (list < 0) continue;
      queue.push_back(GetLeftmost(list));
      holePoints += rings[r].size();
    }
    // Left to right; holes whose leftmost points meet are taken in
    // counter-clockwise order, so each one is joined at that shared point.
    std::sort(queue.begin(), queue.end(), [&](int l, int r) {
      if (N(l).x != N(r).x) return N(l).x < N(r).x;
      if (N(l).y != N(r).y) return N(l).y < N(r).y;
      auto slope = [&](int k) {
        const Node& a = N(k);
        const Node& b = N(a.next);
        return static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x);
      };
      return slope(l) < slope(r);
    });
    // Walking the outer ring for every hole costs holes x points; the grid
    // pays off well before that gets large.
    if (queue.size() * (rings[0].size() + holePoints) > 20000) BuildBridgeGrid(queue, outer);
    for (int hole : queue) {
      int bridge = FindHoleBridge(hole, outer);
      if (bridge < 0) continue;  // cannot happen for a hole inside its outer ring
      const int holePrev = N(hole).prev;
      if (bridgeGrid_) JoinHole(hole);
      int bridgeReverse = SplitPolygon(bridge, hole);
      if (bridgeGrid_) {
        // The edges that changed or are new: bridge to hole, the hole's last
        // point to the bridge's copy, and the copies.
        Register(bridge);
        Register(holePrev);
        Register(bridgeReverse);
        Register(N(bridgeReverse).next);
      }
      FilterPoints(bridgeReverse, N(bridgeReverse).next);
      outer = FilterPoints(bridge, N(bridge).next);
    }
    bridgeGrid_ = false;
    return outer;
  }

  const std::vector<IPt>* pts_ = nullptr;
  std::vector<Triangle>* tris_ = nullptr;
  Neighbours* nbs_ = nullptr;
  std::vector<Node> nodes_;
  std::vector<Diagonal> edges_;
  std::vector<int> scratch_, cellStart_, cellItems_, fill_;
  std::vector<Queued> heap_;
  struct GridEntry {
    int node, next;
  };
  std::vector<int> bridgeHead_;
  std::vector<GridEntry> bridgeEntries_;
  bool bridgeGrid_ = false;
  int bgW_ = 1, bgH_ = 1;
  i64 bgMinX_ = 0, bgMinY_ = 0;
  double bgCellW_ = 1, bgCellH_ = 1;
  bool indexed_ = false;
  int gridW_ = 1, gridH_ = 1;
  i64 gridMinX_ = 0, gridMinY_ = 0;
  double invCellX_ = 1, invCellY_ = 1;
  long splitBudget_ = 0;
  long walkBudget_ = 0;
};

// The fallback triangulation, for the rare ring set that ear clipping gets
// wrong (touching holes and the like): GLU's sweep-line tessellator, filling
// where the winding number is positive (outer counter-clockwise, holes
// clockwise). New crossing points are snapped to the grid.
class GluTriangulator {
 public:
  GluTriangulator() : tess_(gluNewTess(), gluDeleteTess) {
    if (!tess_) return;
    GLUtesselator* t = tess_.get();
    gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_POSITIVE);
    gluTessNormal(t, 0, 0, 1);
    gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&Begin));
    gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&Vertex));
    gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&EdgeFlag));  // triangles only
    gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&Combine));
    gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&Error));
  }

  // Appends counter-clockwise triangles; false when GLU reported an error.
  bool Triangulate(std::vector<IPt>& pts, const std::vector<std::vector<int>>& rings, std::vector<Triangle>& out) {
    if (!tess_) return false;
    pts_ = &pts;
    out_ = &out;
    corner_ = 0;
    failed_ = false;
    coords_.clear();
    size_t total = 0;
    for (const auto& r : rings) total += r.size();
    coords_.reserve(total);
    GLUtesselator* t = tess_.get();
    gluTessBeginPolygon(t, this);
    for (size_t k = 0; k < rings.size(); ++k) {
      // Outer ring counter-clockwise, holes clockwise.
      bool forward = (SignedArea2(pts, rings[k]) > 0) == (k == 0);
      gluTessBeginContour(t);
      for (size_t s = 0; s < rings[k].size(); ++s) {
        int idx = rings[k][forward ? s : rings[k].size() - 1 - s];
        coords_.push_back({static_cast<GLdouble>(pts[idx].x), static_cast<GLdouble>(pts[idx].y), 0.0});
        gluTessVertex(t, coords_.back().data(), reinterpret_cast<void*>(static_cast<std::intptr_t>(idx)));
      }
      gluTessEndContour(t);
    }
    gluTessEndPolygon(t);
    return !failed_;
  }

 private:
  static GluTriangulator* Self(void* data) { return static_cast<GluTriangulator*>(data); }
  static void GLAPIENTRY Begin(GLenum, void* data) { Self(data)->corner_ = 0; }
  static void GLAPIENTRY EdgeFlag(GLboolean, void*) {}
  static void GLAPIENTRY Error(GLenum, void* data) { Self(data)->failed_ = true; }
  static void GLAPIENTRY Vertex(void* vertex, void* data) {
    GluTriangulator* self = Self(data);
    self->tri_[self->corner_++] = static_cast<int>(reinterpret_cast<std::intptr_t>(vertex));
    if (self->corner_ < 3) return;
    self->corner_ = 0;
    const auto& p = *self->pts_;
    Triangle tri = self->tri_;
    i64 o = Orient(p[tri[0]], p[tri[1]], p[tri[2]]);
    if (o < 0) std::swap(tri[1], tri[2]);
    if (o != 0) self->out_->push_back(tri);
  }
  static void GLAPIENTRY Combine(GLdouble c[3], void*[4], GLfloat[4], void** out, void* data) {
    GluTriangulator* self = Self(data);
    int idx = static_cast<int>(self->pts_->size());
    self->pts_->push_back({RoundToGrid(c[0]), RoundToGrid(c[1])});
    *out = reinterpret_cast<void*>(static_cast<std::intptr_t>(idx));
  }

  std::unique_ptr<GLUtesselator, void (*)(GLUtesselator*)> tess_;
  std::vector<IPt>* pts_ = nullptr;
  std::vector<Triangle>* out_ = nullptr;
  std::vector<std::array<GLdouble, 3>> coords_;  // GLU keeps pointers until the polygon ends
  Triangle tri_{};
  int corner_ = 0;
  bool failed_ = false;
};

// Directed edge (u, v) -> value, open addressing; sized for a triangle list.
class EdgeTable {
 public:
  explicit EdgeTable(size_t edges) {
    size_t cap = 16;
    bits_ = 4;
    while (cap < edges * 2) {
      cap <<= 1;
      ++bits_;
    }
    keys_.assign(cap, kEmpty);
    vals_.assign(cap, -1);
  }
  // Stores value for (u, v); a second store of the same edge marks it -2.
  void Put(int u, int v, int value) {
    size_t h = Slot(Key(u, v));
    if (keys_[h] == kEmpty) {
      keys_[h] = Key(u, v);
      vals_[h] = value;
    } else {
      vals_[h] = -2;
    }
  }
  int Get(int u, int v) const {
    size_t h = Slot(Key(u, v));
    return keys_[h] == kEmpty ? -1 : vals_[h];
  }

 private:
  static constexpr std::uint64_t kEmpty = ~0ull;
  static std::uint64_t Key(int u, int v) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) | static_cast<std::uint32_t>(v);
  }
  size_t Slot(std::uint64_t key) const {
    const size_t mask = keys_.size() - 1;
    // The top bits of a Fibonacci hash mix both halves of the key.
    size_t h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    while (keys_[h] != kEmpty && keys_[h] != key) h = (h + 1) & mask;
    return h;
  }
  std::vector<std::uint64_t> keys_;
  std::vector<int> vals_;
  int bits_ = 4;
};

// Neighbours of the triangles from first on, found by their shared edges (for
// triangles that did not come from the ear clipper).
void FindNeighbours(const std::vector<Triangle>& tris, size_t first, Neighbours& nb) {
  EdgeTable table((tris.size() - first) * 3);
  for (size_t t = first; t < tris.size(); ++t)
    for (int k = 0; k < 3; ++k) table.Put(tris[t][k], tris[t][(k + 1) % 3], static_cast<int>(t));
  nb.resize(tris.size());
  for (size_t t = first; t < tris.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      int u = tris[t][k], v = tris[t][(k + 1) % 3];
      int other = table.Get(v, u);
      // Both directions must be unique for a clean shared edge.
      nb[t][k] = (other >= 0 && table.Get(u, v) >= 0) ? other : -1;
    }
  }
}

int EdgeIndex(const Triangle& t, int u, int v) {
  for (int k = 0; k < 3; ++k)
    if (t[k] == u && t[k == 2 ? 0 : k + 1] == v) return k;
  return -1;
}

// Flips shared edges towards a Delaunay triangulation. Ear clipping leaves
// long fans across a thin band; after flipping, triangles span the band and
// merge well. A flip needs a strictly convex quad (exact test), so the result
// is always a valid triangulation of the same region.
void DelaunayFlips(const std::vector<IPt>& pts, std::vector<Triangle>& tris, Neighbours& nb,
                   std::vector<std::pair<int, int>>& stack) {
  stack.clear();
  for (size_t t = 0; t < tris.size(); ++t)
    for (int k = 0; k < 3; ++k)
      if (nb[t][k] > static_cast<int>(t)) stack.push_back({static_cast<int>(t), k});
  long budget = static_cast<long>(tris.size()) * 8 + 64;
  while (!stack.empty() && budget > 0) {
    auto [t, k] = stack.back();
    stack.pop_back();
    int s = nb[t][k];
    if (s < 0) continue;
    const int u = tris[t][k], v = tris[t][(k + 1) % 3], w = tris[t][(k + 2) % 3];
    const int j = EdgeIndex(tris[s], v, u);
    if (j < 0) continue;
    const int x = tris[s][(j + 2) % 3];
    if (x == w || x == u || x == v || w == u || w == v) continue;
    const IPt pu = pts[u], pv = pts[v], pw = pts[w], px = pts[x];
    // Is x inside the circle through u, v, w?
    double ax = static_cast<double>(pu.x - px.x), ay = static_cast<double>(pu.y - px.y);
    double bx = static_cast<double>(pv.x - px.x), by = static_cast<double>(pv.y - px.y);
    double cx = static_cast<double>(pw.x - px.x), cy = static_cast<double>(pw.y - px.y);
    double la = ax * ax + ay * ay, lb = bx * bx + by * by, lc = cx * cx + cy * cy;
    double ab = ax * by - bx * ay, bc = bx * cy - cx * by, ca = cx * ay - ax * cy;
    double det = la * bc + lb * ca + lc * ab;
    // Nearly cocircular quads (a straight band is full of them) would flip
    // back and forth on rounding noise: only flip when clearly better.
    double magnitude = la * std::fabs(bc) + lb * std::fabs(ca) + lc * std::fabs(ab);
    if (!(det > 1e-6 * magnitude)) continue;
    if (Orient(pw, pu, px) <= 0 || Orient(px, pv, pw) <= 0) continue;
    --budget;
    const int nWU = nb[t][(k + 2) % 3], nVW = nb[t][(k + 1) % 3];
    const int nUX = nb[s][(j + 1) % 3], nXV = nb[s][(j + 2) % 3];
    tris[t] = {w, u, x};
    tris[s] = {x, v, w};
    nb[t] = {nWU, nUX, s};
    nb[s] = {nXV, nVW, t};
    if (nUX >= 0) {
      int e = EdgeIndex(tris[nUX], x, u);
      if (e >= 0) nb[nUX][e] = t;
    }
    if (nVW >= 0) {
      int e = EdgeIndex(tris[nVW], w, v);
      if (e >= 0) nb[nVW][e] = s;
    }
    stack.push_back({t, 0});
    stack.push_back({t, 1});
    stack.push_back({s, 0});
    stack.push_back({s, 1});
  }
}

struct DVec {
  double x, y;
};
inline double CrossD(DVec a, DVec b) { return a.x * b.y - a.y * b.x; }
inline DVec Sub(DVec a, DVec b) { return {a.x - b.x, a.y - b.y}; }
inline double Length(DVec a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// Hertel-Mehlhorn merging of a triangulation into convex pieces. A piece keeps
// its full boundary (every triangle corner on it) and marks which of those are
// its corners; the others lie within the margin of a straight edge and are
// left out of the convex polygon handed to Box2D. Distances are compared
// squared, so merging takes no square roots.
class ConvexMerger {
 public:
  static constexpr int kFullCap = 28;
  struct Piece {
    int n = 0;
    std::uint32_t kept = 0;  // bit s: full[s] is a corner
    std::array<int, kFullCap> full{};
  };

  void Run(const std::vector<DVec>& world, int maxVertices, double weld, const std::vector<Triangle>& tris,
           const Neighbours& nb) {
    w_ = &world;
    maxVertices_ = maxVertices;
    const double w = std::max(weld, kMergeWeld);
    weld2_ = w * w;
    const int t = static_cast<int>(tris.size());
    pieces_.resize(static_cast<size_t>(t));
    parent_.resize(static_cast<size_t>(t));
    for (int i = 0; i < t; ++i) {
      parent_[i] = i;
      Piece& p = pieces_[i];
      p.n = 3;
      p.kept = 0;
      for (int k = 0; k < 3; ++k) p.full[k] = tris[i][k];
      for (int k = 0; k < 3; ++k) {
        const Turn turn = TurnAt(p.full[k == 0 ? 2 : k - 1], p.full[k], p.full[k == 2 ? 0 : k + 1]);
        if (turn.AtLeast(kMergeMargin)) p.kept |= 1u << k;
        else if (turn.AtMost(-kMergeMargin)) p.n = 0;  // inverted: never merged, never output
      }
    }
    for (int i = 0; i < t; ++i) {
      for (int k = 0; k < 3; ++k) {
        int j = nb[i][k];
        if (j <= i) continue;  // each shared edge once
        int a = tris[i][k], b = tris[i][k == 2 ? 0 : k + 1];
        int pi = Find(i), pj = Find(j);
        if (pi == pj || pieces_[pi].n == 0 || pieces_[pj].n == 0) continue;
        if (TryMerge(pieces_[pi], pieces_[pj], a, b, merged_)) {
          pieces_[pi] = merged_;
          pieces_[pj].n = 0;
          parent_[pj] = pi;
        }
      }
    }
  }

  int Find(int i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  const std::vector<Piece>& Pieces() const { return pieces_; }

 private:
  // How far v lies left of the line p->n, kept as twice the triangle area and
  // the squared chord so that comparisons need no square root.
  struct Turn {
    double cross, chord2;
    // Distance at least d left of the line (d > 0).
    bool AtLeast(double d) const { return chord2 > 0 && cross >= 0 && cross * cross >= d * d * chord2; }
    // Distance at least d right of the line (d < 0).
    bool AtMost(double d) const { return chord2 > 0 && cross <= 0 && cross * cross >= d * d * chord2; }
    // Less than d right of the line (d < 0); a point on a zero chord counts.
    bool Above(double d) const { return chord2 <= 0 || cross >= 0 || cross * cross < d * d * chord2; }
  };
  const DVec& W(int i) const { return (*w_)[static_cast<size_t>(i)]; }
  Turn TurnAt(int p, int v, int n) const {
    const DVec pv = Sub(W(v), W(p)), vn = Sub(W(n), W(v)), pn = Sub(W(n), W(p));
    return {CrossD(pv, vn), pn.x * pn.x + pn.y * pn.y};
  }

  static bool Kept(const Piece& m, int s) { return (m.kept >> s) & 1u; }
  // The corners after and before position s, going round (-1 if none).
  static int NextKept(const Piece& m, int s) {
    const std::uint32_t above = m.kept & ~((2u << s) - 1), below = m.kept & ((1u << s) - 1);
    if (above) return std::countr_zero(above);
    return below ? std::countr_zero(below) : -1;
  }
  static int PrevKept(const Piece& m, int s) {
    const std::uint32_t above = m.kept & ~((2u << s) - 1), below = m.kept & ((1u << s) - 1);
    if (below) return 31 - std::countl_zero(below);
    return above ? 31 - std::countl_zero(above) : -1;
  }

  // Every boundary point strictly between positions i and j lies within the
  // drop tolerance of the straight edge from i to j.
  bool ChainOk(const Piece& m, int i, int j) const {
    const int first = i + 1 == m.n ? 0 : i + 1;
    if (first == j) return true;
    const DVec a = W(m.full[i]);
    const DVec e = Sub(W(m.full[j]), a);
    const double limit2 = kDropTolerance * kDropTolerance * (e.x * e.x + e.y * e.y);
    if (!(limit2 > 0)) return false;
    for (int s = first; s != j; s = s + 1 == m.n ? 0 : s + 1) {
      const double c = CrossD(e, Sub(W(m.full[s]), a));
      if (c * c > limit2) return false;
    }
    return true;
  }

  bool FarEnough(const Piece& m, int i, int j) const {
    const DVec d = Sub(W(m.full[j]), W(m.full[i]));
    return d.x * d.x + d.y * d.y >= weld2_;
  }

  // Decides whether position s of m is a corner; false when it can be neither.
  bool Resolve(Piece& m, int s) {
    m.kept |= 1u << s;
    int p = PrevKept(m, s), n = NextKept(m, s);
    if (p < 0 || p == n) return true;
    const Turn turn = TurnAt(m.full[p], m.full[s], m.full[n]);
    if (turn.AtLeast(kMergeMargin) && FarEnough(m, p, s) && FarEnough(m, s, n) && ChainOk(m, p, s) &&
        ChainOk(m, s, n))
      return true;
    if (turn.Above(-kDropTolerance) && ChainOk(m, p, n)) {
      m.kept &= ~(1u << s);
      return true;
    }
    return false;
  }

  bool TryMerge(const Piece& pa, const Piece& pb, int a, int b, Piece& m) {
    int ia = -1, jb = -1;
    for (int s = 0; s < pa.n; ++s)
      if (pa.full[s] == a && pa.full[s + 1 == pa.n ? 0 : s + 1] == b) { ia = s; break; }
    for (int s = 0; s < pb.n; ++s)
      if (pb.full[s] == b && pb.full[s + 1 == pb.n ? 0 : s + 1] == a) { jb = s; break; }
    if (ia < 0 || jb < 0) return false;
    m.n = pa.n + pb.n - 2;
    if (m.n > kFullCap) return false;
    // The corners of both, less a and b once each, are too many even if a
    // and b both go.
    const int shared = Kept(pa, ia) + Kept(pa, ia + 1 == pa.n ? 0 : ia + 1);
    if (std::popcount(pa.kept) + std::popcount(pb.kept) - shared - 2 > maxVertices_) return false;
    m.kept = 0;
    // m = b, (pa's points after b) ..., a, (pb's points after a) ...
    for (int s = 0, q = ia + 1 == pa.n ? 0 : ia + 1; s < pa.n; ++s, q = q + 1 == pa.n ? 0 : q + 1) {
      m.full[s] = pa.full[q];
      if (Kept(pa, q)) m.kept |= 1u << s;
    }
    for (int s = 0, q = (jb + 2) % pb.n; s < pb.n - 2; ++s, q = q + 1 == pb.n ? 0 : q + 1) {
      m.full[pa.n + s] = pb.full[q];
      if (Kept(pb, q)) m.kept |= 1u << (pa.n + s);
    }
    const int posA = pa.n - 1, posB = 0;
    if (!Resolve(m, posA) || !Resolve(m, posB)) return false;
    int count = std::popcount(m.kept);
    if (count > maxVertices_) return false;
    if (count < 3) return true;  // still flat; it may yet merge into something real
    // The corners must stay strictly convex and apart: check each corner
    // against the lines of the edges next to it.
    std::array<DVec, kBox2DMaxVertices> c{};
    int k = 0;
    for (int s = 0; s < m.n; ++s)
      if (Kept(m, s)) c[k++] = W(m.full[s]);
    constexpr double margin2 = kMergeMargin * kMergeMargin;
    for (int i = 0; i < count; ++i) {
      const DVec p0 = c[i], p1 = c[i + 1 == count ? 0 : i + 1];
      const DVec e = Sub(p1, p0);
      const double len2 = e.x * e.x + e.y * e.y;
      if (len2 < weld2_) return false;
      const int i2 = i + 2 >= count ? i + 2 - count : i + 2, im = i == 0 ? count - 1 : i - 1;
      const double after = CrossD(e, Sub(c[i2], p0)), before = CrossD(e, Sub(c[im], p0));
      if (after < 0 || before < 0 || after * after < margin2 * len2 || before * before < margin2 * len2) return false;
    }
    return true;
  }

  const std::vector<DVec>* w_ = nullptr;
  int maxVertices_ = 8;
  double weld2_ = kMergeWeld * kMergeWeld;
  std::vector<Piece> pieces_;
  std::vector<int> parent_;
  Piece merged_;
};

// True when every edge of the convex polygon has a point at least minWidth
// from its line, so the polygon is at least that thick in every direction.
bool ThickEnough(const DVec* p, size_t n, double minWidth) {
  const double w2 = minWidth * minWidth;
  for (size_t i = 0; i < n; ++i) {
    const DVec e = Sub(p[i + 1 == n ? 0 : i + 1], p[i]);
    const double len2 = e.x * e.x + e.y * e.y;
    if (!(len2 > 0)) return false;
    double far = 0;
    for (size_t j = 0; j < n; ++j) far = std::max(far, CrossD(e, Sub(p[j], p[i])));
    if (far * far < w2 * len2) return false;
  }
  return true;
}

bool IsSafe(std::span<const Vec2> piece, int maxVertices, double minArea, double minThickness) {
  const int limit = std::clamp(maxVertices, 3, kBox2DMaxVertices);
  const size_t n = piece.size();
  if (n < 3 || n > static_cast<size_t>(limit)) return false;
  std::array<DVec, kBox2DMaxVertices> p;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(piece[i].x) || !std::isfinite(piece[i].y)) return false;
    p[i] = {piece[i].x, piece[i].y};
  }
  constexpr double weld2 = kSafeWeld * kSafeWeld;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      DVec d = Sub(p[j], p[i]);
      if (d.x * d.x + d.y * d.y < weld2) return false;
    }
  // Strict convexity, counter-clockwise: every other point clearly left of
  // each edge, which also rules out stars and repeated turns.
  constexpr double margin2 = kSafeMargin * kSafeMargin;
  for (size_t i = 0; i < n; ++i) {
    const size_t i1 = i + 1 == n ? 0 : i + 1;
    const DVec e = Sub(p[i1], p[i]);
    const double len2 = e.x * e.x + e.y * e.y;
    for (size_t j = 0; j < n; ++j) {
      if (j == i || j == i1) continue;
      const double c = CrossD(e, Sub(p[j], p[i]));
      if (c < 0 || c * c < margin2 * len2) return false;
    }
  }
  // Area the way Box2D's centroid sums it, in float, from the first point.
  float area = 0;
  const Vec2 s = piece[0];
  for (size_t i = 1; i + 1 < n; ++i) area += 0.5f * Cross(piece[i] - s, piece[i + 1] - s);
  if (!(area > static_cast<float>(std::max(minArea, kSafeArea)))) return false;
  return ThickEnough(p.data(), n, std::max(minThickness, kSafeThickness));
}

// The non-zero fill of a ring sampled on a grid of square cells, and the
// outline of the cells it covers, for rings that cross themselves too often
// for an exact union. Along sample lines (kRasterLines per row of cells) the
// filled stretches are exact, so a cell's coverage is its filled share up to
// the spacing of the lines. Which cell centres are inside is decided at the
// coverage kRasterLevel; marching squares traces the outline between them,
// placing each crossing where the coverage (interpolated along the lattice
// edge) is edgeLevel. Loops come out non-crossing, counter-clockwise around
// filled parts (clockwise around holes), or all mirrored when the grid was
// laid across (which the non-zero union after does not mind).
class RasterOutline {
 public:
  void Run(const std::vector<IPt>& pts, const std::vector<int>& ring, double cell, float edgeLevel,
           std::vector<IPt>& out, std::vector<int>& loopStarts) {
    const size_t n = ring.size();
    // Lines along x meet each edge once per line its height spans: lay the
    // lines across whichever direction the edges travel less in.
    double sumDx = 0, sumDy = 0;
    for (size_t i = 0; i < n; ++i) {
      const IPt a = pts[ring[i]], b = pts[ring[i + 1 == n ? 0 : i + 1]];
      sumDx += std::fabs(static_cast<double>(b.x - a.x));
      sumDy += std::fabs(static_cast<double>(b.y - a.y));
    }
    const bool swap = sumDy > sumDx;
    uv_.resize(n);
    double minU = HUGE_VAL, maxU = -HUGE_VAL, minV = HUGE_VAL, maxV = -HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      const IPt p = pts[ring[i]];
      const double u = static_cast<double>(swap ? p.y : p.x), v = static_cast<double>(swap ? p.x : p.y);
      uv_[i] = {u, v};
      minU = std::min(minU, u); maxU = std::max(maxU, u);
      minV = std::min(minV, v); maxV = std::max(maxV, v);
    }
    const double u0 = minU - 0.5 * cell, v0 = minV - 0.5 * cell;
    const int w = static_cast<int>((maxU - u0) / cell) + 1, h = static_cast<int>((maxV - v0) / cell) + 1;
    const int lines = h * kRasterLines;
    const double spacing = cell / kRasterLines;

    // Where each edge crosses each sample line, bucketed by line.
    lineStart_.assign(static_cast<size_t>(lines) + 1, 0);
    auto lineRange = [&](double va, double vb, int& first, int& last) {
      const double lo = std::min(va, vb), hi = std::max(va, vb);
      first = std::max(0, static_cast<int>(std::ceil((lo - v0) / spacing - 0.5)));
      last = std::min(lines - 1, static_cast<int>(std::ceil((hi - v0) / spacing - 0.5)) - 1);
    };
    for (size_t i = 0; i < n; ++i) {
      const DVec a = uv_[i], b = uv_[i + 1 == n ? 0 : i + 1];
      if (a.y == b.y) continue;
      int first, last;
      lineRange(a.y, b.y, first, last);
      for (int k = first; k <= last; ++k) ++lineStart_[static_cast<size_t>(k) + 1];
    }
    for (size_t k = 1; k < lineStart_.size(); ++k) lineStart_[k] += lineStart_[k - 1];
    hits_.resize(lineStart_.back());
    fill_.assign(lineStart_.begin(), lineStart_.end() - 1);
    for (size_t i = 0; i < n; ++i) {
      const DVec a = uv_[i], b = uv_[i + 1 == n ? 0 : i + 1];
      if (a.y == b.y) continue;
      int first, last;
      lineRange(a.y, b.y, first, last);
      // In cell units, stepping from line to line.
      const double slope = (b.x - a.x) / (b.y - a.y);
      const float dir = b.y > a.y ? 1.0f : -1.0f;
      const double step = slope * spacing / cell;
      double u = (a.x + (v0 + (first + 0.5) * spacing - a.y) * slope - u0) / cell;
      for (int k = first; k <= last; ++k, u += step)
        hits_[static_cast<size_t>(fill_[static_cast<size_t>(k)]++)] = {static_cast<float>(u), dir};
    }

    // Coverage of each cell: the filled length along its lines. The hits of
    // a line are bucketed by cell first, so only the few in one cell need
    // sorting, and a run of cells without hits is filled in one go. The
    // grid is kept with a ring of empty cells around it for the tracing.
    const int gw = w + 2, gh = h + 2;
    cover_.assign(static_cast<size_t>(gw) * gh, 0.0f);
    cellStart_.resize(static_cast<size_t>(w) + 1);
    const float weight = 1.0f / kRasterLines;
    auto bucketOf = [w](float u) { return std::clamp(static_cast<int>(u), 0, w - 1); };
    for (int k = 0; k < lines; ++k) {
      const int begin = lineStart_[static_cast<size_t>(k)], end = lineStart_[static_cast<size_t>(k) + 1];
      if (begin == end) continue;
      int lo = w, hi = -1;
      for (int i = begin; i < end; ++i) {
        const int bucket = bucketOf(hits_[static_cast<size_t>(i)].u);
        lo = std::min(lo, bucket);
        hi = std::max(hi, bucket);
      }
      std::fill(cellStart_.begin() + lo, cellStart_.begin() + hi + 2, 0);
      for (int i = begin; i < end; ++i) ++cellStart_[static_cast<size_t>(bucketOf(hits_[static_cast<size_t>(i)].u)) + 1];
      for (int c = lo; c <= hi; ++c) cellStart_[static_cast<size_t>(c) + 1] += cellStart_[static_cast<size_t>(c)];
      sorted_.resize(static_cast<size_t>(end - begin));
      for (int i = begin; i < end; ++i) {
        const Hit hit = hits_[static_cast<size_t>(i)];
        sorted_[static_cast<size_t>(cellStart_[static_cast<size_t>(bucketOf(hit.u))]++)] = hit;
      }
      // cellStart_[c] is now where cell c's hits end (and c + 1's begin).
      float* row = cover_.data() + static_cast<size_t>(k / kRasterLines + 1) * gw + 1;
      float winding = 0;
      const int count = end - begin;
      for (int at = 0, next = lo; at < count;) {
        const int c = bucketOf(sorted_[static_cast<size_t>(at)].u);
        if (winding != 0)
          for (int x = next; x < c; ++x) row[x] += weight;
        next = c + 1;
        const int stop = cellStart_[static_cast<size_t>(c)];
        // Usually a cell holds a handful of hits, where insertion sort is
        // quickest; where a scribble turns, dozens.
        if (stop - at > 12) {
          std::sort(sorted_.begin() + at, sorted_.begin() + stop, [](const Hit& l, const Hit& r) { return l.u < r.u; });
        } else {
          for (int i = at + 1; i < stop; ++i) {
            const Hit hit = sorted_[static_cast<size_t>(i)];
            int j = i;
            while (j > at && sorted_[static_cast<size_t>(j) - 1].u > hit.u) {
              sorted_[static_cast<size_t>(j)] = sorted_[static_cast<size_t>(j) - 1];
              --j;
            }
            sorted_[static_cast<size_t>(j)] = hit;
          }
        }
        float from = static_cast<float>(c), covered = 0;
        for (; at < stop; ++at) {
          const Hit hit = sorted_[static_cast<size_t>(at)];
          const float u = std::clamp(hit.u, static_cast<float>(c), static_cast<float>(c + 1));
          covered += (u - from) * static_cast<float>(winding != 0);
          winding += hit.dir;
          from = u;
        }
        covered += (static_cast<float>(c + 1) - from) * static_cast<float>(winding != 0);
        row[c] += covered * weight;
      }
    }

    // Marching squares on the cell centres.
    inside_.resize(cover_.size());
    for (size_t i = 0; i < cover_.size(); ++i) inside_[i] = cover_[i] >= kRasterLevel;
    auto value = [&](int i, int j) -> float { return cover_[static_cast<size_t>(j) * gw + i]; };
    // Crossing points: one per lattice edge, horizontal ones first.
    const int base = gw * gh;
    next_.assign(static_cast<size_t>(2) * base, -1);
    starts_.clear();
    auto link = [&](int from, int to) {
      next_[static_cast<size_t>(from)] = to;
      starts_.push_back(from);
    };
    for (int j = 0; j + 1 < gh; ++j) {
      const std::uint8_t* lower = inside_.data() + static_cast<size_t>(j) * gw;
      const std::uint8_t* upper = lower + gw;
      for (int i = 0; i + 1 < gw; ++i) {
        const int bits = lower[i] | lower[i + 1] << 1 | upper[i + 1] << 2 | upper[i] << 3;
        if (bits == 0 || bits == 15) continue;
        // Edges counter-clockwise: bottom, right, top, left.
        const int e[4] = {j * gw + i, base + j * gw + i + 1, (j + 1) * gw + i, base + j * gw + i};
        if (bits == 5 || bits == 10) {  // saddle: the centre decides
          const float f0 = value(i, j), f1 = value(i + 1, j), f2 = value(i + 1, j + 1), f3 = value(i, j + 1);
          const bool joined = (f0 + f1 + f2 + f3) * 0.25f >= kRasterLevel;
          if (bits == 5) {
            if (joined) { link(e[0], e[1]); link(e[2], e[3]); }
            else { link(e[0], e[3]); link(e[2], e[1]); }
          } else {
            if (joined) { link(e[1], e[2]); link(e[3], e[0]); }
            else { link(e[1], e[0]); link(e[3], e[2]); }
          }
          continue;
        }
        // One edge leaves the filled corners (going counter-clockwise), one
        // enters them; the outline runs from the first to the second.
        int leave = -1, enter = -1;
        for (int s = 0; s < 4; ++s) {
          const bool in0 = (bits >> s) & 1, in1 = (bits >> ((s + 1) & 3)) & 1;
          if (in0 && !in1) leave = e[s];
          if (!in0 && in1) enter = e[s];
        }
        link(leave, enter);
      }
    }
    // Chains of links are loops.
    auto pointOf = [&](int id) -> IPt {
      const bool vertical = id >= base;
      const int rest = vertical ? id - base : id;
      const int j = rest / gw, i = rest - j * gw;
      const float fa = value(i, j), fb = vertical ? value(i, j + 1) : value(i + 1, j);
      // Kept off the lattice points, so no two crossing points meet.
      const double t = std::clamp(static_cast<double>((edgeLevel - fa) / (fb - fa)), 1.0 / 64, 63.0 / 64);
      const double u = u0 + (i - 0.5 + (vertical ? 0.0 : t)) * cell;
      const double v = v0 + (j - 0.5 + (vertical ? t : 0.0)) * cell;
      const i64 iu = RoundToGrid(u), iv = RoundToGrid(v);
      return swap ? IPt{iv, iu} : IPt{iu, iv};
    };
    for (int s : starts_) {
      if (next_[static_cast<size_t>(s)] < 0) continue;
      loopStarts.push_back(static_cast<int>(out.size()));
      int id = s;
      while (next_[static_cast<size_t>(id)] >= 0) {
        out.push_back(pointOf(id));
        const int to = next_[static_cast<size_t>(id)];
        next_[static_cast<size_t>(id)] = -1;
        id = to;
      }
    }
    loopStarts.push_back(static_cast<int>(out.size()));
  }

 private:
  struct Hit {
    float u, dir;
  };
  std::vector<DVec> uv_;
  std::vector<int> lineStart_, fill_, next_, starts_, cellStart_;
  std::vector<Hit> hits_, sorted_;
  std::vector<float> cover_;
  std::vector<std::uint8_t> inside_;
};

// The exact non-zero fill of a ring whose edges only ever cross properly
// (nothing touches or overlaps). The ring is cut at its crossing points.
// Walking along it, the winding number on the left changes by one at each
// crossing, and it starts at 0 or 1 beside the lowest-leftmost point, where
// the outside is near. The cut pieces with winding 1 on their left and 0 on
// their right (or 0 and -1) bound the fill. At a crossing they are linked so
// that two filled corners meeting there stay apart (turning towards the
// filled side), then the rings are sorted into outer rings and holes. All of
// that uses exact integer arithmetic; only the crossing points themselves are
// rounded to the grid. Returns false when three edges meet in one point (or
// the arithmetic does not hold up); the caller then uses Clipper.
class CrossingUnion {
 public:
  bool Run(std::vector<IPt>& pts, const std::vector<int>& ring, const std::vector<IPt>& q,
           std::vector<std::pair<int, int>>& pairs, std::vector<std::vector<std::vector<int>>>& polygons,
           double minGridArea, CleanScratch& clean) {
    const int n = static_cast<int>(ring.size());
    // A pair listed twice shows up below as two crossings at one place along
    // an edge, and is left to Clipper like three edges through one point.
    const int k = static_cast<int>(pairs.size());
    const size_t firstNew = pts.size();
    auto fail = [&] {
      pts.resize(firstNew);
      return false;
    };
    // Crossing points, and where each lies along both of its edges.
    occStart_.assign(static_cast<size_t>(n) + 1, 0);
    sign_.resize(static_cast<size_t>(k));
    occ_.resize(static_cast<size_t>(2) * k);
    for (int c = 0; c < k; ++c) {
      const int e = pairs[c].first, f = pairs[c].second;
      const IPt de{q[e + 1].x - q[e].x, q[e + 1].y - q[e].y}, df{q[f + 1].x - q[f].x, q[f + 1].y - q[f].y};
      const IPt w{q[f].x - q[e].x, q[f].y - q[e].y};
      i64 den = de.x * df.y - de.y * df.x;
      i64 numE = w.x * df.y - w.y * df.x, numF = w.x * de.y - w.y * de.x;
      sign_[c] = den > 0 ? 1 : -1;
      if (den < 0) {
        den = -den;
        numE = -numE;
        numF = -numF;
      }
      if (!(den > 0 && numE > 0 && numE < den && numF > 0 && numF < den)) return fail();
      const int point = static_cast<int>(pts.size());
      pts.push_back({q[e].x + RoundDiv(static_cast<i128>(numE) * de.x, den),
                     q[e].y + RoundDiv(static_cast<i128>(numE) * de.y, den)});
      occ_[2 * c] = {numE, den, c, point, e};
      occ_[2 * c + 1] = {numF, den, c, point, f};
      ++occStart_[static_cast<size_t>(e) + 1];
      ++occStart_[static_cast<size_t>(f) + 1];
    }
    for (int e = 0; e < n; ++e) occStart_[e + 1] += occStart_[e];
    byEdge_.resize(occ_.size());
    fill_.assign(occStart_.begin(), occStart_.end() - 1);
    for (const Occurrence& o : occ_) byEdge_[static_cast<size_t>(fill_[static_cast<size_t>(o.edge)]++)] = o;

    // The ring's points and the crossing points in ring order: piece j runs
    // from node j to node j + 1.
    const int total = n + 2 * k;
    nodePoint_.resize(static_cast<size_t>(total));
    nodeCross_.resize(static_cast<size_t>(total));
    nodeOnE_.resize(static_cast<size_t>(total));
    crossNodes_.assign(static_cast<size_t>(2) * k, -1);
    int node = 0;
    // Rounding moves each crossing point by under a grid step, so points
    // along an edge can only come out of order by about that much (two
    // crossings that close give a tiny jog, which the cleaning after and
    // the checks on every piece take care of). Anything more means the
    // input broke the arithmetic.
    auto advances = [&](int a, int b, const IPt& dir) {
      const IPt pa = pts[static_cast<size_t>(a)], pb = pts[static_cast<size_t>(b)];
      const double along = static_cast<double>(pb.x - pa.x) * static_cast<double>(dir.x) +
                           static_cast<double>(pb.y - pa.y) * static_cast<double>(dir.y);
      if (along > 0) return true;
      const double dx = static_cast<double>(dir.x), dy = static_cast<double>(dir.y);
      return along * along < 16.0 * (dx * dx + dy * dy);
    };
    for (int e = 0; e < n; ++e) {
      nodePoint_[node] = ring[e];
      nodeCross_[node] = -1;
      ++node;
      auto first = byEdge_.begin() + occStart_[e], last = byEdge_.begin() + occStart_[e + 1];
      std::sort(first, last, [](const Occurrence& a, const Occurrence& b) {
        return static_cast<i128>(a.num) * b.den < static_cast<i128>(b.num) * a.den;
      });
      const IPt dir{q[e + 1].x - q[e].x, q[e + 1].y - q[e].y};
      int prevPoint = ring[e];
      for (auto it = first; it != last; ++it) {
        if (it != first && static_cast<i128>(it->num) * (it - 1)->den == static_cast<i128>((it - 1)->num) * it->den)
          return fail();  // three edges through one point
        if (!advances(prevPoint, it->point, dir)) return fail();
        prevPoint = it->point;
        nodePoint_[node] = it->point;
        nodeCross_[node] = it->cross;
        const bool onE = pairs[it->cross].first == e;
        nodeOnE_[node] = onE;
        crossNodes_[static_cast<size_t>(2) * it->cross + (onE ? 0 : 1)] = node;
        ++node;
      }
      if (first != last && !advances(prevPoint, ring[e + 1 == n ? 0 : e + 1], dir)) return fail();
    }

    // Winding on the left of each piece. Beside the lowest-leftmost point the
    // outside is near: on the right of the ring there if it turns left, else
    // on its left.
    int low = 0;
    for (int e = 1; e < n; ++e)
      if (q[e].x < q[low].x || (q[e].x == q[low].x && q[e].y < q[low].y)) low = e;
    const i64 turn = Orient(q[low == 0 ? n - 1 : low - 1], q[low], q[low + 1]);
    if (turn == 0) return fail();
    int lowNode = 0;
    for (int e = 0; e < low; ++e) lowNode += 1 + occStart_[e + 1] - occStart_[e];
    left_.resize(static_cast<size_t>(total));
    int winding = turn > 0 ? 1 : 0;
    for (int step = 0, j = lowNode; step < total; ++step, j = j + 1 == total ? 0 : j + 1) {
      if (step > 0 && nodeCross_[j] >= 0) winding -= CrossSign(j);
      left_[j] = winding;
    }

    // Each boundary piece's successor where it ends.
    auto forward = [&](int j) { return left_[j] == 1; };
    auto boundary = [&](int j) { return left_[j] == 1 || left_[j] == 0; };
    next_.assign(static_cast<size_t>(total), -1);
    for (int j = 0; j < total; ++j) {
      if (!boundary(j)) continue;
      const int head = forward(j) ? (j + 1 == total ? 0 : j + 1) : j;
      if (nodeCross_[head] < 0) {
        next_[j] = forward(j) ? head : (j == 0 ? total - 1 : j - 1);
        continue;
      }
      // The four pieces at the crossing, counter-clockwise: this edge after
      // and before the point, the other edge after and before it.
      const int c = nodeCross_[head];
      const int other = crossNodes_[static_cast<size_t>(2) * c + (nodeOnE_[head] ? 1 : 0)];
      const int eA = head, eB = head == 0 ? total - 1 : head - 1;
      const int fA = other, fB = other == 0 ? total - 1 : other - 1;
      const int s = CrossSign(head);
      const std::array<int, 4> ccw = s > 0 ? std::array<int, 4>{eA, fA, eB, fB} : std::array<int, 4>{eA, fB, eB, fA};
      const std::array<bool, 4> starts = s > 0 ? std::array<bool, 4>{true, true, false, false}
                                               : std::array<bool, 4>{true, false, false, true};
      int at = 0;
      while (at < 4 && ccw[static_cast<size_t>(at)] != j) ++at;
      if (at == 4) return fail();
      // Clockwise from the piece we came in on, to the first boundary piece,
      // which has to leave the point.
      int out = -1;
      for (int step = 1; step < 4; ++step) {
        const int cand = (at + 4 - step) & 3;
        const int piece = ccw[static_cast<size_t>(cand)];
        if (!boundary(piece)) continue;
        const bool leaves = starts[static_cast<size_t>(cand)] == forward(piece);
        if (!leaves) return fail();
        out = piece;
        break;
      }
      if (out < 0) return fail();
      next_[j] = out;
    }

    // Rings, each listed by the points where its pieces start.
    visited_.assign(static_cast<size_t>(total), 0);
    rings_.clear();
    for (int j = 0; j < total; ++j) {
      if (!boundary(j) || visited_[j]) continue;
      std::vector<int> r;
      int piece = j, guard = 0;
      while (!visited_[piece]) {
        if (++guard > total || piece < 0) return fail();
        visited_[piece] = 1;
        const int tail = forward(piece) ? piece : (piece + 1 == total ? 0 : piece + 1);
        r.push_back(nodePoint_[tail]);
        piece = next_[piece];
      }
      if (piece != j) return fail();
      CleanRing(pts, r, 0.5, 0.0, clean);
      if (r.size() >= 3) rings_.push_back(std::move(r));
    }

    // Outer rings (counter-clockwise) and holes; each hole goes to the
    // smallest outer ring around it.
    outers_.clear();
    holes_.clear();
    area_.resize(rings_.size());
    box_.resize(rings_.size());
    for (size_t r = 0; r < rings_.size(); ++r) {
      area_[r] = SignedArea2(pts, rings_[r]);
      Box& b = box_[r];
      b = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
      for (int i : rings_[r]) {
        const IPt p = pts[static_cast<size_t>(i)];
        b.minX = std::min(b.minX, p.x); b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x); b.maxY = std::max(b.maxY, p.y);
      }
      (area_[r] > 0 ? outers_ : holes_).push_back(static_cast<int>(r));
    }
    parent_.assign(rings_.size(), -1);
    for (int h : holes_) {
      // The middle of an edge of the hole lies on no other ring.
      const IPt a = pts[static_cast<size_t>(rings_[h][0])], b = pts[static_cast<size_t>(rings_[h][1])];
      const IPt mid2{a.x + b.x, a.y + b.y};
      int best = -1;
      for (int o : outers_) {
        const Box& bo = box_[o];
        if (mid2.x < 2 * bo.minX || mid2.x > 2 * bo.maxX || mid2.y < 2 * bo.minY || mid2.y > 2 * bo.maxY) continue;
        if (best >= 0 && area_[o] >= area_[best]) continue;
        if (Contains(pts, rings_[o], mid2)) best = o;
      }
      if (best < 0) return fail();
      parent_[h] = best;
    }
    slot_.assign(rings_.size(), -1);
    for (int o : outers_) {
      if (0.5 * area_[o] < minGridArea) continue;  // a crumb cannot give a piece
      slot_[o] = static_cast<int>(polygons.size());
      polygons.push_back({std::move(rings_[o])});
    }
    for (int h : holes_)
      if (slot_[parent_[h]] >= 0) polygons[static_cast<size_t>(slot_[parent_[h]])].push_back(std::move(rings_[h]));
    return true;
  }

 private:
  __extension__ typedef __int128 i128;
  struct Occurrence {
    i64 num, den;  // place along the edge: num / den of the way
    int cross, point, edge;
  };
  struct Box {
    i64 minX, minY, maxX, maxY;
  };

  static i64 RoundDiv(i128 a, i64 b) {  // b > 0, halves away from zero
    const i128 half = b / 2;
    return static_cast<i64>(a >= 0 ? (a + half) / b : -((-a + half) / b));
  }
  // Sign of (this edge x the other edge) at a crossing node.
  int CrossSign(int node) const { return nodeOnE_[node] ? sign_[nodeCross_[node]] : -sign_[nodeCross_[node]]; }

  // Whether the point at half the given coordinates is inside the ring
  // (crossing number; the point is never on the ring).
  static bool Contains(const std::vector<IPt>& pts, const std::vector<int>& ring, IPt p2) {
    bool inside = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const IPt a{2 * pts[ring[j]].x, 2 * pts[ring[j]].y}, b{2 * pts[ring[i]].x, 2 * pts[ring[i]].y};
      if ((a.y > p2.y) == (b.y > p2.y)) continue;
      // Is p left of the edge, at its height? Sign of the orientation, as
      // seen going upwards (doubled coordinates need the wider type).
      const i128 o = static_cast<i128>(b.x - a.x) * (p2.y - a.y) - static_cast<i128>(b.y - a.y) * (p2.x - a.x);
      if ((b.y > a.y) ? o > 0 : o < 0) inside = !inside;
    }
    return inside;
  }

  std::vector<int> occStart_, fill_, sign_, nodePoint_, nodeCross_, crossNodes_, left_, next_, outers_, holes_,
      parent_, slot_;
  std::vector<char> nodeOnE_, visited_;
  std::vector<Occurrence> occ_, byEdge_;
  std::vector<std::vector<int>> rings_;
  std::vector<double> area_;
  std::vector<Box> box_;
};

// Buffers reused from call to call on the same thread.
struct Workspace {
  std::vector<IPt> pts, closed;
  std::vector<int> ring, loopStarts;
  std::vector<IPt> loopPts;
  CleanScratch clean;
  CrossingFinder crossingFinder;
  std::vector<Triangle> tris, redo;
  Neighbours nbs;
  std::vector<std::pair<int, int>> flipStack;
  std::vector<DVec> world;
  std::vector<char> failed;
  EarClipper earClipper;
  ConvexMerger merger;
  RasterOutline raster;
  CrossingUnion crossingUnion;
  std::vector<std::pair<int, int>> crossingPairs;
  ClipperLib::Paths paths;
};

// The non-zero filled region of rings that cross or touch themselves or each
// other, as outer rings with their holes.
void UnionWithClipper(std::vector<IPt>& pts, const std::vector<std::vector<int>>& input,
                      std::vector<std::vector<std::vector<int>>>& polygons, double minGridArea, Workspace& ws) {
  ClipperLib::Clipper clipper;
  ws.paths.resize(input.size());
  for (size_t r = 0; r < input.size(); ++r) {
    ClipperLib::Path& path = ws.paths[r];
    path.clear();
    path.reserve(input[r].size());
    for (int i : input[r]) path.emplace_back(pts[i].x, pts[i].y);
  }
  // Clipper's strictly simple mode would split touching rings apart, but on a
  // scribble it takes seconds; touching rings that defeat the ear clipping go
  // to the GLU fallback instead.
  ClipperLib::PolyTree tree;
  clipper.AddPaths(ws.paths, ClipperLib::ptSubject, true);
  clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  auto addRing = [&](const ClipperLib::Path& contour) {
    std::vector<int> r;
    r.reserve(contour.size());
    for (const auto& q : contour) {
      r.push_back(static_cast<int>(pts.size()));
      pts.push_back({q.X, q.Y});
    }
    // Only exact repeats and collinear points go: moving any point could make
    // two rings cross.
    CleanRing(pts, r, 0.5, 0.0, ws.clean);
    return r;
  };
  for (ClipperLib::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
    if (node->IsHole()) continue;
    // A crumb smaller than the smallest piece cannot give a piece; a scribble
    // that folds onto itself makes thousands of them.
    if (std::fabs(ClipperLib::Area(node->Contour)) < minGridArea) continue;
    std::vector<std::vector<int>> rings;
    rings.push_back(addRing(node->Contour));
    if (rings[0].size() < 3) continue;
    for (ClipperLib::PolyNode* child : node->Childs) {
      auto hole = addRing(child->Contour);
      if (hole.size() >= 3) rings.push_back(std::move(hole));
    }
    polygons.push_back(std::move(rings));
  }
}

Workspace& ThreadWorkspace() {
  thread_local Workspace ws;
  return ws;
}

}  // namespace

bool IsBox2DSafeConvex(std::span<const Vec2> piece, int maxVertices) {
  return IsSafe(piece, maxVertices, kSafeArea, kSafeThickness);
}

std::vector<std::vector<Vec2>> DecomposeOutline(std::span<const Vec2> outline,
                                                const DecompositionOptions& options) {
  std::vector<std::vector<Vec2>> result;
  const int maxVertices = std::clamp(options.maxVertices, 3, kBox2DMaxVertices);
  const double weld = std::max(static_cast<double>(options.weldDistance), kSafeWeld);
  const double minArea = std::isfinite(options.minArea) ? options.minArea : kSafeArea;
  const double minThickness = std::isfinite(options.minThickness) ? options.minThickness : kSafeThickness;
  Workspace& ws = ThreadWorkspace();

  // 1. Finite points on the integer grid.
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  size_t skipped = 0;
  for (const Vec2& p : outline) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      ++skipped;
      continue;
    }
    minX = std::min(minX, static_cast<double>(p.x));
    maxX = std::max(maxX, static_cast<double>(p.x));
    minY = std::min(minY, static_cast<double>(p.y));
    maxY = std::max(maxY, static_cast<double>(p.y));
  }
  if (skipped > 0)
    Log::Error("DecomposeOutline: skipped " + std::to_string(skipped) + " non-finite outline point(s)");
  if (outline.size() - skipped < 3) return result;
  Frame frame;
  frame.ox = 0.5 * (minX + maxX);
  frame.oy = 0.5 * (minY + maxY);
  const double halfExtent = 0.5 * std::max(maxX - minX, maxY - minY);
  if (!(halfExtent > 0) || !std::isfinite(halfExtent)) return result;
  frame.scale = std::min(131072.0, 536870912.0 / halfExtent);  // 2^17, and |grid| <= 2^29

  std::vector<IPt>& pts = ws.pts;
  std::vector<int>& ring = ws.ring;
  const size_t usable = outline.size() - skipped;
  pts.resize(usable);
  ring.resize(usable);
  {
    IPt* out = pts.data();
    int* index = ring.data();
    int k = 0;
    for (const Vec2& p : outline) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      index[k] = k;
      out[k++] = frame.ToGrid(p.x, p.y);
    }
  }

  // 2. Clean ring.
  const double weldGrid = weld * frame.scale;
  const double tolGrid = kCleanTolerance * frame.scale;
  CleanRing(pts, ring, weldGrid, tolGrid, ws.clean);
  if (ring.size() < 3) return result;

  // 3. Filled region as simple polygons with holes.
  std::vector<std::vector<std::vector<int>>> polygons;
  ws.closed.resize(ring.size() + 1);
  for (size_t i = 0; i < ring.size(); ++i) ws.closed[i] = pts[ring[i]];
  ws.closed[ring.size()] = ws.closed[0];
  const long n = static_cast<long>(ring.size());
  // Sampling is only as good as its cells: with cells as wide as the thinnest
  // allowed piece it is used once crossings far outnumber points; a large
  // outline that would need coarser cells keeps the exact union longer.
  const double fineCell = std::max(minThickness, kSafeThickness);
  const double fineCells = ((maxX - minX) / fineCell + 2) * ((maxY - minY) / fineCell + 2);
  const bool fineFits = fineCells <= static_cast<double>(kRasterMaxCells);
  const long rasterFrom = fineFits ? std::min(kRasterCrossingsPerPoint * n + 256, kMaxExactCrossings) : kMaxExactCrossings;
  const CrossingCount crossings = ws.crossingFinder.Run(ws.closed, rasterFrom, 64 * n + 100'000, ws.crossingPairs);
  const double minGridArea = std::max(minArea, kSafeArea) * frame.scale * frame.scale;
  try {
    if (crossings.pairs == 0 && !crossings.stoppedEarly) {
      polygons.push_back({ring});
    } else if (!crossings.stoppedEarly) {
      if (crossings.touching ||
          !ws.crossingUnion.Run(pts, ring, ws.closed, ws.crossingPairs, polygons, minGridArea, ws.clean)) {
        UnionWithClipper(pts, {ring}, polygons, minGridArea, ws);
      }
    } else {
      // Cells as wide as the thinnest allowed piece, or wider for a large
      // outline, so the grid stays small.
      const double cell =
          (fineFits ? fineCell
                    : std::sqrt((maxX - minX + fineCell) * (maxY - minY + fineCell) / static_cast<double>(kRasterMaxCells))) *
          frame.scale;
      ws.loopPts.clear();
      ws.loopStarts.clear();
      // Coarser cells put edges where the coverage is one half, so that a
      // band only a few cells wide does not lose a quarter cell on each side.
      const float edgeLevel = fineFits ? kRasterLevel : 0.5f;
      ws.raster.Run(pts, ring, cell, edgeLevel, ws.loopPts, ws.loopStarts);
      std::vector<std::vector<int>> loops;
      for (size_t l = 0; l + 1 < ws.loopStarts.size(); ++l) {
        std::vector<int> loop;
        for (int k = ws.loopStarts[l]; k < ws.loopStarts[l + 1]; ++k) {
          loop.push_back(static_cast<int>(pts.size()));
          pts.push_back(ws.loopPts[static_cast<size_t>(k)]);
        }
        CleanRing(pts, loop, weldGrid, kRasterSmoothing * cell, ws.clean);
        if (loop.size() >= 3) loops.push_back(std::move(loop));
      }
      if (!loops.empty()) UnionWithClipper(pts, loops, polygons, minGridArea, ws);
    }
  } catch (const std::exception& e) {
    Log::Error(std::string("DecomposeOutline: polygon union failed: ") + e.what());
    return result;
  }

  // 4. Triangles, with the neighbours across their edges.
  std::vector<Triangle>& tris = ws.tris;
  Neighbours& nbs = ws.nbs;
  tris.clear();
  nbs.clear();
  std::unique_ptr<GluTriangulator> glu;
  for (const auto& rings : polygons) {
    const size_t before = tris.size();
    ws.earClipper.Triangulate(pts, rings, tris, nbs);
    // A valid triangulation has exactly the area of the rings; anything else
    // means overlapping or missing triangles.
    double expected = 0, got = 0;
    for (size_t k = 0; k < rings.size(); ++k) expected += (k == 0 ? 1 : -1) * std::fabs(SignedArea2(pts, rings[k]));
    for (size_t t = before; t < tris.size(); ++t)
      got += static_cast<double>(Orient(pts[tris[t][0]], pts[tris[t][1]], pts[tris[t][2]]));
    if (std::fabs(got - expected) <= 1e-9 * std::fabs(expected) + 4) continue;
    if (!glu) glu = std::make_unique<GluTriangulator>();
    ws.redo.clear();
    if (glu->Triangulate(pts, rings, ws.redo)) {
      tris.resize(before);
      tris.insert(tris.end(), ws.redo.begin(), ws.redo.end());
    }
    FindNeighbours(tris, before, nbs);
  }
  if (tris.empty()) return result;

  // 5. Convex pieces, in world units.
  std::vector<DVec>& world = ws.world;
  world.resize(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) world[i] = {frame.WorldX(pts[i].x), frame.WorldY(pts[i].y)};
  DelaunayFlips(pts, tris, nbs, ws.flipStack);
  ConvexMerger& merger = ws.merger;
  merger.Run(world, maxVertices, weld, tris, nbs);

  // 6. Box2D-safe output; a failing piece falls back to its own triangles.
  std::vector<Vec2> poly;
  poly.reserve(ConvexMerger::kFullCap);
  std::vector<char>& failed = ws.failed;
  failed.assign(tris.size(), 0);
  bool anyFailed = false;
  const auto& pieces = merger.Pieces();
  result.reserve(pieces.size() / 4 + 4);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto& piece = pieces[i];
    if (piece.n == 0) continue;
    poly.clear();
    for (int s = 0; s < piece.n; ++s)
      if ((piece.kept >> s) & 1u)
        poly.emplace_back(static_cast<float>(world[piece.full[s]].x), static_cast<float>(world[piece.full[s]].y));
    if (poly.size() >= 3 && IsSafe(poly, maxVertices, minArea, minThickness)) {
      result.push_back(poly);
    } else if (piece.n > 3) {
      failed[i] = 1;
      anyFailed = true;
    }
  }
  if (anyFailed) {
    for (size_t t = 0; t < tris.size(); ++t) {
      int root = merger.Find(static_cast<int>(t));
      if (!failed[root]) continue;
      poly.clear();
      for (int v : tris[t]) poly.emplace_back(static_cast<float>(world[v].x), static_cast<float>(world[v].y));
      if (IsSafe(poly, maxVertices, minArea, minThickness)) result.push_back(poly);
    }
  }
  return result;
}

}  // namespace lw
