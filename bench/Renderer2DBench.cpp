// Drawing a level-sized scene on the headless 540 x 960 canvas: ground and
// platforms with outlines, a drawn line, a character skeleton, a burst of
// dots and the play screen's buttons and title. The window must keep up with
// 60 frames a second, so one Draw should stay well under 16 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/core/Camera.h"
#include "platform/render/Canvas.h"
#include "platform/core/Engine.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "platform/render/Renderer2D.h"
#include "platform/render/ShapeRenderer.h"
#include "platform/render/SkeletonAnimation.h"
#include "platform/data/Template.h"
#include "platform/ui/UIElements.h"
#include "platform/ui/UILayout.h"
#include "platform/ui/UIRenderer.h"

using namespace lw;

namespace {

struct Scene {
  Scene() {
    Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
    GameObject* cam = engine.CreateObject("Main Camera");
    cam->SetLocalPosition({0, 0, -10});
    cam->AddComponent<Camera>();
    Shape({0, -7}, ShapeKind::Box, {9.4f, 2}, {0.56f, 0.82f, 0.44f, 1});
    for (int i = 0; i < 12; ++i) {
      const float x = -3.5f + 0.65f * static_cast<float>(i), y = -2 + static_cast<float>(i % 4);
      Shape({x, y}, i % 3 == 0 ? ShapeKind::Circle : ShapeKind::RoundedBox, {1.2f, 0.5f}, {0.77f, 0.6f, 0.43f, 1});
    }
    auto* line = engine.CreateObject("Line")->AddComponent<LineRenderer>();
    std::vector<Vec3> pts;
    for (int i = 0; i < 200; ++i) {
      const float t = static_cast<float>(i) / 199.0f;
      pts.push_back({-4 + 8 * t, 1.5f * std::sin(6 * t), 0});
    }
    line->SetPositions(pts);
    GameObject* girl = engine.CreateObject("Girl");
    girl->SetLocalPosition({-3, -6});
    auto* sk = girl->AddComponent<SkeletonAnimation>();
    sk->skeleton = "Girl";
    sk->animationName = "idle";
    auto* fx = engine.CreateObject("Sparks")->AddComponent<ParticleEffect>();
    engine.Frame();  // builds the skeleton
    fx->Play();

    GameObject* canvasObj = engine.CreateObject("Canvas");
    canvasObj->AddComponent<CanvasScaler>();
    const char* icons[] = {"back", "skip", "hint"};
    const Vec2 at[] = {{-440, 860}, {440, 860}, {440, 700}};
    for (int i = 0; i < 3; ++i) {
      GameObject* b = engine.CreateObject(icons[i], canvasObj);
      b->SetLocalPosition(at[i]);
      auto* img = b->AddComponent<Image>();
      img->size = {120, 120};
      img->cornerRadius = 30;
      img->color = {1, 0.54f, 0.24f, 1};
      img->icon = icons[i];
      b->AddComponent<Button>();
    }
    GameObject* title = engine.CreateObject("Title", canvasObj);
    title->SetLocalPosition({0, 860});
    title->AddComponent<Text>()->text = "Level 12";
  }
  void Shape(Vec2 pos, ShapeKind kind, Vec2 size, Color color) {
    GameObject* g = engine.CreateObject("Shape");
    g->SetLocalPosition(pos);
    auto* s = g->AddComponent<ShapeRenderer>();
    s->shape = kind;
    s->size = size;
    s->radius = kind == ShapeKind::Circle ? 0.4f : 0.15f;
    s->color = color;
    s->outlineColor = {0.3f, 0.25f, 0.2f, 1};
    s->outlineWidth = 0.08f;
  }
  Engine engine;
};

void BM_DrawLevelScene(benchmark::State& state) {
  Scene scene;
  auto canvas = Canvas::CreateHeadless(540, 960);
  Renderer2D renderer(*canvas);
  UIRenderer ui;
  renderer.AddScreenPass(&ui);
  renderer.Draw();  // text and font caches warm
  // Range 1: every frame drawn in full; 0: the scene unchanged, as a settled
  // level is (only the comparison with the last frame is paid).
  for (auto _ : state) {
    if (state.range(0)) canvas->RedrawAll();
    renderer.Draw();
    canvas->Present();  // headless: flushes the queued triangles
  }
}
BENCHMARK(BM_DrawLevelScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The scene while its line is drawn (a point a frame, started again at 200)
// in a window on OpenGL through SDL's offscreen video driver; range 0 says
// whether neighbouring commands are batched into one geometry call.
void BM_DrawWhileDrawingOnOpenGL(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "opengl", 1);
  auto canvas = Canvas::CreateWindow(540, 960, "bench");
  if (!canvas) {
    state.SkipWithError("no OpenGL window");
    return;
  }
  canvas->SetGeometryBatching(state.range(0) != 0);
  Scene scene;
  LineRenderer* line = nullptr;
  for (auto& root : scene.engine.roots()) {
    if (!line) line = root->GetComponent<LineRenderer>();
  }
  const std::vector<Vec3> all = line->positions();
  Renderer2D renderer(*canvas);
  UIRenderer ui;
  renderer.AddScreenPass(&ui);
  size_t n = 2;
  double calls = 0, frames = 0;
  for (auto _ : state) {
    n = n >= all.size() ? 2 : n + 1;
    line->SetPositions(std::vector<Vec3>(all.begin(), all.begin() + static_cast<long>(n)));
    renderer.Draw();
    canvas->Present();
    const Canvas::DrawStats d = canvas->lastFrameStats();
    calls += d.geometryCalls + d.textureCopies;
    ++frames;
  }
  state.counters["calls"] = frames > 0 ? calls / frames : 0;
}
BENCHMARK(BM_DrawWhileDrawingOnOpenGL)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_HitTestUI(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) benchmark::DoNotOptimize(HitTestUI(scene.engine.roots(), 540, 960, {490, 50}));
}
BENCHMARK(BM_HitTestUI)->Unit(benchmark::kMicrosecond);

}  // namespace
