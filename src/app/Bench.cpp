#include "app/Bench.h"

#include <SDL.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/GameSession.h"
#include "app/LevelVerifier.h"
#include "foundations/SectionSettings.h"
#include "platform/core/Log.h"
#include "platform/core/Screen.h"
#include "platform/data/Template.h"
#include "platform/physics/StepClock.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer2D.h"
#include "platform/store/KeyValueStore.h"

namespace lw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBenchSeconds = 14;  // played after the stroke starts
constexpr int kWindowWidth = 540;
constexpr int kWindowHeight = 960;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The same path with `count` points spaced evenly along it.
std::vector<Vec2> Resample(const std::vector<Vec2>& path, int count) {
  double total = 0;
  for (size_t i = 1; i < path.size(); ++i) total += (path[i] - path[i - 1]).Magnitude();
  if (path.size() < 2 || !(total > 0) || count < 2) return path;
  std::vector<Vec2> out;
  out.reserve(static_cast<size_t>(count));
  size_t seg = 1;
  double before = 0;  // path length up to path[seg - 1]
  for (int k = 0; k < count; ++k) {
    const double at = total * k / (count - 1);
    while (seg + 1 < path.size() && before + (path[seg] - path[seg - 1]).Magnitude() < at) {
      before += (path[seg] - path[seg - 1]).Magnitude();
      ++seg;
    }
    const double len = (path[seg] - path[seg - 1]).Magnitude();
    const float t = len > 0 ? static_cast<float>(std::clamp((at - before) / len, 0.0, 1.0)) : 0.0f;
    out.push_back(path[seg - 1] + (path[seg] - path[seg - 1]) * t);
  }
  return out;
}

bool AnyBodyAwake(Physics2D& physics) {
  for (const b2Body* b = physics.world().GetBodyList(); b; b = b->GetNext()) {
    if (b->GetType() != b2_staticBody && b->IsAwake()) return true;
  }
  return false;
}

