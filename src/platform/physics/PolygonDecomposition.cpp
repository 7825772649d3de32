#include "platform/physics/PolygonDecomposition.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Triangulation.h"

// How it works (steps 1, 2, the crossing search and 4 are the grid
// triangulation of platform/core/Triangulation.h, which Canvas fills with):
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
//     test) triangulates, and records which triangles share an edge. A
//     polygon it cannot finish (its triangles fall short of its area) goes to
//     GLU's tessellator. Both libraries are far slower than the hand-written
//     union and ear clipper on ordinary strokes (three to six times), so
//     they take the rare cases only.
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

using namespace grid;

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

// Whether b2PolygonShape::Set keeps the points as they are, replayed here in
// float as Box2D computes it: its gift-wrapped hull must keep every point, and
// the area it then sums from the hull's first (rightmost) point must exceed
// minArea. Far from the origin a float difference can round a thin piece's
// third point onto the line of the other two, or its area to nothing, although
// in exact arithmetic the piece is sound; Box2D then asserts.
bool Box2DKeepsAsGiven(std::span<const Vec2> ps, float minArea) {
  const int n = static_cast<int>(ps.size());
  int i0 = 0;
  float x0 = ps[0].x;
  for (int i = 1; i < n; ++i) {
    const float x = ps[i].x;
    if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
      i0 = i;
      x0 = x;
    }
  }
  std::array<int, kBox2DMaxVertices> hull{};
  int m = 0;
  int ih = i0;
  for (;;) {
    if (m >= n) return false;  // a hull longer than its points: Box2D would overrun
    hull[m] = ih;
    int ie = 0;
    for (int j = 1; j < n; ++j) {
      if (ie == ih) {
        ie = j;
        continue;
      }
      const Vec2 r = ps[ie] - ps[ih];
      const Vec2 v = ps[j] - ps[ih];
      const float c = r.x * v.y - r.y * v.x;
      if (c < 0.0f) ie = j;
      if (c == 0.0f && v.x * v.x + v.y * v.y > r.x * r.x + r.y * r.y) ie = j;
    }
    ++m;
    ih = ie;
    if (ie == i0) break;
  }
  if (m != n) return false;
  const Vec2 s = ps[hull[0]];
  float area = 0;
  for (int i = 0; i < m; ++i) {
    const Vec2 e1 = ps[hull[i]] - s;
    const Vec2 e2 = (i + 1 < m ? ps[hull[i + 1]] : ps[hull[0]]) - s;
    area += 0.5f * (e1.x * e2.y - e1.y * e2.x);
  }
  return area > minArea;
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
  return ThickEnough(p.data(), n, std::max(minThickness, kSafeThickness)) &&
         Box2DKeepsAsGiven(piece, static_cast<float>(std::max(minArea, kSafeArea)));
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
           double minGridArea) {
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
      CleanRing(pts, r, 0.5, 0.0);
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
  std::vector<Triangle> tris;
  Neighbours nbs;
  std::vector<std::pair<int, int>> flipStack;
  std::vector<DVec> world;
  std::vector<char> failed;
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
    CleanRing(pts, r, 0.5, 0.0);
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

std::vector<Vec2> StrokeOutline(std::span<const Vec2> stroke, float halfWidth) {
  const size_t n = stroke.size();
  if (n < 2) return {};
  std::vector<Vec2> outline(2 * n);
  for (size_t j = 0; j < n; ++j) {
    // The normal of the segment that starts at point j (the last: ends).
    const size_t i = std::min(j + 1, n - 1);
    const Vec2 d = stroke[i] - stroke[i - 1];
    const Vec2 m = Vec2{d.y, -d.x}.Normalized() * halfWidth;
    outline[n - 1 - j] = stroke[j] - m;
    outline[n + j] = stroke[j] + m;
  }
  return outline;
}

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
  Snapped snapped;
  // 2^17 steps per unit (about 7.6e-6) keeps the numbers of the sampling and
  // merging below small.
  std::vector<IPt>& pts = ws.pts;
  std::vector<int>& ring = ws.ring;
  const bool usable = Snap(outline, 131072.0, snapped, pts, ring);
  if (snapped.skipped > 0)
    Log::Error("DecomposeOutline: skipped " + std::to_string(snapped.skipped) + " non-finite outline point(s)");
  if (!usable) return result;
  const Frame& frame = snapped.frame;
  const double minX = snapped.minX, minY = snapped.minY, maxX = snapped.maxX, maxY = snapped.maxY;

  // 2. Clean ring.
  const double weldGrid = weld * frame.scale;
  const double tolGrid = kCleanTolerance * frame.scale;
  CleanRing(pts, ring, weldGrid, tolGrid);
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
  const CrossingCount crossings = FindCrossings(ws.closed, rasterFrom, 64 * n + 100'000, ws.crossingPairs);
  const double minGridArea = std::max(minArea, kSafeArea) * frame.scale * frame.scale;
  try {
    if (crossings.pairs == 0 && !crossings.stoppedEarly) {
      polygons.push_back({ring});
    } else if (!crossings.stoppedEarly) {
      if (crossings.touching ||
          !ws.crossingUnion.Run(pts, ring, ws.closed, ws.crossingPairs, polygons, minGridArea)) {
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
        CleanRing(pts, loop, weldGrid, kRasterSmoothing * cell);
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
  TriangulatePolygons(pts, polygons, tris, nbs);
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
