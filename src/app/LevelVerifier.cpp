/*
 * Judges levels by playing them many times in fresh headless sessions and comparing the outcomes
 * with each level's solution file. RunVerifyLevels picks the levels and VerifyAll shares them
 * among forked processes, whose reports come back as JSON through pipes. For each level
 * VerifyLevel loads the LevelSolution, then replays no stroke, the reference, the strokes that
 * must not win and a set of random ones, turning each result into a Check. Every replay goes
 * through ReplayLevel, which swaps the process-wide store, so replays run one after another within
 * a process. The reports end as a table, a difficulty trend and a return value.
 */
#include "app/LevelVerifier.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/GameSession.h"
#include "foundations/SectionSettings.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "platform/core/Camera.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"
#include "platform/physics/Collider2D.h"
#include "platform/store/KeyValueStore.h"
#include "platform/ui/UILayout.h"

namespace lw {
namespace fs = std::filesystem;

// The switch has no default, so a compiler that checks enum switches can point out an outcome
// added without a name; "?" is for a value outside the list.
const char* ReplayResult::Name(Outcome o) {
  switch (o) {
    case Win: return "win";
    case Lose: return "lose";
    case Undecided: return "undecided";
    case Failed: return "failed";
  }
  return "?";
}

namespace {

// What a player is given: a run must be decided this long after the release,
// and a level that threatens the girl must take her within this long of the load.
constexpr double kDecideWithin = 15.0;
// Moments after the load at which the reference is drawn, when the level is not
// about timing; the stroke moved by a little is drawn at the first, middle and last.
constexpr double kStartTimes[] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
// In world units. The check names in VerifyLevel spell it out as 0.1, so the two have to change
// together.
constexpr float kShift = 0.1f;
// RandomStrokes takes its three kinds in turn, so 30 gives ten of each.
constexpr int kRandomStrokes = 30;
constexpr double kFirstRandomStart = 0.3, kLastRandomStart = 3.0;  // when random strokes start, seconds
constexpr double kMaxRandomWinShare = 0.5;
constexpr int kFirstLevelWithShareLimit = 4;
constexpr double kMinTimingWindow = 0.6;
constexpr double kCueLead = 1.0;  // the cue may come up to this long before the window opens
constexpr int kDrawableLayer = 10;
constexpr int kStartAttempts = 50;  // tries for a random stroke that starts off the interface
// The latest moment a solution file may name, so that frame counts stay sound integers.
constexpr double kMaxStartSeconds = 3600;

// Appends to `out` as it goes, so after a failure the points before the bad one are still there.
// An empty list is accepted: LevelSolution::Load itself asks for two points in the reference,
// while a losing stroke may be empty and is then skipped by VerifyLevel.
bool ReadStroke(const nlohmann::json& j, std::vector<Vec2>& out, std::string& error) {
  if (!j.is_array()) {
    error = "a stroke must be a list of [x, y] points";
    return false;
  }
  for (const auto& p : j) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
      error = "a stroke point must be [x, y], found " + p.dump();
      return false;
    }
    // Checked as double, before the narrowing to float below.
    const FieldRange range = FieldRange::Coordinate();
    if (!range.Contains(p[0].get<double>()) || !range.Contains(p[1].get<double>())) {
      error = "a stroke point must be " + range.Describe() + ", found " + p.dump();
      return false;
    }
    out.push_back({p[0].get<float>(), p[1].get<float>()});
  }
  return true;
}

std::vector<Vec2> Shifted(const std::vector<Vec2>& s, Vec2 d) {
  std::vector<Vec2> out = s;
  for (auto& p : out) p = p + d;
  return out;
}

// A uniform number in [0, 1) from the generator's raw output, so the strokes
// are the same with every standard library.
double Uniform(std::mt19937& rng) { return static_cast<double>(rng() >> 8) / 16777216.0; }
// Takes exactly one number from the generator, so the order of calls decides which value each
// caller gets; adding or moving a call changes every later stroke.
double Uniform(std::mt19937& rng, double lo, double hi) { return lo + (hi - lo) * Uniform(rng); }

// Points along a segment, about `step` apart, the start included.
void AppendSegment(std::vector<Vec2>& out, Vec2 a, Vec2 b, float step) {
  // Rounding up keeps the spacing at or below `step`: a length of 0.9 with step 0.2 gives 5 pieces
  // of 0.18. At least one piece avoids a division by zero when both ends coincide. If `out`
  // already has points, `a` is skipped, since it must be the last point there and would be
  // doubled.
  const float len = Distance(a, b);
  const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
  for (int i = out.empty() ? 0 : 1; i <= n; ++i) out.push_back(a + (b - a) * (static_cast<float>(i) / n));
}

