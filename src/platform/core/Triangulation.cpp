#include "platform/core/Triangulation.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <unordered_map>

// Ear clipping does nearly all of the work: GLU's tessellator is three to
// four times slower on the rings of ordinary strokes, so it takes only the
// rings ear clipping cannot finish and outlines that cross themselves.

namespace lw {
namespace grid {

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

// Removes, until none is left: points within weld distance of the previous
// point, points within tolerance of the line through their neighbours, and
// thin spikes. Works in place on a ring of indices into pts, in one pass with
// a stack of kept points (each removal re-checks the point before it), then
// once more round the seam where the ring closes.
void CleanRing(const std::vector<IPt>& pts, std::vector<int>& ring, double weld, double tolerance) {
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
  thread_local std::vector<int> kept;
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

namespace {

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

// Ear clipping for a simple outer ring with simple holes, on exact integer
// coordinates. Holes are joined to the outer ring by bridges; large rings keep
// their reflex points in a uniform grid so an ear test only looks at the few
// nearby points that could block it. A ring that defeats ear clipping
// (touching points, rounding) is left part done, for the caller to see by
// its area and give to GLU. Every diagonal remembers the triangle on its first side, so the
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
    walkBudget_ = 400 * static_cast<long>(total) + 100'000;
    int outer = LinkedList(rings[0], true);
    if (outer < 0 || N(outer).next == N(outer).prev) return;
    if (rings.size() > 1) outer = EliminateHoles(rings, outer);
    indexed_ = total > 64;
    EarcutLinked(outer);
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

  void EarcutLinked(int ear) {
    if (ear < 0) return;
    if (indexed_) IndexRing(ear);
    ear = ClipBestEars(ear);
    if (N(ear).prev == N(ear).next) return;
    if (N(N(ear).prev).prev == N(ear).next) {  // the last triangle
      if (Area(N(ear).prev, ear, N(ear).next) > 0) ClipEar(ear);
      return;
    }
    // What is left has no ear the queue could reach (points that touch, a
    // hole bridged at a shared point): walk round it once. A ring that still
    // has no ear is left as it is; the caller sees the missing area and
    // triangulates the polygon with GLU instead.
    ear = FilterPoints(ear, -1);
    if (indexed_) IndexRing(ear);
    int stop = ear;
    while (N(ear).prev != N(ear).next) {
      // Walking round a ring that has few ears is quadratic: give up on a
      // pathological one.
      if ((walkBudget_ -= 8) < 0) return;
      int next = N(ear).next;
      if (IsEar(ear)) {
        ClipEar(ear);
        ear = N(next).next;
        stop = N(next).next;
        continue;
      }
      ear = next;
      if (ear == stop) return;
    }
  }

  bool LocallyInside(int a, int b) {
    int pa = N(a).prev, na = N(a).next;
    if (Area(pa, a, na) > 0) return Area(a, b, na) <= 0 && Area(a, pa, b) <= 0;
    return Area(a, b, pa) > 0 || Area(a, na, b) > 0;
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
  long walkBudget_ = 0;
};

// GLU's sweep-line tessellator: the fallback triangulation for the rare
// polygon that ear clipping gets wrong (holes that touch and the like), and
// the triangulation of outlines that cross themselves for drawing. New
// crossing points are snapped to the grid and appended to the points.
class GluTriangulator {
 public:
  GluTriangulator() : tess_(gluNewTess(), gluDeleteTess) {
    if (!tess_) return;
    GLUtesselator* t = tess_.get();
    gluTessNormal(t, 0, 0, 1);
    gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&Begin));
    gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&Vertex));
    gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&EdgeFlag));  // triangles only
    gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&Combine));
    gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&Error));
  }

  // Appends counter-clockwise triangles of the region the winding rule
  // fills; false when GLU reported an error. With GLU_TESS_WINDING_POSITIVE
  // the first ring is taken as the outer one (made counter-clockwise) and the
  // others as its holes (made clockwise); any other rule takes the rings as
  // they are.
  bool Triangulate(std::vector<IPt>& pts, const std::vector<std::vector<int>>& rings, GLdouble windingRule,
                   std::vector<Triangle>& out) {
    if (!tess_) return false;
    const bool orient = windingRule == GLU_TESS_WINDING_POSITIVE;
    pts_ = &pts;
    out_ = &out;
    corner_ = 0;
    failed_ = false;
    coords_.clear();
    size_t total = 0;
    for (const auto& r : rings) total += r.size();
    coords_.reserve(total);
    GLUtesselator* t = tess_.get();
    gluTessProperty(t, GLU_TESS_WINDING_RULE, windingRule);
    gluTessBeginPolygon(t, this);
    for (size_t k = 0; k < rings.size(); ++k) {
      const bool forward = !orient || (SignedArea2(pts, rings[k]) > 0) == (k == 0);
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

// Neighbours of the triangles from first on, found by their shared edges (for
// triangles that did not come from the ear clipper).
void FindNeighbours(const std::vector<Triangle>& tris, size_t first, Neighbours& nb) {
  // Directed edge -> its triangle, or -2 when two triangles have it (the
  // edge is then not cleanly shared).
  std::unordered_map<std::uint64_t, int> edges;
  edges.reserve((tris.size() - first) * 3);
  auto key = [](int u, int v) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) | static_cast<std::uint32_t>(v);
  };
  for (size_t t = first; t < tris.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      auto [it, added] = edges.emplace(key(tris[t][k], tris[t][(k + 1) % 3]), static_cast<int>(t));
      if (!added) it->second = -2;
    }
  auto find = [&](int u, int v) {
    auto it = edges.find(key(u, v));
    return it == edges.end() ? -1 : it->second;
  };
  nb.resize(tris.size());
  for (size_t t = first; t < tris.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      int u = tris[t][k], v = tris[t][(k + 1) % 3];
      int other = find(v, u);
      nb[t][k] = (other >= 0 && find(u, v) >= 0) ? other : -1;
    }
  }
}

// Buffers reused from call to call on the same thread.
struct Workspace {
  std::vector<IPt> pts, closed;
  std::vector<int> ring;
  std::vector<std::pair<int, int>> crossingPairs;
  std::vector<Triangle> tris, redo;
  Neighbours nbs;
  CrossingFinder crossingFinder;
  EarClipper earClipper;
  std::unique_ptr<GluTriangulator> glu;  // made when first needed
};

Workspace& ThreadWorkspace() {
  thread_local Workspace ws;
  return ws;
}

}  // namespace

bool Snap(std::span<const Vec2> outline, double maxScale, Snapped& s, std::vector<IPt>& pts, std::vector<int>& ring) {
  for (const Vec2& p : outline) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      ++s.skipped;
      continue;
    }
    s.minX = std::min(s.minX, static_cast<double>(p.x));
    s.maxX = std::max(s.maxX, static_cast<double>(p.x));
    s.minY = std::min(s.minY, static_cast<double>(p.y));
    s.maxY = std::max(s.maxY, static_cast<double>(p.y));
  }
  if (outline.size() - s.skipped < 3) return false;
  s.frame.ox = 0.5 * (s.minX + s.maxX);
  s.frame.oy = 0.5 * (s.minY + s.maxY);
  const double halfExtent = 0.5 * std::max(s.maxX - s.minX, s.maxY - s.minY);
  if (!(halfExtent > 0) || !std::isfinite(halfExtent)) return false;
  s.frame.scale = std::min(maxScale, 536870912.0 / halfExtent);  // |grid| <= 2^29
  const size_t usable = outline.size() - s.skipped;
  pts.resize(usable);
  ring.resize(usable);
  IPt* out = pts.data();
  int* index = ring.data();
  int k = 0;
  for (const Vec2& p : outline) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    index[k] = k;
    out[k++] = s.frame.ToGrid(p.x, p.y);
  }
  return true;
}

