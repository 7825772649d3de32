#include "platform/physics/PolygonDecomposition.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace lw {
namespace {

using Pieces = std::vector<std::vector<Vec2>>;

// A walk from start: each step turns by turns[i] (radians) and goes spacing.
std::vector<Vec2> Walk(Vec2 start, float heading, float spacing, const std::vector<float>& turns) {
  std::vector<Vec2> p{start};
  for (float t : turns) {
    heading += t;
    p.push_back(p.back() + Vec2{std::cos(heading), std::sin(heading)} * spacing);
  }
  return p;
}

// Filled length of one scan line through the outline, non-zero winding rule,
// as sorted disjoint intervals.
using Intervals = std::vector<std::pair<double, double>>;

Intervals OutlineRow(const std::vector<Vec2>& outline, double y) {
  std::vector<std::pair<double, int>> hits;
  std::vector<Vec2> pts;
  for (Vec2 v : outline)
    if (std::isfinite(v.x) && std::isfinite(v.y)) pts.push_back(v);
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    double ay = pts[j].y, by = pts[i].y;
    if ((ay <= y) == (by <= y)) continue;
    double t = (y - ay) / (by - ay);
    hits.push_back({pts[j].x + t * (static_cast<double>(pts[i].x) - pts[j].x), by > ay ? 1 : -1});
  }
  std::sort(hits.begin(), hits.end());
  Intervals out;
  int winding = 0;
  for (size_t k = 0; k < hits.size(); ++k) {
    int before = winding;
    winding += hits[k].second;
    if (before == 0 && winding != 0) out.push_back({hits[k].first, hits[k].first});
    if (before != 0 && winding == 0) out.back().second = hits[k].first;
  }
  return out;
}

bool PieceRow(const std::vector<Vec2>& piece, double y, std::pair<double, double>& span) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (size_t i = 0, j = piece.size() - 1; i < piece.size(); j = i++) {
    double ay = piece[j].y, by = piece[i].y;
    if ((ay <= y) == (by <= y)) continue;
    double x = piece[j].x + (y - ay) / (by - ay) * (static_cast<double>(piece[i].x) - piece[j].x);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  if (lo > hi) return false;
  span = {lo, hi};
  return true;
}

Intervals Union(Intervals v) {
  std::sort(v.begin(), v.end());
  Intervals out;
  for (auto& s : v) {
    if (!out.empty() && s.first <= out.back().second) out.back().second = std::max(out.back().second, s.second);
    else out.push_back(s);
  }
  return out;
}

double Length(const Intervals& v) {
  double sum = 0;
  for (auto& s : v) sum += s.second - s.first;
  return sum;
}

double Overlap(const Intervals& a, const Intervals& b) {
  double sum = 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    double lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (hi > lo) sum += hi - lo;
    if (a[i].second < b[j].second) ++i;
    else ++j;
  }
  return sum;
}

// Rasterised by scan lines: the outline's filled area, the area the pieces
// cover, the sum of the pieces' areas (more than covered when they overlap),
// and the parts of the filled region left out or covered outside it.
struct Coverage {
  double filled = 0, covered = 0, piecesSum = 0, missing = 0, excess = 0;
};

Coverage Measure(const std::vector<Vec2>& outline, const Pieces& pieces, int rows = 2000) {
  double minY = HUGE_VAL, maxY = -HUGE_VAL;
  for (Vec2 v : outline)
    if (std::isfinite(v.y)) {
      minY = std::min(minY, static_cast<double>(v.y));
      maxY = std::max(maxY, static_cast<double>(v.y));
    }
  for (const auto& piece : pieces)
    for (Vec2 v : piece) {
      minY = std::min(minY, static_cast<double>(v.y));
      maxY = std::max(maxY, static_cast<double>(v.y));
    }
  Coverage c;
  if (!(maxY > minY)) return c;
  double dy = (maxY - minY) / rows;
  for (int r = 0; r < rows; ++r) {
    double y = minY + (r + 0.5) * dy;
    Intervals filled = OutlineRow(outline, y);
    Intervals spans;
    std::pair<double, double> s;
    for (const auto& piece : pieces)
      if (PieceRow(piece, y, s)) spans.push_back(s);
    Intervals covered = Union(spans);
    double f = Length(filled), cv = Length(covered), both = Overlap(filled, covered);
    c.filled += f * dy;
    c.covered += cv * dy;
    c.piecesSum += Length(spans) * dy;
    c.missing += (f - both) * dy;
    c.excess += (cv - both) * dy;
  }
  return c;
}

double Area(const std::vector<Vec2>& poly) {
  double a = 0;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    a += static_cast<double>(poly[j].x) * poly[i].y - static_cast<double>(poly[i].x) * poly[j].y;
  return 0.5 * a;
}

void ExpectValidPieces(const Pieces& pieces, const std::string& name) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto& p = pieces[i];
    EXPECT_TRUE(IsBox2DSafeConvex(p)) << name << " piece " << i;
    EXPECT_GE(p.size(), 3u) << name;
    EXPECT_LE(p.size(), 8u) << name;
    EXPECT_GT(Area(p), 0.0) << name << " piece " << i << " is not counter-clockwise";
  }
}

// Mass 1 spread evenly over the pieces, with the centroid and the rotational
// inertia about the body origin, as the game sets it.
b2MassData MassOf(const Pieces& pieces) {
  double total = 0, cx = 0, cy = 0;
  for (const auto& p : pieces) {
    double a = Area(p);
    double px = 0, py = 0;
    for (Vec2 v : p) { px += v.x; py += v.y; }
    // Centroid of the polygon proper, not of its corners.
    double ax = 0, ay = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      double c = static_cast<double>(p[j].x) * p[i].y - static_cast<double>(p[i].x) * p[j].y;
      ax += (static_cast<double>(p[j].x) + p[i].x) * c;
      ay += (static_cast<double>(p[j].y) + p[i].y) * c;
    }
    cx += ax / 6.0;
    cy += ay / 6.0;
    total += a;
  }
  cx /= total;
  cy /= total;
  // Inertia about the centroid, per unit density, then shifted to the origin.
  double inertia = 0;
  for (const auto& p : pieces) {
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      double x0 = p[j].x - cx, y0 = p[j].y - cy, x1 = p[i].x - cx, y1 = p[i].y - cy;
      double c = x0 * y1 - x1 * y0;
      inertia += c * (x0 * x0 + x0 * x1 + x1 * x1 + y0 * y0 + y0 * y1 + y1 * y1) / 12.0;
    }
  }
  b2MassData md;
  md.mass = 1.0f;
  md.center.Set(static_cast<float>(cx), static_cast<float>(cy));
  md.I = static_cast<float>(inertia / total + (cx * cx + cy * cy));
  return md;
}

// Builds the pieces into a dynamic body over a static ground and steps the
// world. Box2D asserts on bad polygons, so a bad piece ends the test run.
void BuildAndStep(const Pieces& pieces, const std::string& name) {
  ASSERT_FALSE(pieces.empty()) << name;
  b2World world(b2Vec2(0.0f, -10.0f));
  b2BodyDef groundDef;
  b2Body* ground = world.CreateBody(&groundDef);
  b2PolygonShape box;
  box.SetAsBox(50.0f, 1.0f, b2Vec2(0.0f, -30.0f), 0.0f);
  ground->CreateFixture(&box, 0.0f);

  b2BodyDef def;
  def.type = b2_dynamicBody;
  b2Body* body = world.CreateBody(&def);
  for (const auto& piece : pieces) {
    std::vector<b2Vec2> v;
    for (Vec2 p : piece) v.emplace_back(p.x, p.y);
    b2PolygonShape shape;
    shape.Set(v.data(), static_cast<int32>(v.size()));
    // Set must keep the piece as given: same points, same order up to where
    // the hull starts.
    ASSERT_EQ(shape.m_count, static_cast<int32>(v.size())) << name;
    int start = 0;
    while (start < shape.m_count && !(shape.m_vertices[start] == v[0])) ++start;
    ASSERT_LT(start, shape.m_count) << name;
    for (int k = 0; k < shape.m_count; ++k)
      ASSERT_TRUE(shape.m_vertices[(start + k) % shape.m_count] == v[k]) << name;
    body->CreateFixture(&shape, 0.0f);
  }
  b2MassData md = MassOf(pieces);
  body->SetMassData(&md);
  for (int i = 0; i < 60; ++i) world.Step(1.0f / 60.0f, 8, 3);
  b2Vec2 pos = body->GetPosition();
  EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y)) << name;
  EXPECT_TRUE(std::isfinite(body->GetAngle())) << name;
}

