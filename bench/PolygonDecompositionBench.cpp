#include "platform/physics/PolygonDecomposition.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace lw {
namespace {

enum Kind { kSmooth, kSawtooth, kZigzag170, kDenseScribble };

// kSmooth: a wavy line without sharp bends, so its outline does not cross
// itself. kSawtooth: legs of 8 points joined by 130 degree turns, so the inner
// side of every corner crosses itself. kZigzag170: a turn of 170 degrees at
// every point, the worst scribble, whose outline crosses itself everywhere.
// kDenseScribble: a turn of up to 180 degrees either way at every point (the
// same pseudo-random turns every run), a blob of overlapping loops.
std::vector<Vec2> Stroke(int n, Kind kind) {
  std::vector<Vec2> p{{-4.5f, -8.0f}};
  float heading = 0.3f;
  std::uint32_t seed = 12345;
  for (int i = 1; i < n; ++i) {
    switch (kind) {
      case kSmooth: heading = 0.6f + 0.5f * std::sin(i * 0.05f); break;
      case kSawtooth:
        if (i % 8 == 0) heading += (i % 16 == 0 ? 1.0f : -1.0f) * 130.0f * kDeg2Rad;
        break;
      case kZigzag170: heading += (i % 2 ? 1.0f : -1.0f) * 170.0f * kDeg2Rad; break;
      case kDenseScribble:
        seed = seed * 1664525u + 1013904223u;
        heading += (static_cast<float>(seed >> 8) / 16777216.0f * 2 - 1) * kPi;
        break;
    }
    p.push_back(p.back() + Vec2{std::cos(heading), std::sin(heading)} * 0.03f);
  }
  return p;
}

void BM_DecomposeOutline(benchmark::State& state) {
  auto outline = StrokeOutline(Stroke(static_cast<int>(state.range(0)), static_cast<Kind>(state.range(1))), 0.1f);
  size_t pieces = 0;
  for (auto _ : state) {
    auto result = DecomposeOutline(outline);
    pieces = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_DecomposeOutline)
    ->ArgsProduct({{100, 400, 800}, {kSmooth, kSawtooth}})
    ->ArgNames({"points", "kind"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecomposeOutline)
    ->ArgsProduct({{100, 400, 800}, {kZigzag170, kDenseScribble}})
    ->ArgNames({"points", "kind"})
    ->Unit(benchmark::kMillisecond);

// Decomposition plus one fixture per piece on a body, as the game does it.
void BM_DecomposeAndCreateFixtures(benchmark::State& state) {
  auto outline = StrokeOutline(Stroke(static_cast<int>(state.range(0)), static_cast<Kind>(state.range(1))), 0.1f);
  b2World world(b2Vec2(0, -10));
  b2BodyDef def;
  def.type = b2_dynamicBody;
  for (auto _ : state) {
    b2Body* body = world.CreateBody(&def);
    for (const auto& piece : DecomposeOutline(outline)) {
      b2Vec2 v[8];
      for (size_t k = 0; k < piece.size(); ++k) v[k].Set(piece[k].x, piece[k].y);
      b2PolygonShape shape;
      shape.Set(v, static_cast<int32>(piece.size()));
      body->CreateFixture(&shape, 0.0f);
    }
    world.DestroyBody(body);
    // A step clears the broad-phase move buffer, which otherwise grows with
    // every destroyed proxy and slows the next round.
    state.PauseTiming();
    world.Step(1.0f / 60.0f, 1, 1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DecomposeAndCreateFixtures)
    ->ArgsProduct({{800}, {kSmooth, kSawtooth}})
    ->ArgNames({"points", "kind"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lw
