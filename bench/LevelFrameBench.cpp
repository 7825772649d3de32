// A whole game frame of a level after its explosions and breakages, against
// Box2D's own step of a copy of the same world: what the engine, the props
// and the characters add on top of the physics.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchWorld.h"
#include "LevelSolutionForBench.h"
#include "app/GameSession.h"
#include "platform/input/PointerScript.h"
#include "platform/store/KeyValueStore.h"

using namespace lw;

namespace {

// Level N (the argument) played with its reference stroke for 3 s, so that
// everything that blows up or breaks has done so, then measured.
void BM_LevelFrameAfterExplosions(benchmark::State& state) {
  const auto sol = bench::SolutionOrSkip(state);
  if (!sol) return;
  const int level = static_cast<int>(state.range(0));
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
    bench::Interleaved(state, kFrames, "frame_us", [&] {
      for (int i = 0; i < kFrames; ++i) session.engine.Frame();
    }, [&] {
      for (int i = 0; i < kFrames; ++i) raw->Step(static_cast<float>(dt), 8, 3);
    });
    state.counters["bodies"] = session.physics.bodyCount();
  }
  SetStore(nullptr);
}
BENCHMARK(BM_LevelFrameAfterExplosions)->ArgName("level")->Arg(23)->Arg(31)->Arg(33)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
