// A whole game frame of a level after its explosions and breakages, against
// Box2D's own step of a copy of the same world: what the engine, the props
// and the characters add on top of the physics.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchWorld.h"
#include "app/GameSession.h"
#include "app/LevelVerifier.h"
#include "platform/core/Log.h"
#include "platform/input/PointerScript.h"
#include "platform/store/KeyValueStore.h"

using namespace lw;

namespace {

using Clock = std::chrono::steady_clock;

// Level N (the argument) played with its reference stroke for 3 s, so that
// everything that blows up or breaks has done so, then measured.
void BM_LevelFrameAfterExplosions(benchmark::State& state) {
  Log::SetEchoToStderr(false);
  const int level = static_cast<int>(state.range(0));
  std::string error;
  auto sol = LevelSolution::Load(level, error);
  if (!sol) {
    state.SkipWithError(("no solution for level " + std::to_string(level) + ": " + error).c_str());
    return;
  }
  KeyValueStore store;
  store.OpenInMemory();
  SetStore(&store);
  {
    GameSession session(1);
    const double dt = session.engine.deltaTime();
    session.input.SetScript(PointerScript::FromStroke(sol->stroke, 2 * dt, dt));
    if (!session.Start(level)) {
      state.SkipWithError("level does not start");
      SetStore(nullptr);
      return;
    }
    session.engine.RunSeconds(3);
    auto raw = bench::CloneWorld(session.physics.world());
    constexpr int kFrames = 30;
    double ours = 0, bare = 0;
    for (auto _ : state) {
      auto t0 = Clock::now();
      for (int i = 0; i < kFrames; ++i) session.engine.Frame();
      auto t1 = Clock::now();
      for (int i = 0; i < kFrames; ++i) raw->Step(static_cast<float>(dt), 8, 3);
      auto t2 = Clock::now();
      const double a = std::chrono::duration<double>(t1 - t0).count();
      const double b = std::chrono::duration<double>(t2 - t1).count();
      ours += a;
      bare += b;
      state.SetIterationTime(a / kFrames);
    }
    const double n = static_cast<double>(state.iterations()) * kFrames;
    state.counters["frame_us"] = ours / n * 1e6;
    state.counters["box2d_us"] = bare / n * 1e6;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.counters["bodies"] = session.physics.bodyCount();
  }
  SetStore(nullptr);
}
BENCHMARK(BM_LevelFrameAfterExplosions)->ArgName("level")->Arg(23)->Arg(31)->Arg(33)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
