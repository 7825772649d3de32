/*
 * Checks TriangulateOutline by measuring its result instead of comparing it with stored triangles,
 * so a different but equally good split still passes. The result is a flat list of points, three
 * to a triangle. A shared helper tests orientation, place and total area; the expected area comes
 * from a shoelace sum for outlines that do not cross themselves and from a scan-line measurement
 * for those that do. The last test expects an empty list from outlines that enclose nothing or
 * hold a non-finite coordinate.
 */
#include "platform/core/Triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace lw {
namespace {

// Signed: positive when a, b, c turn counter-clockwise, so (0,0), (2,0), (0,2) gives 4. The
// coordinates widen to double before the subtraction, which keeps the area of thin triangles from
// drowning in float rounding.
double TwiceArea(Vec2 a, Vec2 b, Vec2 c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Shoelace sum, negative for a clockwise outline. A region wound twice would count twice, so this
// is the filled area just for outlines that do not cross themselves.
double PolygonArea(const std::vector<Vec2>& p) {
  double a = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
    a += static_cast<double>(p[j].x) * p[i].y - static_cast<double>(p[i].x) * p[j].y;
  return 0.5 * a;
}

// Winding number of the outline around q (q on no edge).
int Winding(const std::vector<Vec2>& poly, Vec2 q) {
  int w = 0;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Vec2 a = poly[j], b = poly[i];
    // An endpoint level with q counts as below it. An outline passing through a vertex at q's
    // height is therefore counted once there, and horizontal edges drop out.
    if ((a.y <= q.y) == (b.y <= q.y)) continue;
    const double cross = TwiceArea(a, b, q);
    if (b.y > a.y && cross > 0) ++w;
    if (b.y <= a.y && cross < 0) --w;
  }
  return w;
}

// The outline's non-zero filled area, by scan lines.
double FilledArea(const std::vector<Vec2>& poly, int rows = 20000) {
  double minY = poly[0].y, maxY = minY;
  for (Vec2 p : poly) {
    minY = std::min(minY, static_cast<double>(p.y));
    maxY = std::max(maxY, static_cast<double>(p.y));
  }
  const double dy = (maxY - minY) / rows;
  double area = 0;
  for (int r = 0; r < rows; ++r) {
    const double y = minY + (r + 0.5) * dy;
    std::vector<std::pair<double, int>> hits;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
      const double ay = poly[j].y, by = poly[i].y;
      if ((ay <= y) == (by <= y)) continue;
      hits.push_back({poly[j].x + (y - ay) / (by - ay) * (static_cast<double>(poly[i].x) - poly[j].x), by > ay ? 1 : -1});
    }
    std::sort(hits.begin(), hits.end());
    int w = 0;
    for (size_t k = 0; k + 1 < hits.size(); ++k) {
      w += hits[k].second;
      // w is the winding between this hit and the next. For the bow tie at y = 0.5 the hits are 0,
      // 0.5, 1.5 and 2 with directions -1, +1, +1, -1: w runs -1, 0, 1, so the two outer spans
      // count and the middle gap does not.
      if (w != 0) area += (hits[k + 1].first - hits[k].first) * dy;
    }
  }
  return area;
}

// Counter-clockwise triangles inside the fill whose areas add up to it:
// together they cover it without overlap.
void ExpectTrianglesCoverTheFill(const std::vector<Vec2>& outline, const std::vector<Vec2>& tris, double filled,
                                 double tolerance) {
  ASSERT_EQ(tris.size() % 3, 0u);
  ASSERT_FALSE(tris.empty());
  double sum = 0;
  for (size_t t = 0; t < tris.size(); t += 3) {
    const double a = 0.5 * TwiceArea(tris[t], tris[t + 1], tris[t + 2]);
    EXPECT_GT(a, 0) << "triangle " << t / 3 << " is flat or clockwise";
    sum += a;
    // The centroid of a triangle with area lies strictly inside it, off the triangle's own edges,
    // which suits Winding's demand for a point on no edge.
    const Vec2 centroid = (tris[t] + tris[t + 1] + tris[t + 2]) / 3.0f;
    EXPECT_NE(Winding(outline, centroid), 0) << "triangle " << t / 3 << " lies outside the fill";
  }
  EXPECT_NEAR(sum, filled, tolerance * filled);
}