struct StrokeCase {
  std::string name;
  std::vector<Vec2> stroke;
  float h;
  // Largest shares of the filled region that may be left out (slivers
  // dropped) or covered outside it (points near a straight edge dropped).
  double maxMissing = 0.02;
  double maxExcess = 0.01;
};

std::vector<StrokeCase> HostileStrokes() {
  std::vector<StrokeCase> cases;
  auto repeat = [](float turn, int n) { return std::vector<float>(static_cast<size_t>(n), turn); };
  {
    // Straight in, one full loop that crosses the way in, straight out.
    std::vector<float> turns = repeat(0, 20);
    auto loop = repeat(2 * kPi / 40, 40);
    turns.insert(turns.end(), loop.begin(), loop.end());
    auto out = repeat(0, 20);
    turns.insert(turns.end(), out.begin(), out.end());
    cases.push_back({"self_crossing_loop", Walk({-1, 0}, 0, 0.03f, turns), 0.08f, 0.03});
  }
  {
    std::vector<float> turns = repeat(2 * kPi / 60, 60);
    auto back = repeat(-2 * kPi / 60, 60);
    turns.insert(turns.end(), back.begin(), back.end());
    cases.push_back({"figure_eight", Walk({0, 0}, 0, 0.03f, turns), 0.1f, 0.03});
  }
  {
    std::vector<Vec2> p;
    for (int i = 0; i <= 30; ++i) p.push_back({0.03f * i, 0});
    for (int i = 29; i >= 10; --i) p.push_back({0.03f * i, 0.001f});
    cases.push_back({"double_back", p, 0.1f, 0.03});
  }
  {
    std::vector<float> turns;
    for (int i = 0; i < 60; ++i) turns.push_back((i % 2 ? -1.0f : 1.0f) * 170.0f * kDeg2Rad);
    // The outline of a zig-zag with legs shorter than its width crosses
    // itself everywhere; its non-zero fill is a scatter of fragments, most of
    // them slivers.
    cases.push_back({"zigzag_170", Walk({0, 0}, 0, 0.03f, turns), 0.1f, 0.5, 0.08});
  }
  cases.push_back({"back_and_forth_3", {{0, 0}, {0.03f, 0}, {0, 0}}, 0.1f, 0.03});
  cases.push_back({"two_points", {{1, 1}, {1.03f, 1.02f}}, 0.1f, 0.01});
  {
    std::vector<Vec2> p;
    for (int i = 0; i < 12; ++i) {
      p.push_back({0.03f * i, 0.06f * i});
      if (i % 3 == 0) p.push_back({0.03f * i, 0.06f * i});  // repeated point
    }
    cases.push_back({"collinear_duplicates", p, 0.07f, 0.03});
  }
  {
    std::vector<Vec2> p;
    for (int i = 0; i <= 20; ++i) p.push_back({0.03f * i, 0});
    for (int i = 1; i <= 20; ++i) p.push_back({0.6f, 0.03f * i});
    cases.push_back({"concave_L", p, 0.1f, 0.02});
  }
  {
    std::vector<float> turns;
    for (int i = 0; i < 80; ++i) turns.push_back(0.08f * std::sin(i * 0.2f));
    cases.push_back({"far_from_origin", Walk({9.5f, -9.7f}, 2.0f, 0.03f, turns), 0.12f, 0.02});
    cases.push_back({"far_from_origin_neg", Walk({-9.8f, 9.6f}, -1.0f, 0.03f, turns), 0.05f, 0.02});
  }
  {
    // Sharp corners in a scribble, legs of several points.
    std::vector<float> turns;
    for (int i = 0; i < 80; ++i) turns.push_back(i % 8 == 7 ? 2.4f * (i % 16 == 7 ? 1 : -1) : 0.0f);
    cases.push_back({"sawtooth", Walk({0, 0}, 0.3f, 0.03f, turns), 0.1f, 0.02});
  }
  {
    // A dense scribble: random turns of up to half a circle, so the outline
    // crosses itself thousands of times and its fill is sampled on a grid
    // rather than computed exactly. Solid parts then lose up to about a
    // quarter of a 0.005 cell along every edge, holes included.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> turn(-kPi, kPi);
    std::vector<float> turns;
    for (int i = 0; i < 400; ++i) turns.push_back(turn(rng));
    cases.push_back({"dense_scribble", Walk({0, 0}, 0, 0.03f, turns), 0.1f, 0.07, 0.01});
  }
  return cases;
}