CrossingCount FindCrossings(const std::vector<IPt>& closed, long limit, long budget,
                            std::vector<std::pair<int, int>>& crossing) {
  return ThreadWorkspace().crossingFinder.Run(closed, limit, budget, crossing);
}

// The triangulation: each polygon (an outer ring and its holes, none
// crossing another) is ear clipped, which is quick and gives the neighbours
// across shared edges as it goes. A valid triangulation has exactly the
// area of the rings; where the ear clipping falls short (rings that touch
// themselves in ways it cannot cut, or it ran out of work), GLU's
// tessellator does that polygon instead. Appends to ws.tris and ws.nbs.
void TriangulatePolygons(std::vector<IPt>& pts, const std::vector<std::vector<std::vector<int>>>& polygons,
                         std::vector<Triangle>& tris, Neighbours& nbs) {
  Workspace& ws = ThreadWorkspace();
  for (const auto& rings : polygons) {
    const size_t before = tris.size();
    ws.earClipper.Triangulate(pts, rings, tris, nbs);
    double expected = 0, got = 0;
    for (size_t k = 0; k < rings.size(); ++k) expected += (k == 0 ? 1 : -1) * std::fabs(SignedArea2(pts, rings[k]));
    for (size_t t = before; t < tris.size(); ++t)
      got += static_cast<double>(Orient(pts[tris[t][0]], pts[tris[t][1]], pts[tris[t][2]]));
    if (std::fabs(got - expected) <= 1e-9 * std::fabs(expected) + 4) continue;
    if (!ws.glu) ws.glu = std::make_unique<GluTriangulator>();
    ws.redo.clear();
    if (ws.glu->Triangulate(pts, rings, GLU_TESS_WINDING_POSITIVE, ws.redo)) {
      tris.resize(before);
      tris.insert(tris.end(), ws.redo.begin(), ws.redo.end());
    }
    FindNeighbours(tris, before, nbs);
  }
}

}  // namespace grid

using namespace grid;

std::vector<Vec2> TriangulateOutline(std::span<const Vec2> outline) {
  std::vector<Vec2> result;
  Workspace& ws = ThreadWorkspace();
  Snapped snapped;
  // The finest grid: 2^29 steps across half the extent, 64 times finer than
  // a float's own steps there.
  std::vector<IPt>& pts = ws.pts;
  std::vector<int>& ring = ws.ring;
  if (!Snap(outline, HUGE_VAL, snapped, pts, ring) || snapped.skipped > 0) return result;
  // Only exact repeats, collinear points and spikes without width go: what
  // is drawn keeps its shape.
  CleanRing(pts, ring, 0.5, 0.0);
  if (ring.size() < 3) return result;
  ws.closed.resize(ring.size() + 1);
  for (size_t i = 0; i < ring.size(); ++i) ws.closed[i] = pts[ring[i]];
  ws.closed[ring.size()] = ws.closed[0];
  // Stops at the first touch or crossing.
  const long n = static_cast<long>(ring.size());
  const CrossingCount crossings = FindCrossings(ws.closed, 0, 64 * n + 100'000, ws.crossingPairs);
  ws.tris.clear();
  ws.nbs.clear();
  if (crossings.pairs == 0 && !crossings.stoppedEarly) {
    TriangulatePolygons(pts, {{ring}}, ws.tris, ws.nbs);
  } else {
    // GLU resolves the crossings itself; the ear clipper cannot.
    if (!ws.glu) ws.glu = std::make_unique<GluTriangulator>();
    if (!ws.glu->Triangulate(pts, {ring}, GLU_TESS_WINDING_NONZERO, ws.tris)) return result;
  }
  const Frame& frame = snapped.frame;
  result.reserve(ws.tris.size() * 3);
  for (const Triangle& t : ws.tris)
    for (int v : t)
      result.push_back({static_cast<float>(frame.WorldX(pts[static_cast<size_t>(v)].x)),
                        static_cast<float>(frame.WorldY(pts[static_cast<size_t>(v)].y))});
  return result;
}

}  // namespace lw