TEST(TriangulateOutline, CoversSimplePolygonsExactly) {
  std::vector<Vec2> comb;  // deep teeth: every other vertex is reflex
  for (int i = 0; i < 8; ++i) {
    comb.push_back({static_cast<float>(2 * i), 5});
    comb.push_back({static_cast<float>(2 * i) + 1, 0.5f});
  }
  comb.push_back({16, 5});
  comb.push_back({16, -1});
  comb.push_back({0, -1});
  std::vector<Vec2> star;
  for (int i = 0; i < 10; ++i) {
    float r = i % 2 == 0 ? 3.0f : 1.0f, t = static_cast<float>(i) * kPi / 5;
    star.push_back({r * std::cos(t), r * std::sin(t)});
  }
  std::vector<Vec2> wave;  // a long band, more points than the small-ring path takes
  for (int i = 0; i <= 100; ++i) wave.push_back({0.1f * i, std::sin(0.3f * i)});
  for (int i = 100; i >= 0; --i) wave.push_back({0.1f * i, std::sin(0.3f * i) + 0.2f});
  const std::vector<std::pair<std::string, std::vector<Vec2>>> cases = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"L counter-clockwise", {{-2, -2}, {2, -2}, {2, -1}, {-1, -1}, {-1, 2}, {-2, 2}}},
      {"L clockwise", {{-2, 2}, {-1, 2}, {-1, -1}, {2, -1}, {2, -2}, {-2, -2}}},
      {"collinear points and repeats", {{0, 0}, {1, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}},
      {"comb", comb},
      {"star", star},
      {"wave band", wave},
      {"thin sliver", {{0, 0}, {100, 0}, {100, 0.01f}, {50, 0.001f}, {0, 0.01f}}},
  };
  for (const auto& [name, pts] : cases) {
    SCOPED_TRACE(name);
    // fabs, because the comb and one L run clockwise. The tolerance is relative: the sliver's area
    // is 0.55, so the sum may be off by about 0.000055.
    ExpectTrianglesCoverTheFill(pts, TriangulateOutline(pts), std::fabs(PolygonArea(pts)), 1e-4);
  }
}

TEST(TriangulateOutline, CrossingOutlinesAreFilledByTheNonZeroRule) {
  // A bow tie (two triangles of area 1), a pentagram whose middle winds
  // twice, and a clockwise triangle cut out of a counter-clockwise one.
  std::vector<Vec2> star;
  for (int i = 0; i < 5; ++i) star.push_back({std::cos(i * 4 * kPi / 5), std::sin(i * 4 * kPi / 5)});
  const std::vector<Vec2> bowtie = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  // The outer triangle has area 6 and the inner one area 1 with opposite winding, so 5 remains
  // filled. The bridge between (0,0) and (2,0.5) is walked both ways and cancels itself.
  const std::vector<Vec2> cancelled = {{0, 0}, {4, 0}, {2, 3}, {0, 0}, {2, 0.5f}, {1, 1.5f}, {3, 1.5f}, {2, 0.5f}};
  // Tests the scan-line measurement against a known area before it serves as the reference below.
  EXPECT_NEAR(FilledArea(bowtie), 2.0, 1e-3);
  for (const auto& [name, outline] : std::vector<std::pair<std::string, std::vector<Vec2>>>{
           {"bow tie", bowtie}, {"pentagram", star}, {"cancelled", cancelled}}) {
    SCOPED_TRACE(name);
    ExpectTrianglesCoverTheFill(outline, TriangulateOutline(outline), FilledArea(outline), 1e-3);
  }
}

TEST(TriangulateOutline, NoTrianglesForDegenerateOutlines) {
  EXPECT_TRUE(TriangulateOutline(std::vector<Vec2>{}).empty());
  EXPECT_TRUE(TriangulateOutline(std::vector<Vec2>{{0, 0}, {1, 1}}).empty());
  EXPECT_TRUE(TriangulateOutline(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 2}, {5, 5}}).empty());
  EXPECT_TRUE(TriangulateOutline(std::vector<Vec2>{{1, 1}, {1, 1}, {1, 1}}).empty());
  EXPECT_TRUE(TriangulateOutline(std::vector<Vec2>{{0, 0}, {INFINITY, 0}, {0, 1}}).empty());
  // One bad coordinate empties the whole result, although the other four points form a proper
  // square.
  EXPECT_TRUE(TriangulateOutline(std::vector<Vec2>{{0, 0}, {1, 0}, {NAN, 0.5f}, {1, 1}, {0, 1}}).empty());
}

}  // namespace
}  // namespace lw