// Nearest rank: the smallest value with at least the fraction p of them at or below it.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double rank = std::ceil(p * static_cast<double>(v.size()));
  return v[static_cast<size_t>(std::clamp(rank - 1.0, 0.0, static_cast<double>(v.size() - 1)))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

struct Times {
  // Ticks (platform/physics/StepClock.h) of the frames, and of the steps inside them.
  double frameMoving = 0, stepMoving = 0, frameRest = 0, stepRest = 0;
  double frameBuild = 0, stepBuild = 0;  // the first frame of each run: the level is built in it
  long playFrames = 0;                   // frames of play (the building frames left out)
  std::vector<double> builds;            // seconds, one per run
  std::vector<double> draws;             // seconds, one per frame
  double Ratio() const {
    const double step = stepMoving + stepRest;
    return step > 0 ? (frameMoving + frameRest) / step : 0;
  }
  double RatioWithBuild() const {
    const double step = stepMoving + stepRest + stepBuild;
    return step > 0 ? (frameMoving + frameRest + frameBuild) / step : 0;
  }
  double RatioMoving() const { return stepMoving > 0 ? frameMoving / stepMoving : 0; }
  double RatioRest() const { return stepRest > 0 ? frameRest / stepRest : 0; }
  // Microseconds per frame of play: the whole frame, and its step.
  double FrameMicros() const { return playFrames > 0 ? (frameMoving + frameRest) / playFrames / TicksPerSecond() * 1e6 : 0; }
  double StepMicros() const { return playFrames > 0 ? (stepMoving + stepRest) / playFrames / TicksPerSecond() * 1e6 : 0; }
};

// What one read of the tick counter costs, in ticks: the step timer's two
// reads land in the frame's time but not in the step's, and are taken out
// again. The cheapest of many rounds, so that an interruption does not count.
double TickReadCost() {
  constexpr int kRounds = 200, kReads = 1000;
  double best = 0;
  for (int r = 0; r < kRounds; ++r) {
    uint64_t sink = 0;
    const uint64_t a = Ticks();
    for (int i = 0; i < kReads; ++i) sink += Ticks();
    const uint64_t b = Ticks();
    const double each = static_cast<double>(b - a) / (kReads + 1);
    if (r == 0 || each < best) best = each;
    if (sink == 42) std::printf(" ");  // keeps the reads
  }
  return best;
}

// One headless play of the level, every frame timed; with `draw`, every frame
// is drawn and only the drawing is timed (a draw between frames would leave
// the next frame a cold cache, which is not what the frame figures are about).
bool PlayHeadless(int level, const std::vector<Vec2>& stroke, double start, long frames, bool draw, double readCost,
                  Times& t) {
  KeyValueStore store;
  store.OpenInMemory();
  SetStore(&store);
  bool ok = true;
  {
    GameSession session(1);
    const double dt = session.engine.deltaTime();
    session.input.SetScript(PointerScript::FromStroke(stroke, start, dt));
    session.physics.SetStepTiming(!draw);
    ok = session.Start(level);
    for (long f = 0; ok && f < frames; ++f) {
      if (draw) {
        session.engine.Frame();
        const auto c = Clock::now();
        ok = session.DrawHeadless();
        t.draws.push_back(Seconds(c, Clock::now()));
        continue;
      }
      const uint64_t stepBefore = session.physics.stepTicks();
      const long stepsBefore = session.physics.timedSteps();
      const auto a = f == 0 ? Clock::now() : Clock::time_point{};
      const uint64_t ta = Ticks();
      session.engine.Frame();
      const uint64_t tb = Ticks();
      const double step = static_cast<double>(session.physics.stepTicks() - stepBefore);
      const double frame =
          std::max(step, static_cast<double>(tb - ta) - 2 * readCost * (session.physics.timedSteps() - stepsBefore));
      if (f == 0) {
        // The level is read and instantiated in this frame: a one-off, kept apart.
        t.frameBuild += frame;
        t.stepBuild += step;
        t.builds.push_back(Seconds(a, Clock::now()));  // seconds, for the build column
      } else if (AnyBodyAwake(session.physics)) {
        t.frameMoving += frame;
        t.stepMoving += step;
        ++t.playFrames;
      } else {
        t.frameRest += frame;
        t.stepRest += step;
        ++t.playFrames;
      }
    }
  }
  SetStore(nullptr);
  return ok;
}

// One play in a window, as fast as it goes; the loop turns while the stroke is drawn.
// `calls`: per turn, the draw calls the canvas made (geometry calls, texture
// copies, its own fills); `drawn`: the draw commands behind them.
bool PlayWindowed(int level, const std::vector<Vec2>& stroke, double start, std::vector<double>& turns,
                  std::vector<double>& calls, std::vector<double>& drawn) {
  // The turn's own cost, not the display's refresh.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  auto canvas = Canvas::CreateWindow(kWindowWidth, kWindowHeight, "Lumiwen bench");
  if (!canvas) return false;
  KeyValueStore store;
  store.OpenInMemory();
  SetStore(&store);
  bool ok = true;
  {
    GameSession session(1);
    Screen::Set(canvas->width(), canvas->height());
    const double dt = session.engine.deltaTime();
    session.input.SetScript(PointerScript::FromStroke(stroke, start, dt));
    ok = session.Start(level);
    Renderer2D renderer(*canvas);
    renderer.AddScreenPass(&session.uiPass);
    const long first = std::lround(start / dt);
    const long last = first + static_cast<long>(stroke.size());
    for (long f = 1; ok && f <= last; ++f) {
      const auto a = Clock::now();
      canvas->PollEvents();
      session.engine.Frame();
      renderer.Draw();
      canvas->Present();
      if (f >= first) {
        turns.push_back(Seconds(a, Clock::now()));
        const Canvas::DrawStats d = canvas->lastFrameStats();
        calls.push_back(d.geometryCalls + d.textureCopies + d.spanFills);
        drawn.push_back(d.drawn);
      }
    }
  }
  SetStore(nullptr);
  return ok;
}

}  // namespace