TEST(PolygonDecomposition, HostileStrokesGiveSafePiecesThatCoverTheFill) {
  for (const auto& c : HostileStrokes()) {
    auto outline = StrokeOutline(c.stroke, c.h);
    ASSERT_EQ(outline.size(), 2 * c.stroke.size()) << c.name;
    Pieces pieces = DecomposeOutline(outline);
    ExpectValidPieces(pieces, c.name);
    Coverage cov = Measure(outline, pieces);
    ASSERT_GT(cov.filled, 0.0) << c.name;
    EXPECT_LE(cov.missing / cov.filled, c.maxMissing) << c.name;
    EXPECT_LE(cov.excess / cov.filled, c.maxExcess) << c.name << ": pieces reach outside the filled region";
    EXPECT_LE((cov.piecesSum - cov.covered) / cov.filled, 0.01) << c.name << ": pieces overlap";
    EXPECT_LE(pieces.size(), std::max<size_t>(2, c.stroke.size())) << c.name;
    BuildAndStep(pieces, c.name);
  }
}

// A turn of 170 degrees at every point: the outline of such a scribble
// crosses itself at every edge, and its non-zero fill is solid only near the
// two ends; everywhere else it is a comb of slivers far thinner than the
// thinnest allowed piece. Longer, it only adds slivers, so the pieces must
// cover the same solid ends, and nothing outside the fill.
TEST(PolygonDecomposition, ZigzagFoldedAtEveryPointKeepsItsSolidEnds) {
  auto zigzag = [](int points) {
    std::vector<float> turns;
    for (int i = 0; i + 1 < points; ++i) turns.push_back((i % 2 ? -1.0f : 1.0f) * 170.0f * kDeg2Rad);
    return StrokeOutline(Walk({-2, 3}, 0.3f, 0.03f, turns), 0.1f);
  };
  double shortCovered = 0;
  for (int points : {60, 800}) {
    const std::string name = "zigzag_" + std::to_string(points);
    auto outline = zigzag(points);
    Pieces pieces = DecomposeOutline(outline);
    ExpectValidPieces(pieces, name);
    Coverage cov = Measure(outline, pieces, 4000);
    ASSERT_GT(cov.filled, 0.0) << name;
    EXPECT_LE(cov.excess / cov.filled, 0.03) << name << ": pieces reach outside the filled region";
    EXPECT_LE((cov.piecesSum - cov.covered) / cov.filled, 0.01) << name << ": pieces overlap";
    if (points == 60) {
      EXPECT_LE(cov.missing / cov.filled, 0.5) << name;
      shortCovered = cov.covered;
    } else {
      EXPECT_GT(cov.filled, 4 * Measure(zigzag(60), {}, 4000).filled) << "the long one should be mostly slivers";
      EXPECT_GT(cov.covered, 0.8 * shortCovered) << name << ": the solid ends are not covered";
      EXPECT_LT(cov.covered, 1.25 * shortCovered) << name << ": slivers covered as if solid";
    }
    BuildAndStep(pieces, name);
  }
}

