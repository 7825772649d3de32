// Replaying built levels headless, as verify-levels does for every check: a
// reference stroke until the level is decided, and no stroke for 15 s.
#include <benchmark/benchmark.h>

#include "app/LevelVerifier.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"

using namespace lw;

namespace {

void Prepare() {
  Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
  Log::SetEchoToStderr(false);
}

// One replay of a level's reference stroke drawn 1 s after the load.
void BM_ReplayReference(benchmark::State& state) {
  Prepare();
  const int level = static_cast<int>(state.range(0));
  std::string error;
  auto sol = LevelSolution::Load(level, error);
  if (!sol) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    ReplayResult r = ReplayLevel(level, sol->stroke, 1.0, 15);
    benchmark::DoNotOptimize(r.decidedAt);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplayReference)->Arg(5)->Arg(15)->Arg(51)->Arg(61)->Unit(benchmark::kMillisecond);

// The longest kind of replay: nothing is drawn and nothing decides for 15 s.
void BM_ReplayNoStroke(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    ReplayResult r = ReplayLevel(static_cast<int>(state.range(0)), {}, 0, 15);
    benchmark::DoNotOptimize(r.outcome);
  }
}
BENCHMARK(BM_ReplayNoStroke)->Arg(1)->Arg(70)->Unit(benchmark::kMillisecond);

}  // namespace
