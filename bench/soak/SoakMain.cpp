// `lumiwen_soak --seconds N [--seed S] [--every SECONDS] [--csv FILE]`
//
// Plays the game headless for N wall-clock seconds in one long session, as a
// player who never quits would: every level in turn, each attempt a random
// stroke, a few seconds on the result, then the next level. Every --every
// seconds (default 10) it prints a line of attempts, outcomes, frames, the
// process's resident memory and the live objects and components; at the end a
// summary compares the memory and the object counts after the first minute
// with those at the end. Exits 1 when the run could not play.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/GameSession.h"
#include "foundations/SectionSettings.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"
#include "platform/input/PointerScript.h"
#include "platform/store/KeyValueStore.h"

using namespace lw;

namespace {

struct Sample {
  double wall = 0;
  long attempts = 0, wins = 0, losses = 0, undecided = 0;
  uint64_t frames = 0;
  double rssMb = 0;
  size_t objects = 0, components = 0, templates = 0;
};

double ResidentMb() {
  std::ifstream in("/proc/self/statm");
  long pagesTotal = 0, pagesResident = 0;
  in >> pagesTotal >> pagesResident;
  return static_cast<double>(pagesResident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

size_t CountObjects(const GameObject& o) {
  size_t n = 1;
  for (const auto& c : o.children()) n += CountObjects(*c);
  return n;
}

// A scribble somewhere in the portrait view: a random walk of 6 to 60 points
// that turns a little at each step.
std::vector<Vec2> RandomStroke(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> x(-3.5f, 3.5f), y(-5.5f, 4.5f), turn(-0.7f, 0.7f), step(0.12f, 0.35f),
      heading(0, 6.2832f);
  std::uniform_int_distribution<int> count(6, 60);
  std::vector<Vec2> pts{{x(rng), y(rng)}};
  float a = heading(rng);
  for (int i = count(rng); i > 0; --i) {
    a += turn(rng);
    const float s = step(rng);
    pts.push_back(pts.back() + Vec2{std::cos(a) * s, std::sin(a) * s});
  }
  return pts;
}

void Print(const Sample& s, std::FILE* csv) {
  std::printf("%7.0f s  attempts %6ld (win %5ld, lose %5ld, undecided %5ld)  frames %9llu  RSS %7.1f MB  objects %5zu  "
              "components %5zu  templates %3zu\n",
              s.wall, s.attempts, s.wins, s.losses, s.undecided, static_cast<unsigned long long>(s.frames), s.rssMb,
              s.objects, s.components, s.templates);
  std::fflush(stdout);
  if (csv) {
    std::fprintf(csv, "%.1f,%ld,%ld,%ld,%ld,%llu,%.2f,%zu,%zu,%zu\n", s.wall, s.attempts, s.wins, s.losses, s.undecided,
                 static_cast<unsigned long long>(s.frames), s.rssMb, s.objects, s.components, s.templates);
    std::fflush(csv);
  }
}

bool ParsePositive(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end && *end == '\0' && std::isfinite(out) && out > 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60, every = 10, seed = 1;
  std::string csvPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((a == "--seconds" || a == "--every" || a == "--seed") && hasValue) {
      double v = 0;
      if (!ParsePositive(argv[++i], v)) {
        std::fprintf(stderr, "lumiwen_soak: %s needs a positive number, got \"%s\"\n", a.c_str(), argv[i]);
        return 2;
      }
      (a == "--seconds" ? seconds : a == "--every" ? every : seed) = v;
    } else if (a == "--csv" && hasValue) {
      csvPath = argv[++i];
    } else {
      std::fprintf(stderr, "usage: lumiwen_soak [--seconds N] [--seed S] [--every SECONDS] [--csv FILE]\n");
      return 2;
    }
  }
  std::FILE* csv = nullptr;
  if (!csvPath.empty()) {
    csv = std::fopen(csvPath.c_str(), "w");
    if (!csv) {
      std::fprintf(stderr, "lumiwen_soak: cannot write %s\n", csvPath.c_str());
      return 1;
    }
    std::fprintf(csv, "wall_s,attempts,wins,losses,undecided,frames,rss_mb,objects,components,templates\n");
  }

  if (!std::getenv("LUMIWEN_SOAK_LOG")) Log::SetEchoToStderr(false);
  std::vector<int> levels;
  for (int n = 1; n <= SectionSettings::TotalLevel(); ++n)
    if (Assets::Exists("Levels/Level_" + std::to_string(n))) levels.push_back(n);
  if (levels.empty()) {
    std::fprintf(stderr, "lumiwen_soak: no levels under %s\n", Assets::Root().c_str());
    return 1;
  }

  KeyValueStore store;
  store.OpenInMemory();
  SetStore(&store);
  int rc = 0;
  {
    GameSession session(static_cast<uint64_t>(seed));
    std::mt19937_64 rng(static_cast<uint64_t>(seed));
    if (!session.Start(levels.front())) return 1;
    session.engine.Frame();
    const double dt = session.engine.deltaTime();
    const auto start = std::chrono::steady_clock::now();
    const auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    Sample now;
    std::vector<Sample> samples;
    auto liveObjects = [&] {
      size_t n = 0;
      for (const auto& r : session.engine.roots()) n += CountObjects(*r);
      return n;
    };
    auto sample = [&] {
      now.wall = wall();
      now.frames = session.engine.frameCount();
      now.rssMb = ResidentMb();
      now.objects = liveObjects();
      now.components = session.engine.componentCount();
      now.templates = Assets::CachedCount();
      samples.push_back(now);
      Print(now, csv);
    };
    sample();
    double nextSample = every;
    const double settle = std::min(60.0, seconds / 2);  // after the first minute
    // Live objects one frame after each level's load, the first time after the
    // first minute and the last time: a level that leaves something behind
    // shows a larger count on every later visit.
    struct Visits {
      size_t baseline = 0, last = 0;
      bool seen = false;
    };
    std::map<int, Visits> perLevel;

    for (size_t attempt = 0; wall() < seconds; ++attempt) {
      GameController* gc = GameController::instance;
      if (!gc) {
        std::fprintf(stderr, "lumiwen_soak: the game scene has no controller\n");
        rc = 1;
        break;
      }
      const int level = levels[attempt % levels.size()];
      gc->currentLevelID = level;
      gc->LoadLevel(level);
      session.engine.Frame();
      session.engine.Frame();  // the previous level's objects go at the end of the first
      if (wall() >= settle) {
        Visits& v = perLevel[level];
        v.last = liveObjects();
        if (!v.seen) v.baseline = v.last;
        v.seen = true;
      }
      session.input.SetScript(PointerScript::FromStroke(RandomStroke(rng), session.engine.time() + dt, dt));
      // Up to 14 game seconds to decide, then three on the result.
      int outcome = 0;
      for (int f = 0; f < 14 * 60 && outcome == 0; ++f) {
        session.engine.Frame();
        const Level* lv = gc->currentLevel.get();
        if (lv && (lv->isWin || lv->isLose)) outcome = lv->isWin ? 1 : -1;
      }
      session.engine.RunFrames(3 * 60);
      ++now.attempts;
      if (outcome > 0) ++now.wins;
      if (outcome < 0) ++now.losses;
      if (outcome == 0) ++now.undecided;
      if (wall() >= nextSample) {
        sample();
        nextSample += every;
      }
    }
    sample();

    // The first sample after the first minute (half the run, in a shorter one).
    const Sample* base = &samples.back();
    for (const auto& s : samples) {
      if (s.wall >= settle) {
        base = &s;
        break;
      }
    }
    double peak = 0;
    size_t objMin = SIZE_MAX, objMax = 0;
    for (const auto& s : samples) {
      if (s.wall < base->wall) continue;
      peak = std::max(peak, s.rssMb);
      objMin = std::min(objMin, s.objects);
      objMax = std::max(objMax, s.objects);
    }
    const Sample& last = samples.back();
    std::printf("summary: %.0f s, %ld attempts over %zu levels (%ld won, %ld lost, %ld undecided), %llu frames "
                "(%.0f frames/s)\n",
                last.wall, last.attempts, levels.size(), last.wins, last.losses, last.undecided,
                static_cast<unsigned long long>(last.frames), last.wall > 0 ? last.frames / last.wall : 0.0);
    std::printf("summary: RSS %.1f MB at %.0f s, %.1f MB at the end (%+.1f MB), peak %.1f MB; live objects %zu..%zu "
                "(%zu at %.0f s, %zu at the end)\n",
                base->rssMb, base->wall, last.rssMb, last.rssMb - base->rssMb, peak, objMin, objMax, base->objects,
                base->wall, last.objects);
    std::string grew;
    for (const auto& [level, v] : perLevel) {
      if (v.last == v.baseline) continue;
      grew += ' ';
      grew += std::to_string(level);
      grew += ':';
      grew += std::to_string(v.baseline);
      grew += "->";
      grew += std::to_string(v.last);
    }
    std::printf("summary: live objects after a level's load, first visit after %.0f s vs the last: %s\n",
                settle, grew.empty() ? "the same for every level" : grew.insert(0, "changed for").c_str());
  }
  SetStore(nullptr);
  if (csv) std::fclose(csv);
  return rc;
}
