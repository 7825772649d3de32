// Headless drawing costs: what a frame of the game spends in the canvas.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/render/Canvas.h"
#include "platform/core/Triangulation.h"

namespace lw {
namespace {

std::unique_ptr<Canvas> MakeCanvas() {
  auto canvas = Canvas::CreateHeadless(540, 960);
  canvas->SetView({0, 0}, 8);
  return canvas;
}

// The baseline every frame below includes: clearing a 540 x 960 frame.
void BM_Clear(benchmark::State& state) {
  auto canvas = MakeCanvas();
  for (auto _ : state) {
    canvas->Clear({0.1f, 0.1f, 0.2f, 1});
    canvas->Present();
  }
}
BENCHMARK(BM_Clear)->Unit(benchmark::kMicrosecond);

// A level-select screen: 50 labels that stay the same from frame to frame.
void BM_Frame50Labels(benchmark::State& state) {
  auto canvas = MakeCanvas();
  std::vector<std::string> labels;
  for (int i = 1; i <= 50; ++i) labels.push_back("Level " + std::to_string(i));
  for (auto _ : state) {
    canvas->Clear({0.1f, 0.1f, 0.2f, 1});
    for (int i = 0; i < 50; ++i) {
      canvas->DrawTextScreen(labels[i], {60.0f + (i % 5) * 105.0f, 80.0f + (i / 5) * 85.0f}, 22,
                             {1, 1, 1, 1});
    }
    canvas->Present();
  }
}
BENCHMARK(BM_Frame50Labels)->Unit(benchmark::kMicrosecond);

// The same with a new text every frame (a running timer on every label): the
// cost of rendering glyphs when the cache cannot help.
void BM_Frame50LabelsUncached(benchmark::State& state) {
  auto canvas = MakeCanvas();
  int frame = 0;
  for (auto _ : state) {
    canvas->Clear({0.1f, 0.1f, 0.2f, 1});
    for (int i = 0; i < 50; ++i) {
      canvas->DrawTextScreen(std::to_string(frame * 50 + i),
                             {60.0f + (i % 5) * 105.0f, 80.0f + (i / 5) * 85.0f}, 22, {1, 1, 1, 1});
    }
    canvas->Present();
    ++frame;
  }
}
BENCHMARK(BM_Frame50LabelsUncached)->Unit(benchmark::kMicrosecond);

// The player's line: a long stroke with round joins, opaque and translucent.
void BM_Stroke(benchmark::State& state) {
  auto canvas = MakeCanvas();
  std::vector<Vec2> pts;
  for (int i = 0; i < state.range(0); ++i) {
    float t = static_cast<float>(i) / static_cast<float>(state.range(0));
    pts.push_back({-4 + 8 * t, 3 * std::sin(t * 12)});
  }
  Color color{0.1f, 0.1f, 0.1f, state.range(1) ? 0.5f : 1.0f};
  for (auto _ : state) {
    canvas->RedrawAll();
    canvas->Clear({1, 1, 1, 1});
    canvas->StrokePolyline(pts, 0.15f, color);
    canvas->Present();
  }
}
BENCHMARK(BM_Stroke)->Args({200, 0})->Args({200, 1})->Args({1000, 0})->Unit(benchmark::kMicrosecond);

// The line while it is drawn: one point more each frame, up to the range's
// count, then again from two; only its new end is drawn again.
void BM_StrokeGrowing(benchmark::State& state) {
  auto canvas = MakeCanvas();
  std::vector<Vec2> pts;
  for (int i = 0; i < state.range(0); ++i) {
    float t = static_cast<float>(i) / static_cast<float>(state.range(0));
    pts.push_back({-4 + 8 * t, 3 * std::sin(t * 12)});
  }
  size_t shown = 2;
  for (auto _ : state) {
    canvas->Clear({1, 1, 1, 1});
    canvas->StrokePolyline(std::span<const Vec2>(pts.data(), shown), 0.15f, {0.1f, 0.1f, 0.1f, 1});
    canvas->Present();
    shown = shown < pts.size() ? shown + 1 : 2;
  }
}
BENCHMARK(BM_StrokeGrowing)->Arg(250)->Unit(benchmark::kMicrosecond);

void BM_TriangulateComb(benchmark::State& state) {
  std::vector<Vec2> comb;
  for (int i = 0; i < state.range(0); ++i) {
    comb.push_back({static_cast<float>(2 * i), 5});
    comb.push_back({static_cast<float>(2 * i) + 1, 0.5f});
  }
  comb.push_back({static_cast<float>(2 * state.range(0)), -1});
  comb.push_back({0, -1});
  for (auto _ : state) benchmark::DoNotOptimize(TriangulateOutline(comb));
}
BENCHMARK(BM_TriangulateComb)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lw