struct Area {
  Vec2 min, max;
};

// Whether a press at this world point would go to the interface (a button of
// the in-game bar) and start no stroke, as the game decides it.
bool OverInterface(Vec2 world) {
  // Reads the live camera and interface, so it means something only while a session is running;
  // that is why VerifyLevel draws its random strokes inside the watch callback. Without a camera
  // the world point is used unchanged.
  Camera* cam = Camera::main();
  return HitTestUIFromBottom(cam ? cam->WorldToScreenPoint(world) : world).overUI;
}

// Every drawable area of the loaded level, as world boxes, in tree order.
std::vector<Area> DrawableAreas(const Level& level) {
  std::vector<Area> areas;
  for (auto* box : level.gameObject()->GetComponentsInChildren<BoxCollider2D>(true)) {
    const GameObject* g = box->gameObject();
    if (g->layer != kDrawableLayer) continue;
    // The collider's offset and size are local, so both are scaled. The absolute value keeps min
    // below max on a mirrored object: size 4 at scale -0.5 gives a half width of 1, not -1.
    const Vec2 s = g->lossyScale();
    const Vec2 c = g->position().xy() + Vec2{box->offset.x * s.x, box->offset.y * s.y};
    const Vec2 h{std::fabs(box->size.x * s.x) / 2, std::fabs(box->size.y * s.y) / 2};
    areas.push_back({c - h, c + h});
  }
  return areas;
}

// The state a player sees of a cue object: shown or not, where, and how many
// of its components are switched on (a beam's renderer going dark).
struct CueState {
  bool shown = false;
  Vec2 at;
  float angle = 0;
  int enabled = 0;
  bool operator!=(const CueState& o) const {
    // The tolerances, 0.001 world units and 0.1 in angle, keep tiny movements from counting as a
    // change.
    return shown != o.shown || Distance(at, o.at) > 1e-3f || std::fabs(angle - o.angle) > 0.1f || enabled != o.enabled;
  }
  static CueState Of(const GameObject& g) {
    CueState s{g.activeInHierarchy(), g.position().xy(), g.rotation(), 0};
    for (auto& c : g.components()) s.enabled += c->enabled() ? 1 : 0;
    return s;
  }
};

// One line of the verdict. `detail` is filled for passing checks too, but RunVerifyLevels prints
// it only for failing ones.
struct Check {
  std::string name;
  bool ok = true;
  std::string detail;
};

// What is known about one level. It may cross a pipe from a worker process, so a new field has to
// be added to both ToJson and FromJson, or it comes back with its default value.
struct LevelReport {
  int level = 0;
  std::vector<Check> checks;
  int randomWins = 0, randomCount = 0;
  double slowest = 0;  // seconds from the release (from the load without a stroke) to the decision
  int replays = 0;

  bool ok() const {
    return std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.ok; });
  }
  nlohmann::json ToJson() const {
    nlohmann::json j;
    j["level"] = level;
    j["randomWins"] = randomWins;
    j["randomCount"] = randomCount;
    j["slowest"] = slowest;
    j["replays"] = replays;
    // Each check travels as a list [name, ok, detail], which FromJson reads by position. With no
    // checks the key is never created, hence the contains() test there.
    for (auto& c : checks) j["checks"].push_back({c.name, c.ok, c.detail});
    return j;
  }
  static LevelReport FromJson(const nlohmann::json& j) {
    LevelReport r;
    r.level = j.at("level").get<int>();
    r.randomWins = j.at("randomWins").get<int>();
    r.randomCount = j.at("randomCount").get<int>();
    r.slowest = j.at("slowest").get<double>();
    r.replays = j.at("replays").get<int>();
    if (j.contains("checks")) {
      for (auto& c : j["checks"]) r.checks.push_back({c[0].get<std::string>(), c[1].get<bool>(), c[2].get<std::string>()});
    }
    return r;
  }
};