TEST(PolygonDecomposition, StrokeOutlineOffsetsEachPointByTheNormalOfTheSegmentStartingThere) {
  // Right, then up, then a repeated point: normals (0, -1), (1, 0), and zero
  // for the zero-length segment; the last point takes the last segment's.
  const std::vector<Vec2> stroke = {{0, 0}, {2, 0}, {2, 3}, {2, 3}};
  const std::vector<Vec2> expected = {{2, 3}, {2, 3}, {1.5f, 0}, {0, 0.5f},
                                      {0, -0.5f}, {2.5f, 0}, {2, 3}, {2, 3}};
  EXPECT_EQ(StrokeOutline(stroke, 0.5f), expected);
  EXPECT_TRUE(StrokeOutline(std::vector<Vec2>{{1, 1}}, 0.5f).empty());
  EXPECT_TRUE(StrokeOutline(std::vector<Vec2>{}, 0.5f).empty());
}

TEST(PolygonDecomposition, TwoPointStrokeIsOneRectangle) {
  auto outline = StrokeOutline(std::vector<Vec2>{{1, 1}, {1.03f, 1}}, 0.1f);
  ASSERT_EQ(outline.size(), 4u);
  Pieces pieces = DecomposeOutline(outline);
  ASSERT_EQ(pieces.size(), 1u);
  ASSERT_EQ(pieces[0].size(), 4u);
  EXPECT_NEAR(Area(pieces[0]), 0.03 * 0.2, 1e-6);
}

TEST(PolygonDecomposition, StraightAndGentleStrokesMergeIntoFewPieces) {
  std::vector<Vec2> straight;
  for (int i = 0; i < 200; ++i) straight.push_back({-3.0f + 0.03f * i, 0.5f + 0.015f * i});
  Pieces pieces = DecomposeOutline(StrokeOutline(straight, 0.1f));
  ExpectValidPieces(pieces, "straight");
  // Collinear sides are dropped from the pieces: a handful of long quads.
  EXPECT_LE(pieces.size(), 20u);

  std::vector<float> turns(300);
  for (size_t i = 0; i < turns.size(); ++i) turns[i] = 0.03f * std::sin(0.05f * static_cast<float>(i));
  auto gentle = Walk({-4, -4}, 0.7f, 0.03f, turns);
  auto outline = StrokeOutline(gentle, 0.1f);
  pieces = DecomposeOutline(outline);
  ExpectValidPieces(pieces, "gentle");
  EXPECT_LE(pieces.size(), gentle.size() / 2);
  Coverage cov = Measure(outline, pieces);
  EXPECT_LE(cov.missing / cov.filled, 0.01);
  EXPECT_NEAR(cov.piecesSum / cov.filled, 1.0, 0.01);
}

TEST(PolygonDecomposition, MaxVerticesIsRespected) {
  std::vector<float> turns(120, 0.02f);
  auto outline = StrokeOutline(Walk({0, 0}, 0, 0.03f, turns), 0.15f);
  for (int maxV : {3, 4, 6, 8, 12}) {
    DecompositionOptions options;
    options.maxVertices = maxV;
    Pieces pieces = DecomposeOutline(outline, options);
    ASSERT_FALSE(pieces.empty());
    for (const auto& p : pieces) {
      EXPECT_LE(p.size(), static_cast<size_t>(std::min(maxV, 8)));
      EXPECT_TRUE(IsBox2DSafeConvex(p, std::min(maxV, 8)));
    }
    Coverage cov = Measure(outline, pieces);
    EXPECT_LE(cov.missing / cov.filled, 0.02) << maxV;
  }
}

TEST(PolygonDecomposition, OutlinesWithoutAreaGiveNoPieces) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::pair<std::string, std::vector<Vec2>>> cases = {
      {"empty", {}},
      {"two_points", {{0, 0}, {1, 1}}},
      {"all_same", {{2, 2}, {2, 2}, {2, 2}, {2, 2}}},
      {"collinear", {{0, 0}, {1, 0}, {2, 0}, {0.5f, 0}}},
      {"within_weld", {{0, 0}, {0.001f, 0}, {0.001f, 0.001f}, {0, 0.001f}}},
      {"all_nan", {{nan, 0}, {0, nan}, {nan, nan}}},
      {"nan_leaves_two", {{0, 0}, {nan, 1}, {1, 1}, {inf, 0}}},
      {"sliver", {{0, 0}, {1, 0}, {1, 0.001f}, {0, 0.001f}}},
  };
  for (const auto& [name, outline] : cases) EXPECT_TRUE(DecomposeOutline(outline).empty()) << name;
}

