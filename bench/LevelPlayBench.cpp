// A level played from its first frame with its reference stroke, as
// `lumiwen bench` plays it, in microseconds: the whole game frame, the part
// of it inside the world's step, and what the frame costs outside the step
// (every update, routine, tween, system and contact dispatch).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "LevelSolutionForBench.h"
#include "app/GameSession.h"
#include "platform/input/PointerScript.h"
#include "platform/store/KeyValueStore.h"

using namespace lw;

namespace {

constexpr double kPlaySeconds = 14;  // after the stroke starts

void BM_LevelPlayOutsideStep(benchmark::State& state) {
  const auto sol = bench::SolutionOrSkip(state);
  if (!sol) return;
  const int level = static_cast<int>(state.range(0));
  using Clock = std::chrono::steady_clock;
  const double start = sol->timing ? 0.5 * (sol->timing->from + sol->timing->to) : 2.0 / 60.0;
  const long frames = static_cast<long>((start + kPlaySeconds) * 60.0);
  double frameSeconds = 0, stepSeconds = 0;
  long timed = 0;
  for (auto _ : state) {
    KeyValueStore store;
    store.OpenInMemory();
    SetStore(&store);
    {
      GameSession session(1);
      const double dt = session.engine.deltaTime();
      session.input.SetScript(PointerScript::FromStroke(sol->stroke, start, dt));
      if (!session.Start(level)) {
        state.SkipWithError("level does not start");
        SetStore(nullptr);
        return;
      }
      session.engine.Frame();  // builds the level: a one-off, left out
      double playSeconds = 0;
      for (long f = 1; f < frames; ++f) {
        const double stepBefore = session.physics.stepSeconds();
        const auto a = Clock::now();
        session.engine.Frame();
        const auto b = Clock::now();
        playSeconds += std::chrono::duration<double>(b - a).count();
        stepSeconds += session.physics.stepSeconds() - stepBefore;
      }
      frameSeconds += playSeconds;
      timed += frames - 1;
      state.SetIterationTime(playSeconds);
    }
    SetStore(nullptr);
  }
  const double n = timed > 0 ? static_cast<double>(timed) : 1;
  state.counters["frame_us"] = frameSeconds / n * 1e6;
  state.counters["step_us"] = stepSeconds / n * 1e6;
  state.counters["outside_us"] = (frameSeconds - stepSeconds) / n * 1e6;
  state.counters["ratio"] = stepSeconds > 0 ? frameSeconds / stepSeconds : 0;
}
BENCHMARK(BM_LevelPlayOutsideStep)
    ->ArgName("level")
    ->Arg(1)->Arg(2)->Arg(11)->Arg(29)->Arg(51)->Arg(62)->Arg(70)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