// `f` must consume exactly one double. Text beyond 63 characters is cut off.
std::string Fmt(const char* f, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// Gives for example "win at 4.20 s (released at 1.30 s)". The moment of decision is left out for
// other outcomes, because ReplayLevel sets decidedAt only on a win or a loss.
std::string Describe(const ReplayResult& r) {
  std::string s = ReplayResult::Name(r.outcome);
  if (r.outcome == ReplayResult::Win || r.outcome == ReplayResult::Lose) s += " at " + Fmt("%.2f s", r.decidedAt);
  if (r.releasedAt >= 0) s += " (released at " + Fmt("%.2f s", r.releasedAt) + ")";
  return s;
}

// How long after the release (after the load without one) the run was decided.
double DecisionDelay(const ReplayResult& r) { return r.decidedAt - std::max(0.0, r.releasedAt); }

// Released at 2.0 s, a loss at 16.9 s took 14.9 s and is in time; one at 17.1 s took 15.1 s and is
// not. The test is needed even after a limited replay, since ReplayLevel runs a frame or so past
// its limit.
bool DecidedInTime(const ReplayResult& r) {
  return (r.outcome == ReplayResult::Win || r.outcome == ReplayResult::Lose) && DecisionDelay(r) <= kDecideWithin + 1e-6;
}

// Runs all the checks of one level. It stops early, with a failing check as the last one, when the
// solution cannot be read, the level does not load or it has nowhere to draw; the later steps rely
// on all three. In those cases randomCount stays 0.
LevelReport VerifyLevel(int n) {
  LevelReport rep;
  rep.level = n;
  std::string error;
  auto sol = LevelSolution::Load(n, error);
  if (!sol) {
    rep.checks.push_back({"solution", false, error});
    return rep;
  }
  // Each replay has to pass through here to be counted. Undecided and failed runs have no decision
  // time and leave `slowest` as it is.
  auto note = [&rep](const ReplayResult& r) {
    ++rep.replays;
    if (r.outcome == ReplayResult::Win || r.outcome == ReplayResult::Lose) rep.slowest = std::max(rep.slowest, DecisionDelay(r));
  };

  // No stroke at all; it also finds the drawable areas, draws the random
  // strokes where a player can start one once the level is on screen, and
  // watches the cue.
  std::vector<Area> areas;
  std::vector<std::vector<Vec2>> strokes;
  // One sample per frame of the run without a stroke, each with its time, compared pairwise
  // further down.
  std::vector<std::pair<double, CueState>> cue;
  bool cueFound = false;
  const ReplayResult none = ReplayLevel(n, {}, 0, kDecideWithin, [&](Level& lv, double now) {
    if (areas.empty()) areas = DrawableAreas(lv);
    // Drawn once, on the first frame at or after 0.3 s. A run that ends sooner leaves `strokes`
    // empty, which the random part handles later.
    if (strokes.empty() && !areas.empty() && now >= kFirstRandomStart) {
      strokes = RandomStrokes(n, areas.front().min, areas.front().max, kRandomStrokes,
                              [](Vec2 p) { return !OverInterface(p); });
    }
    // Only the cue sampling depends on timing; the areas and strokes above are needed for every
    // level, so this return has to stay below them.
    if (!sol->timing) return;
    if (GameObject* g = lv.gameObject()->FindChild(sol->timing->cue)) {
      cueFound = true;
      cue.push_back({now, CueState::Of(*g)});
    }
  });
  note(none);
  if (none.outcome == ReplayResult::Failed) {
    rep.checks.push_back({"loads", false, "the level does not load"});
    return rep;
  }
  // A win fails in any case. A threatened girl needs a loss, so an undecided run fails there; on
  // other levels both a loss and an undecided run pass.
  if (none.outcome == ReplayResult::Win) {
    rep.checks.push_back({"no stroke", false, "wins: " + Describe(none)});
  } else if (sol->threatens && none.outcome != ReplayResult::Lose) {
    rep.checks.push_back({"no stroke", false, "the girl is threatened but doing nothing ends " + Describe(none) +
                                                  "; it must lose within " + Fmt("%.0f s", kDecideWithin)});
  } else {
    rep.checks.push_back({"no stroke", true, Describe(none)});
  }
  if (areas.empty()) {
    rep.checks.push_back({"drawable area", false, "no BoxCollider2D on the Drawable layer"});
    return rep;
  }

  // The reference: at several moments after the load, and off its place by a little.
  std::vector<double> starts(std::begin(kStartTimes), std::end(kStartTimes));
  if (sol->timing) {
    const auto& t = *sol->timing;
    starts.clear();
    // Five moments spread evenly over the window, both ends included: 2 to 4 s gives 2, 2.5, 3,
    // 3.5 and 4.
    for (int i = 0; i <= 4; ++i) starts.push_back(t.from + (t.to - t.from) * i / 4);
    // The small allowance keeps a window of exactly 0.6 s from failing through rounding.
    const bool wide = t.to - t.from >= kMinTimingWindow - 1e-9;
    rep.checks.push_back({"timing window", wide,
                          Fmt("%.2f", t.from) + " .. " + Fmt("%.2f s", t.to) +
                              (wide ? "" : ": narrower than " + Fmt("%.1f s", kMinTimingWindow))});
    bool shown = false;
    // Compares each frame with the one before, so it starts at 1. For a window opening at 3.0 s a
    // change counts from 2.0 to 3.05 s; the last 0.05 s allows for about three frames of delay.
    for (size_t i = 1; i < cue.size(); ++i) {
      if (cue[i].first >= t.from - kCueLead - 1e-6 && cue[i].first <= t.from + 0.05 && cue[i].second != cue[i - 1].second) shown = true;
    }
    rep.checks.push_back({"timing cue", cueFound && shown,
                          !cueFound ? "\"" + t.cue + "\" names no object of the level"
                                    : shown ? "\"" + t.cue + "\" changes as the window opens"
                                            : "\"" + t.cue + "\" does not change in the " + Fmt("%.1f s", kCueLead) +
                                                  " before the window opens"});
  }
  // The first entry is the unmoved reference; the loop below plays that one at every start.
  const Vec2 shifts[] = {{0, 0}, {kShift, 0}, {-kShift, 0}, {0, kShift}, {0, -kShift}};
  for (size_t k = 0; k < starts.size(); ++k) {
    const double start = starts[k];
    // With the six standard starts the shifts are played at indexes 0, 3 and 5 (0.5, 2.0 and 3.0
    // s), which makes 3 x 5 + 3 = 18 replays. The five starts of a timing level make 17.
    const bool shiftedToo = k == 0 || k == starts.size() / 2 || k + 1 == starts.size();
    for (Vec2 d : shifts) {
      if (!shiftedToo && (d.x != 0 || d.y != 0)) continue;
      const ReplayResult r = ReplayLevel(n, Shifted(sol->stroke, d), start, kDecideWithin);
      note(r);
      const bool ok = r.outcome == ReplayResult::Win && DecidedInTime(r);
      std::string name = "reference from " + Fmt("%.2f s", start);
      if (d.x != 0) name += d.x > 0 ? " +0.1 x" : " -0.1 x";
      if (d.y != 0) name += d.y > 0 ? " +0.1 y" : " -0.1 y";
      rep.checks.push_back({name, ok, Describe(r)});
    }
  }

  // The strokes that must not win, drawn at the first moment the reference is.
  for (auto& bad : sol->mustNotWin) {
    if (bad.stroke.empty()) continue;  // no stroke is checked above
    // A negative start stands for "not given" and becomes the reference's first moment: 0.5 s, or
    // the opening of the timing window.
    const ReplayResult r = ReplayLevel(n, bad.stroke, bad.start >= 0 ? bad.start : starts.front(), kDecideWithin);
    note(r);
    // Not winning is not enough: a run still undecided at the limit fails as well.
    const bool ok = r.outcome != ReplayResult::Win && DecidedInTime(r);
    rep.checks.push_back({"must not win: " + bad.name, ok, Describe(r)});
  }

  // Random strokes, started at random moments a player might choose.
  std::mt19937 rng(static_cast<uint32_t>(0x9e3779b9u ^ (static_cast<uint32_t>(n) * 2654435761u)));
  // Reached when the run without a stroke was decided before 0.3 s. No interface is alive at this
  // point, so the strokes are drawn without the test of their starting point. areas.front() exists
  // because an empty list returned above.
  if (strokes.empty()) strokes = RandomStrokes(n, areas.front().min, areas.front().max, kRandomStrokes);
  int undecided = 0;
  std::string firstUndecided;
  for (size_t i = 0; i < strokes.size(); ++i) {
    const double start = Uniform(rng, kFirstRandomStart, kLastRandomStart);
    const ReplayResult r = ReplayLevel(n, strokes[i], start, kDecideWithin);
    note(r);
    ++rep.randomCount;
    if (r.outcome == ReplayResult::Win) ++rep.randomWins;
    // Being set is enough; the value is not looked at.
    if (std::getenv("LUMIWEN_VERIFY_RANDOM")) {  // for level authors: every random stroke and its outcome
      std::string pts;
      for (Vec2 p : strokes[i]) pts += Fmt("%.2f,", p.x) + Fmt("%.2f ", p.y);
      std::fprintf(stderr, "level %d random %zu from %.2f s: %s | %s\n", n, i, start, Describe(r).c_str(), pts.c_str());
    }
    // Only the first late stroke is described in full. Its number is the index that the printout
    // above uses, so the two can be matched.
    if (!DecidedInTime(r)) {
      if (undecided++ == 0) firstUndecided = "random stroke " + std::to_string(i) + ": " + Describe(r);
    }
  }
  rep.checks.push_back({"random strokes decided", undecided == 0,
                        undecided == 0 ? "all decided within " + Fmt("%.0f s", kDecideWithin) + " of the release"
                                       : std::to_string(undecided) + " not decided in time, first " + firstUndecided});
  if (n >= kFirstLevelWithShareLimit) {
    // With 30 strokes, 15 wins are a share of 0.5 and pass; 16 fail.
    const double share = rep.randomCount ? static_cast<double>(rep.randomWins) / rep.randomCount : 0;
    rep.checks.push_back({"random win share", share <= kMaxRandomWinShare + 1e-9,
                          std::to_string(rep.randomWins) + " of " + std::to_string(rep.randomCount) + " win"});
  }
  return rep;
}

// Runs the levels in `jobs` processes, each on its own share, and gathers
// their reports in level order.
std::vector<LevelReport> VerifyAll(const std::vector<int>& levels, int jobs) {
  std::vector<LevelReport> out;
  // Also the plain path for a single level, where a fork would gain nothing.
  if (jobs <= 1 || levels.size() < 2) {
    for (int n : levels) out.push_back(VerifyLevel(n));
    return out;
  }
  // No more workers than levels, so each one started has at least one level.
  jobs = std::min<int>(jobs, static_cast<int>(levels.size()));
  // The parent's side of a worker: its process and the reading end of its pipe.
  struct Child {
    pid_t pid;
    int fd;
  };
  std::vector<Child> children;
  // A forked child gets a copy of any unwritten output and could print it a second time.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int k = 0; k < jobs; ++k) {
    int fds[2];
    // Without a pipe or a process no more workers are started; the shares left over are verified
    // by the parent at the end.
    if (pipe(fds) != 0) break;
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      break;
    }
    if (pid == 0) {
      close(fds[0]);
      nlohmann::json all = nlohmann::json::array();
      // Every jobs-th level, starting at k: with 7 levels and 3 jobs, worker 0 takes indexes 0, 3
      // and 6, worker 1 takes 1 and 4, worker 2 takes 2 and 5. Neighbouring levels thus go to
      // different workers.
      for (size_t i = k; i < levels.size(); i += jobs) all.push_back(VerifyLevel(levels[i]).ToJson());
      const std::string text = all.dump();
      size_t done = 0;
      // A pipe may accept only part of the text at a time, so the rest is sent in further writes.
      while (done < text.size()) {
        const ssize_t w = write(fds[1], text.data() + done, text.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      close(fds[1]);
      // _exit skips the exit handlers and static destructors, which belong to the parent's copy of
      // the program.
      _exit(done == text.size() ? 0 : 1);
    }
    // The parent has to drop its writing end: while any copy is open, the read loop below never
    // sees the end of the data.
    close(fds[1]);
    children.push_back({pid, fds[0]});
  }
  std::vector<bool> covered(levels.size(), false);
  // Each pipe is read to its end before the wait. The other way round, a worker with a report
  // larger than the pipe's buffer would block in write while the parent waited for it to exit.
  // Workers later in the list may pause on a full pipe until their turn.
  for (size_t k = 0; k < children.size(); ++k) {
    std::string text;
    char buf[65536];
    ssize_t r;
    while ((r = read(children[k].fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
    close(children[k].fd);
    int status = 0;
    waitpid(children[k].pid, &status, 0);
    try {
      // Text cut short is not valid JSON, so parse throws before anything is added and the share
      // stays uncovered.
      for (auto& j : nlohmann::json::parse(text)) out.push_back(LevelReport::FromJson(j));
      // The stride must be the `jobs` the children used, not the number of children that were
      // started.
      for (size_t i = k; i < levels.size(); i += static_cast<size_t>(jobs)) covered[i] = true;
    } catch (const std::exception& e) {
      Log::Error("verify-levels: worker " + std::to_string(k) + " sent no report: " + e.what());
    }
  }
  // Whatever no worker covered (a fork that failed, a worker that died) runs here.
  for (size_t i = 0; i < levels.size(); ++i) {
    if (!covered[i]) out.push_back(VerifyLevel(levels[i]));
  }
  // Reports arrive worker by worker (indexes 0, 3, 6, 1, 4, 2, 5 in the example above).
  std::sort(out.begin(), out.end(), [](const LevelReport& a, const LevelReport& b) { return a.level < b.level; });
  return out;
}

}  // namespace

// Reads and checks one solution file. On failure the result is empty and `error` starts with the
// file's path; nothing is printed here.
std::optional<LevelSolution> LevelSolution::Load(int level, std::string& error) {
  // Found like the level itself (a test's folder first, then the game's data).
  const fs::path path = Assets::FilePathOf("Levels/Level_" + std::to_string(level) + ".solution");
  std::ifstream in(path);
  if (!in) {
    error = path.string() + ": no reference solution";
    return std::nullopt;
  }
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    error = path.string() + ": invalid JSON: " + e.what();
    return std::nullopt;
  }
  LevelSolution s;
  std::string why;
  // The tests run left to right, so j["stroke"] is read only once it is known to exist. A list
  // with a single good point leaves `why` empty and gets the general message.
  if (!j.is_object() || !j.contains("stroke") || !ReadStroke(j["stroke"], s.stroke, why) || s.stroke.size() < 2) {
    error = path.string() + ": " + (why.empty() ? "\"stroke\" needs at least two points" : why);
    return std::nullopt;
  }
  if (j.contains("threatens")) {
    // Types are tested before each get: the try block above covers only the parsing, so a wrong
    // type would throw out of this function.
    if (!j["threatens"].is_boolean()) {
      error = path.string() + ": \"threatens\" must be true or false";
      return std::nullopt;
    }
    s.threatens = j["threatens"].get<bool>();
  }
  if (j.contains("timing")) {
    const auto& t = j["timing"];
    if (!t.is_object() || !t.contains("from") || !t.contains("to") || !t["from"].is_number() || !t["to"].is_number() ||
        !t.contains("cue") || !t["cue"].is_string()) {
      error = path.string() + ": \"timing\" needs \"from\" and \"to\" (seconds) and \"cue\" (an object path)";
      return std::nullopt;
    }
    Timing tm{t["from"].get<double>(), t["to"].get<double>(), t["cue"].get<std::string>()};
    // A window with from equal to to is accepted here; VerifyLevel then reports it as too narrow.
    if (tm.from < 0 || tm.to < tm.from || tm.to > kMaxStartSeconds) {
      error = path.string() + ": \"timing\" needs 0 <= from <= to <= 3600";
      return std::nullopt;
    }
    s.timing = tm;
  }
  // An entry with an empty stroke, present even if the file lists none; VerifyLevel passes over it
  // because it plays that case first.
  s.mustNotWin.push_back({"no stroke", {}});
  if (j.contains("mustNotWin")) {
    if (!j["mustNotWin"].is_array()) {
      error = path.string() + ": \"mustNotWin\" must be a list";
      return std::nullopt;
    }
    for (const auto& m : j["mustNotWin"]) {
      Losing l;
      if (!m.is_object() || (m.contains("name") && !m["name"].is_string())) {
        error = path.string() + ": mustNotWin: each entry must be {\"name\": text, \"stroke\": [...]}, found " + m.dump();
        return std::nullopt;
      }
      // value() throws if the name exists with another type, which the test above rules out.
      l.name = m.value("name", "unnamed");
      if (!m.contains("stroke") || !ReadStroke(m["stroke"], l.stroke, why)) {
        error = path.string() + ": mustNotWin \"" + l.name + "\": " + why;
        return std::nullopt;
      }
      if (m.contains("start")) {
        if (!m["start"].is_number() || m["start"].get<double>() < 0 || m["start"].get<double>() > kMaxStartSeconds) {
          error = path.string() + ": mustNotWin \"" + l.name + "\": \"start\" must be a number of seconds from 0 to 3600";
          return std::nullopt;
        }
        l.start = m["start"].get<double>();
      }
      s.mustNotWin.push_back(std::move(l));
    }
  }
  return s;
}

// Plays one level from a fresh state until it is won, lost or out of time. The limit counts from
// the release of the stroke, or from `start` if there is none. A run that uses up its frames keeps
// the outcome that `result` began with.
ReplayResult ReplayLevel(int level, const std::vector<Vec2>& stroke, double start, double limit,
                         const std::function<void(Level&, double now)>& watch) {
  // Declared outside the block below, so it outlives the session that uses it.
  KeyValueStore store;  // a fresh, in-memory progress for every replay
  SetStore(&store);
  ReplayResult result;
  {
    // The fixed seed gives each replay the same randomness, so outcomes differ only by level,
    // stroke and start.
    GameSession session(1);
    const double dt = session.engine.deltaTime();
    double end = start + limit;
    if (!stroke.empty()) {
      // Never pressed before the second frame, because the scene loads its level on the first one.
      // A start of 0 becomes about 0.033 s.
      PointerScript script = PointerScript::FromStroke(stroke, std::max(start, 2 * dt), dt);
      result.releasedAt = script.endTime();
      end = result.releasedAt + limit;
      session.input.SetScript(std::move(script));
    }
    if (!session.Start(level)) {
      result.outcome = ReplayResult::Failed;
    } else {
      // Rounded up, with one frame to spare: 15 s at 60 frames a second is about 901 frames.
      const long frames = static_cast<long>(std::ceil(end / dt)) + 1;
      for (long f = 0; f < frames; ++f) {
        session.engine.Frame();
        GameController* gc = GameController::instance;
        Level* lv = gc ? gc->currentLevel.get() : nullptr;
        // Tested after each frame, the first included, so a level that is not there by the end of
        // that frame counts as failed.
        if (!lv) {
          result.outcome = ReplayResult::Failed;
          break;
        }
        // Called before the outcome is looked at, so the watcher also sees the deciding frame.
        if (watch) watch(*lv, session.engine.time());
        if (lv->isWin || lv->isLose) {
          // If both flags are set in the same frame, the win counts.
          result.outcome = lv->isWin ? ReplayResult::Win : ReplayResult::Lose;
          result.decidedAt = session.engine.time();
          break;
        }
      }
    }
  }
  // The session is gone by now and the store is about to go; its address must not stay installed.
  SetStore(nullptr);
  return result;
}

// Makes `count` strokes inside the box lo..hi, the same ones for the same arguments. Each rejected
// try uses up numbers from the generator, so a different answer from `canStart` changes the
// strokes after it too.
std::vector<std::vector<Vec2>> RandomStrokes(int level, Vec2 lo, Vec2 hi, int count,
                                             const std::function<bool(Vec2 world)>& canStart) {
  std::mt19937 rng(static_cast<uint32_t>(level) * 7919u + 17u);
  const float inset = 0.1f;
  // Each side moves in by 0.1, so the box has to be at least 0.2 wide and high: std::clamp
  // requires its lower bound not to exceed the upper one.
  lo = lo + Vec2{inset, inset};
  hi = hi - Vec2{inset, inset};
  auto clampIn = [&](Vec2 p) { return Vec2{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)}; };
  auto anyPoint = [&] {
    // Braces evaluate left to right, so x is drawn before y with every compiler. With parentheses
    // the order would be open and the strokes could differ.
    return Vec2{static_cast<float>(Uniform(rng, lo.x, hi.x)), static_cast<float>(Uniform(rng, lo.y, hi.y))};
  };
  const float step = 0.2f;
  // One stroke of the given kind.
  auto make = [&](int kind) {
    std::vector<Vec2> s;
    switch (kind) {
      case 0: {  // a bar, mostly flat
        const Vec2 c = anyPoint();
        const float len = static_cast<float>(Uniform(rng, 1.0, 5.0));
        const float a = static_cast<float>(Uniform(rng, -0.5, 0.5));
        // Half of the bar, from its middle to one end. The angle is in radians, at most about 29
        // degrees either way. Clamping the ends can shorten or tilt the bar.
        const Vec2 h{std::cos(a) * len / 2, std::sin(a) * len / 2};
        AppendSegment(s, clampIn(c - h), clampIn(c + h), step);
        break;
      }
      case 1: {  // a lid: an upside-down U
        const Vec2 top = anyPoint();
        const float w = static_cast<float>(Uniform(rng, 1.2, 4.5));
        const float h = static_cast<float>(Uniform(rng, 0.6, 2.5));
        // `top` is the middle of the upper edge. The corners run lower left, upper left, upper
        // right, lower right, so each segment starts where the last one ended, as AppendSegment
        // needs.
        const Vec2 a = clampIn({top.x - w / 2, top.y - h}), b = clampIn({top.x - w / 2, top.y});
        const Vec2 c = clampIn({top.x + w / 2, top.y}), d = clampIn({top.x + w / 2, top.y - h});
        AppendSegment(s, a, b, step);
        AppendSegment(s, b, c, step);
        AppendSegment(s, c, d, step);
        break;
      }
      default: {  // a scribble: a wandering path
        Vec2 p = anyPoint();
        float dir = static_cast<float>(Uniform(rng, 0, 6.2831853));
        const int n = 10 + static_cast<int>(Uniform(rng) * 30);
        s.push_back(p);
        // Between 10 and 39 steps, each turning by up to 1.2 radians. A step that clamping cuts
        // below 0.05 adds no point and reverses the direction, so the path does not pile up points
        // at the edge.
        for (int k = 0; k < n; ++k) {
          dir += static_cast<float>(Uniform(rng, -1.2, 1.2));
          Vec2 q = clampIn(p + Vec2{std::cos(dir), std::sin(dir)} * step);
          if (Distance(q, p) < 0.05f) dir += 3.14159265f;  // turned back by the area's edge
          else s.push_back(q);
          p = q;
        }
        break;
      }
    }
    // Only a scribble whose steps were all blocked can get here with one point. It becomes a line
    // half a unit long from the middle of the box, so callers can rely on two points and on
    // s.front().
    if (s.size() < 2) s = {lo + (hi - lo) * 0.5f, lo + (hi - lo) * 0.5f + Vec2{0.5f, 0}};
    return s;
  };
  std::vector<std::vector<Vec2>> out;
  for (int i = 0; i < count; ++i) {
    // The kind stays the same on every retry, which keeps the mix of kinds even. This is the first
    // of at most 50 tries.
    std::vector<Vec2> s = make(i % 3);
    // An area mostly under the interface keeps its last try: it then shows as undecided.
    for (int attempt = 1; canStart && !canStart(s.front()) && attempt < kStartAttempts; ++attempt) s = make(i % 3);
    out.push_back(std::move(s));
  }
  return out;
}

// Groups the random wins into bands of levels and fits a straight line through the win percentages
// by least squares. The three lists run in parallel; if their lengths differ, the extra entries
// are ignored.
DifficultyTrend DifficultyTrend::Of(const std::vector<int>& levels, const std::vector<int>& wins,
                                    const std::vector<int>& runs) {
  DifficultyTrend t;
  const int edges[][2] = {{1, 5}, {6, 12}, {13, 30}, {31, 50}, {51, 70}, {71, 80}};
  for (const auto& e : edges) t.bands.push_back({e[0], e[1]});
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  const size_t count = std::min({levels.size(), wins.size(), runs.size()});
  for (size_t i = 0; i < count; ++i) {
    // Levels that stopped before their random strokes have no share, and dividing by their zero
    // runs is avoided.
    if (runs[i] <= 0) continue;
    for (auto& b : t.bands) {
      // Both ends of a band belong to it. A level outside all bands, such as 81, still counts for
      // the slope.
      if (levels[i] < b.first || levels[i] > b.last) continue;
      ++b.levels;
      b.wins += wins[i];
      b.runs += runs[i];
    }
    const double x = levels[i], y = 100.0 * wins[i] / runs[i];
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  // Levels 10 and 20 with 40% and 30% give n = 2, sx = 30, sy = 70, sxx = 500 and sxy = 1000. Then
  // den = 1000 - 900 = 100 and the slope is 10 x (2000 - 2100) / 100 = -10 points per 10 levels.
  // With a single distinct level den is 0 and the slope keeps its initial value.
  const double den = n * sxx - sx * sx;
  if (n >= 2 && den > 0) t.slopePer10 = 10.0 * (n * sxy - sx * sy) / den;
  return t;
}

// Verifies the given levels, or every one that has a file when the list is empty, and prints the
// table. Returns 0 if all levels pass, and 1 if any fails or there is none to verify.
int RunVerifyLevels(const std::vector<int>& only, int jobs) {
  std::vector<int> levels = only;
  if (levels.empty()) {
    for (int n = 1; n <= SectionSettings::TotalLevel(); ++n) {
      if (Assets::Exists("Levels/Level_" + std::to_string(n))) levels.push_back(n);
    }
  }
  if (levels.empty()) {
    std::printf("no levels found under %s\n", Assets::Root().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<LevelReport> reports = VerifyAll(levels, jobs);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int failures = 0, replays = 0;
  std::printf("%-6s %-8s %-14s %-10s %s\n", "level", "checks", "random wins", "slowest", "verdict");
  for (const auto& r : reports) {
    const int passed = static_cast<int>(std::count_if(r.checks.begin(), r.checks.end(), [](const Check& c) { return c.ok; }));
    const std::string checks = std::to_string(passed) + "/" + std::to_string(r.checks.size());
    // A level that stopped early has no random strokes and shows "-" instead of dividing by zero.
    const std::string share = r.randomCount ? std::to_string(r.randomWins) + "/" + std::to_string(r.randomCount) + " " +
                                                  Fmt("%.0f%%", 100.0 * r.randomWins / r.randomCount)
                                            : "-";
    std::printf("%-6d %-8s %-14s %-10s %s\n", r.level, checks.c_str(), share.c_str(), Fmt("%.2f s", r.slowest).c_str(),
                r.ok() ? "ok" : "FAIL");
    for (const auto& c : r.checks) {
      if (!c.ok) std::printf("       FAIL %s: %s\n", c.name.c_str(), c.detail.c_str());
    }
    failures += r.ok() ? 0 : 1;
    replays += r.replays;
  }
  std::vector<int> numbers, wins, runs;
  for (const auto& r : reports) {
    numbers.push_back(r.level);
    wins.push_back(r.randomWins);
    runs.push_back(r.randomCount);
  }
  const DifficultyTrend trend = DifficultyTrend::Of(numbers, wins, runs);
  std::printf("random wins through the game:");
  for (const auto& b : trend.bands) {
    // Bands without a verified level are left out, so a run over a few levels prints only theirs.
    if (b.levels) std::printf("  %d-%d %.0f%%", b.first, b.last, 100.0 * b.share());
  }
  std::printf("  (slope %+.1f points per 10 levels)\n", trend.slopePer10);
  std::printf("%zu level(s), %d replay(s) in %.2f s on %d process(es) (%.0f replays/s); %d level(s) failing\n",
              levels.size(), replays, secs, std::max(1, jobs), secs > 0 ? replays / secs : 0.0, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace lw
