#include "platform/PolygonDecomposition.h"

#include <GL/glu.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <exception>
#include <string>

#include "platform/Log.h"

// How it works:
//  1. Skip non-finite points and snap the rest to an integer grid (about
//     7.6e-6 units) so every orientation test below is exact.
//  2. Weld consecutive points, drop collinear points and zero-width spikes.
//  3. If the ring does not touch or cross itself (checked on a uniform grid),
//     it is its own filled region. Otherwise Clipper computes the non-zero
//     union, which gives simple outer rings with holes.
//  4. Ear clipping (with hole bridging and z-order lookups) triangulates.
//  5. Triangles are merged across shared diagonals while the result stays
//     convex and within the vertex limit (Hertel-Mehlhorn). Points within a
//     small tolerance of a straight line are dropped from a piece, so a long
//     straight band becomes one quad instead of a row of them.
//  6. Every piece is checked with IsBox2DSafeConvex in the float coordinates
//     Box2D will see; a failing piece is replaced by its own valid triangles.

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

// The integer grid: world = grid / scale + origin.
struct Frame {
  double ox = 0, oy = 0, scale = 1;
  IPt ToGrid(double x, double y) const {
    return {static_cast<i64>(std::llround((x - ox) * scale)),
            static_cast<i64>(std::llround((y - oy) * scale))};
  }
  double WorldX(i64 x) const { return static_cast<double>(x) / scale + ox; }
  double WorldY(i64 y) const { return static_cast<double>(y) / scale + oy; }
};

// Removes, until none is left: points within weld distance of the previous
// point, points within tolerance of the line through their neighbours, and
// thin spikes. Works on a ring of indices into pts; returns the kept indices.
std::vector<int> CleanRing(const std::vector<IPt>& pts, const std::vector<int>& ring, double weld,
                           double tolerance) {
  const int n = static_cast<int>(ring.size());
  std::vector<int> prev(n), next(n), stack;
  std::vector<char> alive(n, 1), queued(n, 1);
  for (int i = 0; i < n; ++i) {
    prev[i] = (i + n - 1) % n;
    next[i] = (i + 1) % n;
  }
  stack.reserve(n);
  for (int i = n - 1; i >= 0; --i) stack.push_back(i);
  int count = n;
  const double weld2 = weld * weld;
  while (!stack.empty() && count >= 3) {
    int i = stack.back();
    stack.pop_back();
    queued[i] = 0;
    if (!alive[i]) continue;
    int p = prev[i], q = next[i];
    const IPt a = pts[ring[p]], b = pts[ring[i]], c = pts[ring[q]];
    double abx = static_cast<double>(b.x - a.x), aby = static_cast<double>(b.y - a.y);
    double bcx = static_cast<double>(c.x - b.x), bcy = static_cast<double>(c.y - b.y);
    bool remove = abx * abx + aby * aby < weld2;
    if (!remove) {
      double cross = std::fabs(static_cast<double>(Orient(a, b, c)));
      double dot = abx * bcx + aby * bcy;
      if (dot >= 0) {
        double acx = abx + bcx, acy = aby + bcy;
        remove = cross <= tolerance * std::sqrt(acx * acx + acy * acy);
      } else {  // the ring turns back: a spike, thin if its height is small
        double longest = std::sqrt(std::max(abx * abx + aby * aby, bcx * bcx + bcy * bcy));
        remove = cross <= tolerance * longest;
      }
    }
    if (!remove) continue;
    alive[i] = 0;
    --count;
    next[p] = q;
    prev[q] = p;
    if (!queued[p]) { queued[p] = 1; stack.push_back(p); }
    if (!queued[q]) { queued[q] = 1; stack.push_back(q); }
  }
  std::vector<int> out;
  if (count < 3) return out;
  int start = 0;
  while (!alive[start]) ++start;
  out.reserve(count);
  int i = start;
  do {
    out.push_back(ring[i]);
    i = next[i];
  } while (i != start);
  return out;
}

// True when no two non-adjacent edges of the ring touch or cross. The ring is
// cut into x-monotone chains; edges of one chain cannot meet, and two chains
// whose boxes overlap are compared in one left-to-right pass over both.
bool IsSimpleRing(const std::vector<IPt>& pts, const std::vector<int>& ring) {
  const int n = static_cast<int>(ring.size());
  if (n < 3) return false;
  auto at = [&](int i) -> const IPt& { return pts[static_cast<size_t>(ring[static_cast<size_t>(((i % n) + n) % n)])]; };
  // Neighbouring edges may fold back onto each other.
  for (int i = 0; i < n; ++i) {
    const IPt &a = at(i - 1), &b = at(i), &c = at(i + 1);
    if (Orient(a, b, c) == 0 && (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) <= 0) return false;
  }
  auto dir = [&](int e) {
    i64 dx = at(e + 1).x - at(e).x;
    return (dx > 0) - (dx < 0);
  };
  // Start at an edge where the x direction changes.
  int start = -1;
  for (int e = 0; e < n && start < 0; ++e) {
    int d = dir(e);
    if (d == 0) continue;
    int back = e - 1;
    while (back > e - n && dir(back) == 0) --back;
    if (dir(back) != d) start = e;
  }
  if (start < 0) return false;  // no x extent: no area
  struct Chain {
    int first, count, sign;
    i64 minX, maxX, minY, maxY;
  };
  std::vector<Chain> chains;
  for (int e = start; e < start + n;) {
    Chain c{e, 0, dir(e), INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
    while (e < start + n && (dir(e) == c.sign || dir(e) == 0)) {
      for (const IPt* q : {&at(e), &at(e + 1)}) {
        c.minX = std::min(c.minX, q->x); c.maxX = std::max(c.maxX, q->x);
        c.minY = std::min(c.minY, q->y); c.maxY = std::max(c.maxY, q->y);
      }
      ++c.count;
      ++e;
    }
    chains.push_back(c);
  }
  // Edge k of a chain, counted left to right.
  auto edgeOf = [&](const Chain& c, int k) { return c.sign > 0 ? c.first + k : c.first + c.count - 1 - k; };
  auto lo = [&](int e) { return std::min(at(e).x, at(e + 1).x); };
  auto hi = [&](int e) { return std::max(at(e).x, at(e + 1).x); };
  auto adjacent = [&](int e, int f) {
    int d = ((e - f) % n + n) % n;
    return d == 1 || d == n - 1;
  };
  auto meets = [&](int e, int f) {
    return !adjacent(e, f) && SegmentsIntersect(at(e), at(e + 1), at(f), at(f + 1));
  };
  std::vector<int> order(chains.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [&](int l, int r) { return chains[l].minX < chains[r].minX; });
  for (size_t oi = 0; oi < order.size(); ++oi) {
    const Chain& a = chains[order[oi]];
    for (size_t oj = oi + 1; oj < order.size() && chains[order[oj]].minX <= a.maxX; ++oj) {
      const Chain& b = chains[order[oj]];
      if (b.maxY < a.minY || a.maxY < b.minY) continue;
      const i64 from = std::max(a.minX, b.minX);
      int i = 0, j = 0;
      while (i < a.count && hi(edgeOf(a, i)) < from) ++i;
      while (j < b.count && hi(edgeOf(b, j)) < from) ++j;
      while (i < a.count && j < b.count) {
        int e = edgeOf(a, i), f = edgeOf(b, j);
        if (lo(e) > a.maxX || lo(f) > b.maxX) break;
        if (meets(e, f)) return false;
        if (hi(e) < hi(f)) {
          ++i;
        } else if (hi(f) < hi(e)) {
          ++j;
        } else {
          // Both end at the same x: the next edges of one (vertical ones,
          // and the first after them) may still touch this edge there.
          for (int k = j + 1; k < b.count; ++k) {
            int g = edgeOf(b, k);
            if (meets(e, g)) return false;
            if (hi(g) != lo(g)) break;
          }
          ++i;
        }
      }
    }
  }
  return true;
}

// Ear clipping for a simple outer ring with simple holes, on exact integer
// coordinates. Holes are joined to the outer ring by bridges; large rings use a
// z-order index so an ear test only looks at nearby points. Rings that defeat
// plain ear clipping (touching points, rounding) are cured locally or split
// along a valid diagonal.
class EarClipper {
 public:
  using Triangle = std::array<int, 3>;

  void Triangulate(const std::vector<IPt>& pts, const std::vector<std::vector<int>>& rings,
                   std::vector<Triangle>& out) {
    pts_ = &pts;
    out_ = &out;
    nodes_.clear();
    size_t total = 0;
    for (const auto& r : rings) total += r.size();
    nodes_.reserve(total * 2 + 16);
    splitBudget_ = 2'000'000;
    walkBudget_ = 400 * static_cast<long>(total) + 100'000;
    int outer = LinkedList(rings[0], true);
    if (outer < 0 || N(outer).next == N(outer).prev) return;
    if (rings.size() > 1) outer = EliminateHoles(rings, outer);
    hashed_ = total > 80;
    if (hashed_) {
      i64 minX = N(outer).x, minY = N(outer).y, maxX = minX, maxY = minY;
      for (const auto& n : nodes_) {
        minX = std::min(minX, n.x); minY = std::min(minY, n.y);
        maxX = std::max(maxX, n.x); maxY = std::max(maxY, n.y);
      }
      minX_ = minX;
      minY_ = minY;
      i64 size = std::max<i64>(1, std::max(maxX - minX, maxY - minY));
      invSize_ = 32767.0 / static_cast<double>(size);
    }
    EarcutLinked(outer, 0, 0);
  }

 private:
  struct Node {
    int i;             // index into the point list
    i64 x, y;
    int prev = -1, next = -1;
    std::int32_t z = -1;
    int prevZ = -1, nextZ = -1;
    std::uint32_t stamp = 0;  // bumped when a neighbour changes
    bool removed = false;
  };
  struct Candidate {
    double priority;
    int node;
    std::uint32_t stamp;
    bool operator<(const Candidate& o) const { return priority < o.priority; }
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
    if (n.prevZ >= 0) N(n.prevZ).nextZ = n.nextZ;
    if (n.nextZ >= 0) N(n.nextZ).prevZ = n.prevZ;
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
        RemoveNode(p);
        p = end = N(p).prev;
        if (p == N(p).next) break;
        again = true;
      } else {
        p = N(p).next;
      }
    } while (again || p != end);
    return end;
  }

  bool PointInTriangle(IPt a, IPt b, IPt c, IPt p) {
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

  bool IsEar(int ear) {
    int a = N(ear).prev, b = ear, c = N(ear).next;
    if (Area(a, b, c) <= 0) return false;
    IPt pa = P(a), pb = P(b), pc = P(c);
    for (int p = N(c).next; p != a; p = N(p).next) {
      if (PointInTriangle(pa, pb, pc, P(p)) && Area(N(p).prev, p, N(p).next) <= 0) return false;
    }
    return true;
  }

  std::int32_t ZOrder(i64 x, i64 y) {
    auto spread = [](std::uint32_t v) {
      v = (v | (v << 8)) & 0x00FF00FFu;
      v = (v | (v << 4)) & 0x0F0F0F0Fu;
      v = (v | (v << 2)) & 0x33333333u;
      v = (v | (v << 1)) & 0x55555555u;
      return v;
    };
    auto ux = static_cast<std::uint32_t>(std::clamp(static_cast<double>(x - minX_) * invSize_, 0.0, 32767.0));
    auto uy = static_cast<std::uint32_t>(std::clamp(static_cast<double>(y - minY_) * invSize_, 0.0, 32767.0));
    return static_cast<std::int32_t>(spread(ux) | (spread(uy) << 1));
  }

  bool IsEarHashed(int ear) {
    int a = N(ear).prev, b = ear, c = N(ear).next;
    if (Area(a, b, c) <= 0) return false;
    IPt pa = P(a), pb = P(b), pc = P(c);
    i64 minTX = std::min({pa.x, pb.x, pc.x}), minTY = std::min({pa.y, pb.y, pc.y});
    i64 maxTX = std::max({pa.x, pb.x, pc.x}), maxTY = std::max({pa.y, pb.y, pc.y});
    std::int32_t minZ = ZOrder(minTX, minTY), maxZ = ZOrder(maxTX, maxTY);
    // Out of budget counts as blocked: a pathological ring then ends up with
    // missing area, which sends it to the fallback.
    auto blocks = [&](int p) {
      return --walkBudget_ < 0 ||
             (p != a && p != c && PointInTriangle(pa, pb, pc, P(p)) && Area(N(p).prev, p, N(p).next) <= 0);
    };
    int p = N(ear).prevZ, n = N(ear).nextZ;
    while (p >= 0 && N(p).z >= minZ && n >= 0 && N(n).z <= maxZ) {
      if (blocks(p)) return false;
      p = N(p).prevZ;
      if (blocks(n)) return false;
      n = N(n).nextZ;
    }
    while (p >= 0 && N(p).z >= minZ) {
      if (blocks(p)) return false;
      p = N(p).prevZ;
    }
    while (n >= 0 && N(n).z <= maxZ) {
      if (blocks(n)) return false;
      n = N(n).nextZ;
    }
    return true;
  }

  void IndexCurve(int start) {
    scratch_.clear();
    int p = start;
    do {
      if (N(p).z < 0) N(p).z = ZOrder(N(p).x, N(p).y);
      scratch_.push_back(p);
      p = N(p).next;
    } while (p != start);
    std::stable_sort(scratch_.begin(), scratch_.end(), [&](int l, int r) { return N(l).z < N(r).z; });
    for (size_t k = 0; k < scratch_.size(); ++k) {
      N(scratch_[k]).prevZ = k > 0 ? scratch_[k - 1] : -1;
      N(scratch_[k]).nextZ = k + 1 < scratch_.size() ? scratch_[k + 1] : -1;
    }
  }

  void Emit(int a, int b, int c) { out_->push_back({N(a).i, N(b).i, N(c).i}); }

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

  void Consider(int p) {
    if (!(hashed_ ? IsEarHashed(p) : IsEar(p))) return;
    heap_.push_back({Priority(p), p, N(p).stamp});
    std::push_heap(heap_.begin(), heap_.end());
  }

  // Clips the best ear first. Walking round the ring instead would clip fans
  // of ever longer slivers along a thin band (and each ear test would see
  // more of the ring); best first eats a band from its ends in triangles
  // that span it. Clipping only makes reflex points convex, so an
  // ear stays an ear until one of its neighbours goes. Returns a node of
  // what is left.
  int ClipBestEars(int start) {
    heap_.clear();
    int p = start;
    do {
      ++N(p).stamp;
      Consider(p);
      p = N(p).next;
    } while (p != start);
    int left = start;
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end());
      Candidate c = heap_.back();
      heap_.pop_back();
      Node& n = N(c.node);
      if (n.removed || n.stamp != c.stamp) continue;
      int prev = n.prev, next = n.next;
      if (prev == next) break;
      Emit(prev, c.node, next);
      RemoveNode(c.node);
      left = next;
      ++N(prev).stamp;
      ++N(next).stamp;
      if (N(prev).prev == next) break;  // a single triangle left
      Consider(prev);
      Consider(next);
    }
    return left;
  }

  void EarcutLinked(int ear, int pass, int depth) {
    if (ear < 0) return;
    if (pass == 0) {
      if (hashed_) IndexCurve(ear);
      ear = ClipBestEars(ear);
      if (N(ear).prev == N(ear).next) return;
      if (N(N(ear).prev).prev == N(ear).next) {  // the last triangle
        if (Area(N(ear).prev, ear, N(ear).next) > 0) Emit(N(ear).prev, ear, N(ear).next);
        return;
      }
      EarcutLinked(FilterPoints(ear, -1), 1, depth);
      return;
    }
    // What is left defeats plain ear clipping (touching points, rounding):
    // walk round it, then cure local crossings, then split it in two.
    if (hashed_) IndexCurve(ear);
    int stop = ear;
    while (N(ear).prev != N(ear).next) {
      // Walking round a ring that has few ears is quadratic: give up on a
      // pathological one (the caller sees the missing area and falls back).
      if ((walkBudget_ -= 8) < 0) return;
      int prev = N(ear).prev, next = N(ear).next;
      if (hashed_ ? IsEarHashed(ear) : IsEar(ear)) {
        Emit(prev, ear, next);
        RemoveNode(ear);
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
        if (Area(a, p, b) > 0) Emit(a, p, b);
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

  // The outer point a bridge from the hole's leftmost point can reach.
  int FindHoleBridge(int hole, int outer) {
    int p = outer;
    const i64 hx = N(hole).x, hy = N(hole).y;
    double qx = -HUGE_VAL;
    int m = -1;
    // A hole that touches the outer ring at a point is joined right there.
    do {
      if (Equals(p, hole)) return p;
      p = N(p).next;
    } while (p != outer);
    do {
      int q = N(p).next;
      if (hy <= N(p).y && hy >= N(q).y && N(q).y != N(p).y) {
        double x = static_cast<double>(N(p).x) + static_cast<double>(hy - N(p).y) *
                                                    static_cast<double>(N(q).x - N(p).x) /
                                                    static_cast<double>(N(q).y - N(p).y);
        if (x <= static_cast<double>(hx) && x > qx) {
          qx = x;
          m = N(p).x < N(q).x ? p : q;
          if (x == static_cast<double>(hx)) return m;
        }
      }
      p = q;
    } while (p != outer);
    if (m < 0) return -1;
    // Points inside the triangle (hole point, ray hit, m) would block the
    // bridge; take the one closest in angle to the ray instead.
    const int stop = m;
    const double mx = static_cast<double>(N(m).x), my = static_cast<double>(N(m).y);
    const double hxd = static_cast<double>(hx), hyd = static_cast<double>(hy);
    double tanMin = HUGE_VAL;
    p = m;
    do {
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
      p = N(p).next;
    } while (p != stop);
    return m;
  }

  int EliminateHoles(const std::vector<std::vector<int>>& rings, int outer) {
    std::vector<int> queue;
    for (size_t r = 1; r < rings.size(); ++r) {
      int list = LinkedList(rings[r], false);
      if (list < 0) continue;
      queue.push_back(GetLeftmost(list));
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
    for (int hole : queue) {
      int bridge = FindHoleBridge(hole, outer);
      if (bridge < 0) continue;  // cannot happen for a hole inside its outer ring
      int bridgeReverse = SplitPolygon(bridge, hole);
      FilterPoints(bridgeReverse, N(bridgeReverse).next);
      outer = FilterPoints(bridge, N(bridge).next);
    }
    return outer;
  }

  const std::vector<IPt>* pts_ = nullptr;
  std::vector<Triangle>* out_ = nullptr;
  std::vector<Node> nodes_;
  std::vector<int> scratch_;
  std::vector<Candidate> heap_;
  bool hashed_ = false;
  i64 minX_ = 0, minY_ = 0;
  double invSize_ = 1;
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
  bool Triangulate(std::vector<IPt>& pts, const std::vector<std::vector<int>>& rings,
                   std::vector<EarClipper::Triangle>& out) {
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
    EarClipper::Triangle tri = self->tri_;
    i64 o = Orient(p[tri[0]], p[tri[1]], p[tri[2]]);
    if (o < 0) std::swap(tri[1], tri[2]);
    if (o != 0) self->out_->push_back(tri);
  }
  static void GLAPIENTRY Combine(GLdouble c[3], void*[4], GLfloat[4], void** out, void* data) {
    GluTriangulator* self = Self(data);
    int idx = static_cast<int>(self->pts_->size());
    self->pts_->push_back({static_cast<i64>(std::llround(c[0])), static_cast<i64>(std::llround(c[1]))});
    *out = reinterpret_cast<void*>(static_cast<std::intptr_t>(idx));
  }

  std::unique_ptr<GLUtesselator, void (*)(GLUtesselator*)> tess_;
  std::vector<IPt>* pts_ = nullptr;
  std::vector<EarClipper::Triangle>* out_ = nullptr;
  std::vector<std::array<GLdouble, 3>> coords_;  // GLU keeps pointers until the polygon ends
  EarClipper::Triangle tri_{};
  int corner_ = 0;
  bool failed_ = false;
};

// Directed edge (u, v) -> value, open addressing; sized for a triangle list.
class EdgeTable {
 public:
  explicit EdgeTable(size_t edges) {
    size_t cap = 16;
    while (cap < edges * 2) cap <<= 1;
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
    size_t h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 24) & mask;
    while (keys_[h] != kEmpty && keys_[h] != key) h = (h + 1) & mask;
    return h;
  }
  std::vector<std::uint64_t> keys_;
  std::vector<int> vals_;
};

// Neighbour across edge k (corner k to corner k+1) of each triangle, or -1.
using Neighbours = std::vector<std::array<int, 3>>;

Neighbours FindNeighbours(const std::vector<EarClipper::Triangle>& tris) {
  EdgeTable table(tris.size() * 3);
  for (size_t t = 0; t < tris.size(); ++t)
    for (int k = 0; k < 3; ++k) table.Put(tris[t][k], tris[t][(k + 1) % 3], static_cast<int>(t));
  Neighbours nb(tris.size());
  for (size_t t = 0; t < tris.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      int u = tris[t][k], v = tris[t][(k + 1) % 3];
      int other = table.Get(v, u);
      // Both directions must be unique for a clean shared edge.
      nb[t][k] = (other >= 0 && table.Get(u, v) >= 0) ? other : -1;
    }
  }
  return nb;
}

int EdgeIndex(const EarClipper::Triangle& t, int u, int v) {
  for (int k = 0; k < 3; ++k)
    if (t[k] == u && t[(k + 1) % 3] == v) return k;
  return -1;
}

// Flips shared edges towards a Delaunay triangulation. Ear clipping leaves
// long fans across a thin band; after flipping, triangles span the band and
// merge well. A flip needs a strictly convex quad (exact test), so the result
// is always a valid triangulation of the same region.
void DelaunayFlips(const std::vector<IPt>& pts, std::vector<EarClipper::Triangle>& tris, Neighbours& nb) {
  std::vector<std::pair<int, int>> stack;
  stack.reserve(tris.size() * 3);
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
// left out of the convex polygon handed to Box2D.
class ConvexMerger {
 public:
  static constexpr int kFullCap = 28;
  struct Piece {
    int n = 0;
    std::array<int, kFullCap> full{};
    std::uint32_t kept = 0;  // bit s: full[s] is a corner
  };

  ConvexMerger(const std::vector<DVec>& world, int maxVertices, double weld)
      : w_(world), maxVertices_(maxVertices), weld_(std::max(weld, kMergeWeld)) {}

  void Run(const std::vector<EarClipper::Triangle>& tris, const Neighbours& nb) {
    const int t = static_cast<int>(tris.size());
    pieces_.assign(static_cast<size_t>(t), Piece{});
    parent_.resize(static_cast<size_t>(t));
    for (int i = 0; i < t; ++i) {
      parent_[i] = i;
      Piece& p = pieces_[i];
      p.n = 3;
      for (int k = 0; k < 3; ++k) p.full[k] = tris[i][k];
      for (int k = 0; k < 3; ++k) {
        double dev = Dev(p.full[(k + 2) % 3], p.full[k], p.full[(k + 1) % 3]);
        if (dev >= kMergeMargin) p.kept |= 1u << k;
        else if (dev <= -kMergeMargin) p.n = 0;  // inverted: never merged, never output
      }
    }
    for (int i = 0; i < t; ++i) {
      for (int k = 0; k < 3; ++k) {
        int j = nb[i][k];
        if (j <= i) continue;  // each shared edge once
        int a = tris[i][k], b = tris[i][(k + 1) % 3];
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
  // Signed distance of v from the line p->n; positive when p, v, n turn left.
  double Dev(int p, int v, int n) const {
    DVec pv = Sub(w_[v], w_[p]), vn = Sub(w_[n], w_[v]);
    double chord = Length(Sub(w_[n], w_[p]));
    if (chord <= 0) return 0;
    return CrossD(pv, vn) / chord;
  }

  static bool Kept(const Piece& m, int s) { return (m.kept >> s) & 1u; }
  static int NextKept(const Piece& m, int s) {
    for (int k = 1; k < m.n; ++k) {
      int q = (s + k) % m.n;
      if (Kept(m, q)) return q;
    }
    return -1;
  }
  static int PrevKept(const Piece& m, int s) {
    for (int k = 1; k < m.n; ++k) {
      int q = (s + m.n - k) % m.n;
      if (Kept(m, q)) return q;
    }
    return -1;
  }

  // Every boundary point strictly between positions i and j lies within the
  // drop tolerance of the straight edge from i to j.
  bool ChainOk(const Piece& m, int i, int j) const {
    DVec a = w_[m.full[i]], b = w_[m.full[j]];
    DVec e = Sub(b, a);
    double len = Length(e);
    for (int s = (i + 1) % m.n; s != j; s = (s + 1) % m.n) {
      DVec d = Sub(w_[m.full[s]], a);
      if (len <= 0 || std::fabs(CrossD(e, d)) > kDropTolerance * len) return false;
    }
    return true;
  }

  double Dist(const Piece& m, int i, int j) const { return Length(Sub(w_[m.full[j]], w_[m.full[i]])); }

  // Decides whether position s of m is a corner; false when it can be neither.
  bool Resolve(Piece& m, int s) {
    m.kept |= 1u << s;
    int p = PrevKept(m, s), n = NextKept(m, s);
    if (p < 0 || p == n) return true;
    double dev = Dev(m.full[p], m.full[s], m.full[n]);
    if (dev >= kMergeMargin && Dist(m, p, s) >= weld_ && Dist(m, s, n) >= weld_ && ChainOk(m, p, s) &&
        ChainOk(m, s, n))
      return true;
    if (dev > -kDropTolerance && ChainOk(m, p, n)) {
      m.kept &= ~(1u << s);
      return true;
    }
    return false;
  }

  bool TryMerge(const Piece& pa, const Piece& pb, int a, int b, Piece& m) {
    int ia = -1, jb = -1;
    for (int s = 0; s < pa.n; ++s)
      if (pa.full[s] == a && pa.full[(s + 1) % pa.n] == b) { ia = s; break; }
    for (int s = 0; s < pb.n; ++s)
      if (pb.full[s] == b && pb.full[(s + 1) % pb.n] == a) { jb = s; break; }
    if (ia < 0 || jb < 0) return false;
    m.n = pa.n + pb.n - 2;
    if (m.n > kFullCap) return false;
    m.kept = 0;
    // m = b, (pa's points after b) ..., a, (pb's points after a) ...
    for (int s = 0; s < pa.n; ++s) {
      int q = (ia + 1 + s) % pa.n;
      m.full[s] = pa.full[q];
      if (Kept(pa, q)) m.kept |= 1u << s;
    }
    for (int s = 0; s < pb.n - 2; ++s) {
      int q = (jb + 2 + s) % pb.n;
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
    std::array<int, kBox2DMaxVertices> c{};
    int k = 0;
    for (int s = 0; s < m.n; ++s)
      if (Kept(m, s)) c[k++] = m.full[s];
    for (int i = 0; i < count; ++i) {
      DVec p0 = w_[c[i]], p1 = w_[c[(i + 1) % count]];
      DVec e = Sub(p1, p0);
      double len = Length(e);
      if (len < weld_) return false;
      DVec after = Sub(w_[c[(i + 2) % count]], p0), before = Sub(w_[c[(i + count - 1) % count]], p0);
      if (CrossD(e, after) < kMergeMargin * len || CrossD(e, before) < kMergeMargin * len) return false;
    }
    return true;
  }

  const std::vector<DVec>& w_;
  int maxVertices_;
  double weld_;
  std::vector<Piece> pieces_;
  std::vector<int> parent_;
  Piece merged_;
};

// Thickness (narrowest width) of a convex polygon: for each edge, the farthest
// point from its line; the least of those.
double Thickness(const std::vector<DVec>& p) {
  double width = HUGE_VAL;
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    DVec e = Sub(p[(i + 1) % n], p[i]);
    double len = Length(e);
    if (len <= 0) return 0;
    double far = 0;
    for (size_t j = 0; j < n; ++j) far = std::max(far, CrossD(e, Sub(p[j], p[i])) / len);
    width = std::min(width, far);
  }
  return width;
}

bool IsSafe(std::span<const Vec2> piece, int maxVertices, double minArea, double minThickness) {
  const int limit = std::clamp(maxVertices, 3, kBox2DMaxVertices);
  const size_t n = piece.size();
  if (n < 3 || n > static_cast<size_t>(limit)) return false;
  std::vector<DVec> p(n);
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(piece[i].x) || !std::isfinite(piece[i].y)) return false;
    p[i] = {piece[i].x, piece[i].y};
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (Length(Sub(p[j], p[i])) < kSafeWeld) return false;
  // Strict convexity, counter-clockwise: every other point clearly left of
  // each edge, which also rules out stars and repeated turns.
  for (size_t i = 0; i < n; ++i) {
    DVec e = Sub(p[(i + 1) % n], p[i]);
    double len = Length(e);
    for (size_t j = 0; j < n; ++j) {
      if (j == i || j == (i + 1) % n) continue;
      if (CrossD(e, Sub(p[j], p[i])) < kSafeMargin * len) return false;
    }
  }
  // Area the way Box2D's centroid sums it, in float, from the first point.
  float area = 0;
  const Vec2 s = piece[0];
  for (size_t i = 1; i + 1 < n; ++i) area += 0.5f * Cross(piece[i] - s, piece[i + 1] - s);
  if (!(area > static_cast<float>(std::max(minArea, kSafeArea)))) return false;
  return Thickness(p) >= std::max(minThickness, kSafeThickness);
}

// The non-zero filled region of a ring that crosses or touches itself, as
// outer rings with their holes.
void UnionWithClipper(std::vector<IPt>& pts, const std::vector<int>& ring,
                      std::vector<std::vector<std::vector<int>>>& polygons, double minGridArea) {
  ClipperLib::Path path;
  path.reserve(ring.size());
  for (int i : ring) path.emplace_back(pts[i].x, pts[i].y);
  ClipperLib::Clipper clipper;
  // Clipper's strictly simple mode would split touching rings apart, but on a
  // scribble it takes seconds; touching rings that defeat the ear clipping go
  // to the GLU fallback instead.
  ClipperLib::PolyTree tree;
  clipper.AddPath(path, ClipperLib::ptSubject, true);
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
    return CleanRing(pts, r, 0.5, 0.0);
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

  std::vector<IPt> pts;
  pts.reserve(outline.size() * 3);
  std::vector<int> ring;
  ring.reserve(outline.size());
  for (const Vec2& p : outline) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    ring.push_back(static_cast<int>(pts.size()));
    pts.push_back(frame.ToGrid(p.x, p.y));
  }

  // 2. Clean ring.
  const double weldGrid = weld * frame.scale;
  const double tolGrid = kCleanTolerance * frame.scale;
  ring = CleanRing(pts, ring, weldGrid, tolGrid);
  if (ring.size() < 3) return result;

  // 3. Filled region as simple polygons with holes.
  std::vector<std::vector<std::vector<int>>> polygons;
  if (IsSimpleRing(pts, ring)) {
    polygons.push_back({ring});
  } else {
    try {
      UnionWithClipper(pts, ring, polygons, std::max(minArea, kSafeArea) * frame.scale * frame.scale);
    } catch (const std::exception& e) {
      Log::Error(std::string("DecomposeOutline: polygon union failed: ") + e.what());
      return result;
    }
  }

  // 4. Triangles.
  std::vector<EarClipper::Triangle> tris;
  tris.reserve(pts.size() * 2);
  EarClipper clipper;
  std::unique_ptr<GluTriangulator> glu;
  for (const auto& rings : polygons) {
    const size_t before = tris.size();
    // Joining holes one by one costs holes x points: many holes go straight
    // to the sweep-line tessellator.
    if (rings.size() > 32) {
      if (!glu) glu = std::make_unique<GluTriangulator>();
      if (glu->Triangulate(pts, rings, tris)) continue;
      tris.resize(before);
    }
    clipper.Triangulate(pts, rings, tris);
    // A valid triangulation has exactly the area of the rings; anything else
    // means overlapping or missing triangles.
    double expected = 0, got = 0;
    for (size_t k = 0; k < rings.size(); ++k) expected += (k == 0 ? 1 : -1) * std::fabs(SignedArea2(pts, rings[k]));
    for (size_t t = before; t < tris.size(); ++t)
      got += static_cast<double>(Orient(pts[tris[t][0]], pts[tris[t][1]], pts[tris[t][2]]));
    if (std::fabs(got - expected) <= 1e-9 * std::fabs(expected) + 4) continue;
    if (!glu) glu = std::make_unique<GluTriangulator>();
    std::vector<EarClipper::Triangle> redo;
    if (glu->Triangulate(pts, rings, redo)) {
      tris.resize(before);
      tris.insert(tris.end(), redo.begin(), redo.end());
    }
  }
  if (tris.empty()) return result;

  // 5. Convex pieces, in world units.
  std::vector<DVec> world(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) world[i] = {frame.WorldX(pts[i].x), frame.WorldY(pts[i].y)};
  Neighbours nb = FindNeighbours(tris);
  DelaunayFlips(pts, tris, nb);
  ConvexMerger merger(world, maxVertices, weld);
  merger.Run(tris, nb);

  // 6. Box2D-safe output; a failing piece falls back to its own triangles.
  std::vector<Vec2> poly;
  std::vector<char> failed(tris.size(), 0);
  bool anyFailed = false;
  const auto& pieces = merger.Pieces();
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