TEST(PolygonDecomposition, NonFinitePointsAreSkipped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Vec2> outline = {{0, 0}, {nan, 5}, {1, 0}, {1, 1}, {-inf, 2}, {0, 1}, {3, nan}};
  Pieces pieces = DecomposeOutline(outline);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_NEAR(Area(pieces[0]), 1.0, 1e-5);
  ExpectValidPieces(pieces, "square_with_nan");
}

TEST(PolygonDecomposition, GeneralOutlines) {
  // Not strokes: a clockwise comb, a ring that winds twice, a bow tie, and a
  // far-away polygon of huge size; all must come out valid.
  std::vector<Vec2> comb = {{0, 0}, {0, 1}};
  for (int i = 0; i < 10; ++i) {
    float x = 0.2f * i;
    comb.push_back({x + 0.1f, 1});
    comb.push_back({x + 0.1f, 0.3f});
    comb.push_back({x + 0.2f, 0.3f});
    comb.push_back({x + 0.2f, 1});
  }
  comb.push_back({2, 0});
  std::vector<Vec2> twice;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 24; ++i) twice.push_back({std::cos(i * kPi / 12), std::sin(i * kPi / 12)});
  std::vector<Vec2> bowtie = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
  std::vector<Vec2> huge = {{-4e5f, -4e5f}, {4e5f, -4e5f}, {4e5f, 4e5f}, {0, 1e5f}, {-4e5f, 4e5f}};
  // Stars whose middles wind twice (filled too), counter-clockwise and
  // clockwise, and one with a hole where the winding cancels: a clockwise
  // triangle drawn over a counter-clockwise one.
  std::vector<Vec2> star, starClockwise;
  for (int i = 0; i < 5; ++i) star.push_back({std::cos(i * 4 * kPi / 5), std::sin(i * 4 * kPi / 5)});
  starClockwise.assign(star.rbegin(), star.rend());
  std::vector<Vec2> cancelled = {{0, 0}, {4, 0}, {2, 3}, {0, 0}, {2, 0.5f}, {1, 1.5f}, {3, 1.5f}, {2, 0.5f}};
  for (auto* outline : {&comb, &twice, &bowtie, &huge, &star, &starClockwise, &cancelled}) {
    Pieces pieces = DecomposeOutline(*outline);
    ExpectValidPieces(pieces, "general");
    ASSERT_FALSE(pieces.empty());
    Coverage cov = Measure(*outline, pieces);
    EXPECT_LE(cov.missing / cov.filled, 0.01);
    EXPECT_LE(cov.excess / cov.filled, 0.01);
  }
}

