// The 2D physics layer: how long a finished stroke takes to become a body, and
// what one physics frame costs over a bare Box2D step on the same world.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/physics/Collider2D.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/PolygonDecomposition.h"
#include "platform/physics/Rigidbody2D.h"
#include "BenchWorld.h"

using namespace lw;

namespace {

using Clock = std::chrono::steady_clock;

// A scribble as a finger draws it: a looping, self-crossing curve sampled
// every few hundredths of a unit.
std::vector<Vec2> Scribble(int n, Vec2 at) {
  std::vector<Vec2> s;
  s.reserve(n);
  for (int i = 0; i < n; ++i) {
    const float t = 0.012f * static_cast<float>(i);
    s.push_back(at + Vec2{2.5f * std::sin(t), 1.2f * std::sin(1.7f * t + 0.4f)});
  }
  return s;
}

// A gentle wave that never crosses itself, same spacing.
std::vector<Vec2> Wave(int n, Vec2 at) {
  std::vector<Vec2> s;
  s.reserve(n);
  for (int i = 0; i < n; ++i) {
    const float x = 0.025f * static_cast<float>(i);
    s.push_back(at + Vec2{x, 0.6f * std::sin(0.8f * x)});
  }
  return s;
}

void BM_FingerLiftToBody(benchmark::State& state) {
  Log::SetEchoToStderr(false);
  Engine engine;
  auto physics = Physics2D::Install(engine);
  const int n = static_cast<int>(state.range(0));
  const bool crossing = state.range(1) != 0;
  const std::vector<Vec2> outline = StrokeOutline(crossing ? Scribble(n, {4, 6}) : Wave(n, {-8, 6}), 0.05f);
  int fixtures = 0;
  for (auto _ : state) {
    GameObject* line = engine.CreateObject("Line");
    auto* poly = line->AddComponent<PolygonCollider2D>();
    const auto start = Clock::now();
    poly->SetPoints(outline);
    // As the game does when the finger lifts.
    auto* rb = line->AddComponent<Rigidbody2D>();
    rb->SetMaterial(PhysicsMaterial2D{0.15f, 0});
    rb->SetCollisionDetection(CollisionDetectionMode2D::Continuous);
    rb->SetDrag(rb->linearDrag, 0);
    rb->SetMass(1);
    rb->SetGravityScale(2);
    physics->SyncChanges();  // the body and its fixtures are in the world now
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    fixtures = poly->fixtureCount();
    engine.DestroyImmediate(line);
    physics->FixedStep(1.0f / 60.0f);  // as the game's next frame would
  }
  state.counters["fixtures"] = fixtures;
  state.counters["outline"] = static_cast<double>(outline.size());
}
BENCHMARK(BM_FingerLiftToBody)
    ->ArgNames({"points", "crossing"})
    ->ArgsProduct({{100, 400, 800}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A small level: ground, three static boxes, two triggers, and a 400-point
// line body dropped just above the ground so that it comes to rest on it.
void BM_FrameOverhead(benchmark::State& state) {
  Log::SetEchoToStderr(false);
  const bool keepAwake = state.range(0) != 0;
  Engine engine;
  auto physics = Physics2D::Install(engine);
  auto box = [&](const char* name, Vec2 at, Vec2 size, bool trigger) {
    GameObject* g = engine.CreateObject(name);
    g->SetPosition(at);
    auto* c = g->AddComponent<BoxCollider2D>();
    c->SetSize(size);
    c->SetTrigger(trigger);
  };
  box("Ground", {0, -4}, {20, 1}, false);
  box("Wall", {-8, 0}, {1, 6}, false);
  box("Shelf", {6, 2}, {3, 0.4f}, false);
  box("Block", {8, -2}, {1, 2}, false);
  box("Goal", {-5, -2.5f}, {1, 2}, true);
  box("Hazard", {5, 4}, {2, 1}, true);
  GameObject* line = engine.CreateObject("Line");
  line->AddComponent<PolygonCollider2D>()->SetPoints(StrokeOutline(Scribble(400, {0, -1.9f}), 0.05f));
  auto* rb = line->AddComponent<Rigidbody2D>();
  rb->SetCollisionDetection(CollisionDetectionMode2D::Continuous);
  physics->SyncChanges();
  physics->world().SetAllowSleeping(!keepAwake);

  auto raw = bench::CloneWorld(physics->world());
  const float dt = 1.0f / 60.0f;
  for (int i = 0; i < 180; ++i) {  // both come to rest
    physics->FixedStep(dt);
    raw->Step(dt, 8, 3);
  }
  // Interleaved, so that both see the same machine state.
  constexpr int kSteps = 50;
  bench::Interleaved(state, kSteps, "physics2d_us", [&] {
    for (int i = 0; i < kSteps; ++i) physics->FixedStep(dt);
  }, [&] {
    for (int i = 0; i < kSteps; ++i) raw->Step(dt, 8, 3);
  });
  state.counters["asleep"] = rb->IsSleeping() ? 1 : 0;
}
BENCHMARK(BM_FrameOverhead)->ArgName("awake")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A beam's two casts in a small shaft whose emitter moves every frame (so
// no kept answer can serve): the masked ray that ends the beam, then
// whether anything at all lies ahead. Time per pair of casts.
void BM_BeamCasts(benchmark::State& state) {
  Log::SetEchoToStderr(false);
  Engine engine;
  auto physics = Physics2D::Install(engine);
  auto box = [&](const char* name, Vec2 at, Vec2 size, GameObject* parent = nullptr) {
    GameObject* g = engine.CreateObject(name);
    if (parent) g->SetParent(parent, false);
    g->SetPosition(at);
    g->AddComponent<BoxCollider2D>()->SetSize(size);
    return g;
  };
  box("Ground", {0, -7}, {12, 1});
  box("WallLeft", {-4.6f, -2.5f}, {0.3f, 7});
  box("WallRight", {4.6f, -2.5f}, {0.3f, 7});
  box("ShaftLeft", {-1.75f, -0.75f}, {0.3f, 10.5f});
  box("ShaftRight", {1.75f, -0.75f}, {0.3f, 10.5f})->SetLayer(8);
  box("Girl", {-3.5f, -6}, {0.6f, 1.2f});
  box("Ghoul", {0, -6}, {0.6f, 1.2f});
  GameObject* emitter = box("Emitter", {-1.4f, 0}, {0.5f, 0.6f});
  box("Beam", {0.1f, 0}, {2.7f, 0.12f}, emitter);
  physics->SyncChanges();
  const LayerMask player = LayerMask::Of(8);
  constexpr int kPairs = 16;
  float y = 0, dy = 0.025f;
  int hits = 0;
  for (auto _ : state) {
    y += dy;
    if (std::fabs(y) > 3) dy = -dy;
    emitter->SetPosition({-1.4f, y});
    physics->FixedStep(1.0f / 60.0f);  // carries the emitter: every kept answer is gone
    const auto start = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
      const Vec2 from{-1.4f, y + 0.01f * static_cast<float>(i)};
      const RaycastHit2D hit = physics->Raycast(from + Vec2{0.3f, 0}, {1, 0}, 256, player);
      if (hit.collider && physics->RaycastAny(from, {1, 0})) ++hits;
    }
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count() / kPairs);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_BeamCasts)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace
