// A level played from its first frame with its reference stroke, as
// `lumiwen bench` plays it, in microseconds: the whole game frame, the part
// of it inside the world's step, and what the frame costs outside the step
// (every update, routine, tween, system and contact dispatch).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "LevelSolutionForBench.h"
#include "app/GameSession.h"
#include "platform/input/PointerScript.h"
#include "platform/physics/StepClock.h"
#include "platform/store/KeyValueStore.h"

using namespace lw;

namespace {

constexpr double kPlaySeconds = 14;  // after the stroke starts

void BM_LevelPlayOutsideStep(benchmark::State& state) {
  const auto sol = bench::SolutionOrSkip(state);
  if (!sol) return;
  const int level = static_cast<int>(state.range(0));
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
      session.physics.SetStepTiming(true);
      session.engine.Frame();  // builds the level: a one-off, left out
      const double perTick = 1.0 / TicksPerSecond();
      double playSeconds = 0;
      for (long f = 1; f < frames; ++f) {
        const uint64_t stepBefore = session.physics.stepTicks();
        const uint64_t a = Ticks();
        session.engine.Frame();
        const uint64_t b = Ticks();
        playSeconds += static_cast<double>(b - a) * perTick;
        stepSeconds += static_cast<double>(session.physics.stepTicks() - stepBefore) * perTick;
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