TEST(PolygonDecomposition, SafeConvexRejectsWhatBox2DWouldChangeOrAssertOn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<Vec2> piece;
    int maxVertices;
    bool safe;
  };
  std::vector<Vec2> octagon, nonagon, hexagon;
  for (int i = 0; i < 8; ++i) octagon.push_back({std::cos(i * kPi / 4), std::sin(i * kPi / 4)});
  for (int i = 0; i < 9; ++i) nonagon.push_back({std::cos(i * 2 * kPi / 9), std::sin(i * 2 * kPi / 9)});
  for (int i = 0; i < 6; ++i) hexagon.push_back({std::cos(i * kPi / 3), std::sin(i * kPi / 3)});
  std::vector<Vec2> star;
  for (int i = 0; i < 5; ++i) star.push_back({std::cos(i * 4 * kPi / 5), std::sin(i * 4 * kPi / 5)});
  std::vector<Case> cases = {
      {"unit_square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 8, true},
      {"triangle", {{0, 0}, {0.1f, 0}, {0, 0.1f}}, 8, true},
      {"octagon", octagon, 8, true},
      {"far_square", {{10, -10}, {10.1f, -10}, {10.1f, -9.9f}, {10, -9.9f}}, 8, true},
      {"clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 8, false},
      {"collinear_point", {{0, 0}, {0.5f, 0}, {1, 0}, {1, 1}, {0, 1}}, 8, false},
      {"nearly_collinear", {{0, 0}, {0.5f, -0.0001f}, {1, 0}, {1, 1}, {0, 1}}, 8, false},
      {"welded_points", {{0, 0}, {1, 0}, {1, 1}, {0.999f, 1.0f}, {0, 1}}, 8, false},
      {"repeated_point", {{0, 0}, {1, 0}, {1, 0}, {1, 1}}, 8, false},
      {"thin", {{0, 0}, {1, 0}, {1, 0.003f}, {0, 0.003f}}, 8, false},
      {"tiny", {{0, 0}, {0.004f, 0}, {0, 0.004f}}, 8, false},
      {"nine_vertices", nonagon, 8, false},
      {"hexagon_over_limit", hexagon, 4, false},
      {"hexagon", hexagon, 6, true},
      {"star", star, 8, false},
      {"reflex", {{0, 0}, {1, 0}, {0.5f, 0.2f}, {1, 1}, {0, 1}}, 8, false},
      {"nan", {{0, 0}, {1, nan}, {1, 1}}, 8, false},
      {"two_points", {{0, 0}, {1, 0}}, 8, false},
      // Sound in exact arithmetic (0.75 wide), but 4.7e7 from the first
      // point, where floats are 4 apart, Box2D's hull loses the third point.
      {"float_collinear_far", {{2872633.5f, 65749576}, {-44246008, 173360864}, {2872632.75f, 65749576}}, 8, false},
      // Box2D sums the area from the rightmost point, 1e8 away, where the
      // other two (0.2 apart) round to the same difference: area 0.
      {"float_area_from_far_point", {{1.80001545f, 2.74920344f}, {2.00001717f, 2.74920344f}, {107375104, 107060720}}, 8, false},
      {"far_sliver_in_floats", {{2872638.5f, 173360864}, {2872634, -198948128}, {2872634, -229973888}}, 8, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBox2DSafeConvex(c.piece, c.maxVertices), c.safe) << c.name;
    if (!c.safe) continue;
    // What is called safe, Box2D keeps point for point.
    std::vector<b2Vec2> v;
    for (Vec2 p : c.piece) v.push_back({p.x, p.y});
    b2PolygonShape shape;
    shape.Set(v.data(), static_cast<int32>(v.size()));
    EXPECT_EQ(shape.m_count, static_cast<int32>(v.size())) << c.name;
  }
}

TEST(PolygonDecomposition, RandomStrokesFuzz) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int withPieces = 0;
  for (int run = 0; run < 300; ++run) {
    int n = 2 + static_cast<int>(unit(rng) * (run % 10 == 0 ? 600 : 120));
    float wild = unit(rng) < 0.3f ? kPi : 0.6f * unit(rng);
    float h = 0.02f + 0.18f * unit(rng);
    Vec2 p{-5.0f + 10.0f * unit(rng), -9.0f + 18.0f * unit(rng)};
    float heading = 2 * kPi * unit(rng);
    std::vector<Vec2> stroke{p};
    for (int i = 1; i < n; ++i) {
      heading += wild * (2 * unit(rng) - 1);
      float spacing = 0.03f + 0.27f * unit(rng);
      stroke.push_back(stroke.back() + Vec2{std::cos(heading), std::sin(heading)} * spacing);
    }
    auto outline = StrokeOutline(stroke, h);
    std::string name = "fuzz " + std::to_string(run);
    Pieces pieces = DecomposeOutline(outline);
    ExpectValidPieces(pieces, name);
    Coverage cov = Measure(outline, pieces, 400);
    if (cov.filled > 0) {
      EXPECT_LE(cov.excess / cov.filled, 0.01) << name;
      // Gentle strokes are ordinary: they must be covered closely.
      if (wild < 0.2f) {
        EXPECT_LE(cov.missing / cov.filled, 0.03) << name;
      }
    }
    if (!pieces.empty()) {
      ++withPieces;
      BuildAndStep(pieces, name);
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(withPieces, 280);
}

}  // namespace
}  // namespace lw
