// The headless draw of a level's frames while its reference stroke is drawn
// and the level plays out: what `lumiwen bench` reports as "draw ms", per
// frame, on the levels that draw the most (animated characters in a row).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "LevelSolutionForBench.h"
#include "app/GameSession.h"
#include "platform/input/PointerScript.h"

using namespace lw;

namespace {

// Level N (the argument): each iteration plays one frame, untimed, and
// draws it, timed; after 14 s of play the level starts again, so every
// iteration is a frame of play.
void BM_LevelDraw(benchmark::State& state) {
  const auto sol = bench::SolutionOrSkip(state);
  if (!sol) return;
  const int level = static_cast<int>(state.range(0));
  const bench::ScopedMemoryStore saved;
  // A new session for each play: the level as it starts, the stroke from
  // its second frame on.
  std::unique_ptr<GameSession> session;
  constexpr long kFramesPerPlay = 14 * 60;
  long frame = kFramesPerPlay;
  for (auto _ : state) {
    if (frame == kFramesPerPlay) {
      session.reset();
      session = std::make_unique<GameSession>(1);
      const double dt = session->engine.deltaTime();
      session->input.SetScript(PointerScript::FromStroke(sol->stroke, 2 * dt, dt));
      if (!session->Start(level)) {
        state.SkipWithError("level does not start");
        break;
      }
      frame = 0;
    }
    session->engine.Frame();
    ++frame;
    const auto a = std::chrono::steady_clock::now();
    const bool drawn = session->DrawHeadless();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    if (!drawn) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
  }
}
BENCHMARK(BM_LevelDraw)->ArgName("level")->Arg(64)->Arg(74)->Arg(75)->Arg(42)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
