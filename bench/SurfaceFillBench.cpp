// The software filler on the kind of geometry a level frame hands it: a
// character's outline (thin quads, join wedges and round joins of a few
// pixels, many of them empty once snapped to whole pixels) and a backdrop's
// large triangles, clipped to a region as a retained frame redraws them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/render/SurfaceFill.h"

namespace {

using lw::FillOpaqueGeometry;

SDL_Vertex V(float x, float y) { return {{x, y}, {43, 47, 69, 255}, {0, 0}}; }

// A closed outline of `n` points round a circle, stroked 2 * hw wide the
// way the canvas tessellates it (quads split at the centre line, wedges, discs).
void Outline(std::vector<SDL_Vertex>& v, float cx, float cy, float r, int n, float hw) {
  auto at = [&](int i) {
    const float a = 6.2831853f * static_cast<float>(i % n) / static_cast<float>(n);
    return SDL_FPoint{cx + r * std::cos(a), cy + r * std::sin(a)};
  };
  for (int i = 0; i < n; ++i) {
    const SDL_FPoint a = at(i), b = at(i + 1);
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    const float ox = -dy / len * hw, oy = dx / len * hw;
    v.insert(v.end(), {V(a.x, a.y), V(a.x + ox, a.y + oy), V(b.x + ox, b.y + oy), V(a.x, a.y), V(b.x + ox, b.y + oy),
                       V(b.x, b.y), V(a.x, a.y), V(b.x, b.y), V(b.x - ox, b.y - oy), V(a.x, a.y),
                       V(b.x - ox, b.y - oy), V(a.x - ox, a.y - oy)});
    for (int k = 0; k < 8; ++k) {
      const float t0 = 6.2831853f * static_cast<float>(k) / 8, t1 = 6.2831853f * static_cast<float>(k + 1) / 8;
      v.insert(v.end(), {V(b.x, b.y), V(b.x + hw * std::cos(t0), b.y + hw * std::sin(t0)),
                         V(b.x + hw * std::cos(t1), b.y + hw * std::sin(t1))});
    }
  }
}

void BM_FillCharacterOutlines(benchmark::State& state) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
  std::vector<SDL_Vertex> v;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> x(40, 500), y(600, 900), r(4, 30);
  for (int i = 0; i < 40; ++i) Outline(v, x(rng), y(rng), r(rng), 32, 1.6f);
  const SDL_Rect region{0, 560, 540, 400};
  for (auto _ : state) benchmark::DoNotOptimize(FillOpaqueGeometry(s, region, v.data(), static_cast<int>(v.size()), 0xff2b2f45));
  state.counters["triangles"] = static_cast<double>(v.size() / 3);
  SDL_FreeSurface(s);
}
BENCHMARK(BM_FillCharacterOutlines)->Unit(benchmark::kMicrosecond);

void BM_FillBackdropInRegion(benchmark::State& state) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
  std::vector<SDL_Vertex> v;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> x(-100, 640), y(300, 960);
  for (int i = 0; i < 60; ++i) v.insert(v.end(), {V(x(rng), y(rng)), V(x(rng), y(rng)), V(x(rng), y(rng))});
  const SDL_Rect region{250, 700, 200, 150};
  for (auto _ : state) benchmark::DoNotOptimize(FillOpaqueGeometry(s, region, v.data(), static_cast<int>(v.size()), 0xff8fce6a));
  SDL_FreeSurface(s);
}
BENCHMARK(BM_FillBackdropInRegion)->Unit(benchmark::kMicrosecond);

}  // namespace