int RunBench(const std::vector<int>& only, int runs) {
  std::vector<int> levels = only;
  if (levels.empty()) {
    for (int n = 1; n <= SectionSettings::TotalLevel(); ++n) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(
              std::filesystem::path(Assets::Root()) / "Levels" / ("Level_" + std::to_string(n) + ".solution.json"), ec))
        levels.push_back(n);
    }
  }
  const char* display = std::getenv("DISPLAY");
  const bool windowed = display && *display;
  std::printf("frame / step: Engine::Frame over b2World::Step (headless, no drawing; \"play\" leaves out the frame "
              "that builds the level); %d-point strokes, %d runs each, drawn in one more\n",
              kBenchStrokePoints, runs);
  const double readCost = TickReadCost();
  std::printf("%-6s %8s %8s %8s %8s %9s %9s %9s   %10s %10s", "level", "play", "moving", "at rest", "+build",
              "frame us", "step us", "build ms", "draw ms", "draw p99");
  if (windowed) std::printf("   %10s %10s %10s %7s %7s", "turn ms", "turn p99", "turn max", "calls", "cmds");
  std::printf("\n");
  std::vector<double> ratios, ratiosMoving, ratiosRest, ratiosBuild, buildMedians, drawMedians, turnP99s;
  int failures = 0;
  for (int n : levels) {
    std::string error;
    auto sol = LevelSolution::Load(n, error);
    if (!sol) {
      std::printf("%-6d %s\n", n, error.c_str());
      ++failures;
      continue;
    }
    const std::vector<Vec2> stroke = Resample(sol->stroke, kBenchStrokePoints);
    // The stroke's own moment on a timing level, the second frame elsewhere.
    const double start = sol->timing ? 0.5 * (sol->timing->from + sol->timing->to) : 2.0 / 60.0;
    const long frames = static_cast<long>((start + kBenchSeconds) * 60.0);
    Times t;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) ok = PlayHeadless(n, stroke, start, frames, false, readCost, t);
    if (ok) ok = PlayHeadless(n, stroke, start, frames, true, readCost, t);
    if (!ok) {
      std::printf("%-6d the level did not play (see the log)\n", n);
      ++failures;
      continue;
    }
    ratios.push_back(t.Ratio());
    if (t.stepMoving > 0) ratiosMoving.push_back(t.RatioMoving());
    if (t.stepRest > 0) ratiosRest.push_back(t.RatioRest());
    ratiosBuild.push_back(t.RatioWithBuild());
    buildMedians.push_back(Median(t.builds) * 1e3);
    drawMedians.push_back(Median(t.draws) * 1e3);
    std::printf("%-6d %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %9.2f   %10.3f %10.3f", n, t.Ratio(), t.RatioMoving(),
                t.RatioRest(), t.RatioWithBuild(), t.FrameMicros(), t.StepMicros(), Median(t.builds) * 1e3,
                Median(t.draws) * 1e3, Percentile(t.draws, 0.99) * 1e3);
    if (windowed) {
      std::vector<double> turns, calls, drawn;
      for (int r = 0; r < runs && ok; ++r) ok = PlayWindowed(n, stroke, start, turns, calls, drawn);
      if (ok) {
        turnP99s.push_back(Percentile(turns, 0.99) * 1e3);
        std::printf("   %10.3f %10.3f %10.3f %7.0f %7.0f", Median(turns) * 1e3, Percentile(turns, 0.99) * 1e3,
                    Percentile(turns, 1.0) * 1e3, Median(calls), Median(drawn));
      } else {
        std::printf("   no window");
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (!ratios.empty()) {
    std::printf("%-6s %8.3f %8.3f %8.3f %8.3f %9s %9s %9.2f   %10.3f %10s", "median", Median(ratios),
                Median(ratiosMoving), Median(ratiosRest), Median(ratiosBuild), "", "", Median(buildMedians),
                Median(drawMedians), "");
    if (windowed && !turnP99s.empty()) std::printf("   %10s %10.3f", "", Median(turnP99s));
    std::printf("\n");
    std::printf("worst  %8.3f (frame / step over the frames of play)\n", *std::max_element(ratios.begin(), ratios.end()));
  }
  if (levels.empty()) {
    std::printf("no levels with a reference solution under %s\n", Assets::Root().c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace lw
