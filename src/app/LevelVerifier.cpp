#include "app/LevelVerifier.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/GameSession.h"
#include "foundations/SectionSettings.h"
#include "gameplay/GameController.h"
#include "gameplay/Level.h"
#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"

namespace lw {
namespace fs = std::filesystem;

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
    const FieldRange range = FieldRange::Coordinate();
    if (!range.Contains(p[0].get<double>()) || !range.Contains(p[1].get<double>())) {
      error = "a stroke point must be " + range.Describe() + ", found " + p.dump();
      return false;
    }
    out.push_back({p[0].get<float>(), p[1].get<float>()});
  }
  return true;
}

}  // namespace

std::optional<LevelSolution> LevelSolution::Load(int level, std::string& error) {
  const fs::path path = fs::path(Assets::Root()) / "Levels" / ("Level_" + std::to_string(level) + ".solution.json");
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
  if (!j.is_object() || !j.contains("stroke") || !ReadStroke(j["stroke"], s.stroke, why) || s.stroke.size() < 2) {
    error = path.string() + ": " + (why.empty() ? "\"stroke\" needs at least two points" : why);
    return std::nullopt;
  }
  if (j.contains("seconds")) {
    // Bounded, so that the frame count stays a sound integer.
    if (!j["seconds"].is_number() || !(j["seconds"].get<double>() > 0 && j["seconds"].get<double>() <= 3600)) {
      error = path.string() + ": \"seconds\" must be a number above 0 and at most 3600, found " + j["seconds"].dump();
      return std::nullopt;
    }
    s.seconds = j["seconds"].get<double>();
  }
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
      l.name = m.value("name", "unnamed");
      if (!m.contains("stroke") || !ReadStroke(m["stroke"], l.stroke, why)) {
        error = path.string() + ": mustNotWin \"" + l.name + "\": " + why;
        return std::nullopt;
      }
      s.mustNotWin.push_back(std::move(l));
    }
  }
  return s;
}

ReplayResult ReplayLevel(int level, const std::vector<Vec2>& stroke, double seconds, uint64_t seed) {
  KeyValueStore store;  // a fresh, in-memory progress for every replay
  SetStore(&store);
  ReplayResult result;
  {
    GameSession session(seed);
    const double dt = session.engine.deltaTime();
    if (!stroke.empty()) session.input.SetScript(PointerScript::FromStroke(stroke, 2 * dt, dt));
    if (!session.Start(level)) {
      result.outcome = ReplayResult::Failed;
    } else {
      const long frames = static_cast<long>(seconds / dt);
      for (long f = 0; f < frames; ++f) {
        session.engine.Frame();
        GameController* gc = GameController::instance;
        Level* lv = gc ? gc->currentLevel.get() : nullptr;
        if (!lv) {
          result.outcome = ReplayResult::Failed;
          break;
        }
        if (lv->isWin || lv->isLose) {
          result.outcome = lv->isWin ? ReplayResult::Win : ReplayResult::Lose;
          result.decidedAt = session.engine.time();
          break;
        }
      }
    }
  }
  SetStore(nullptr);
  return result;
}

int RunVerifyLevels(const std::vector<int>& only) {
  std::vector<int> levels = only;
  if (levels.empty()) {
    for (int n = 1; n <= SectionSettings::TotalLevel(); ++n) {
      if (Assets::Exists("Levels/Level_" + std::to_string(n))) levels.push_back(n);
    }
  }
  int failures = 0;
  int replays = 0;
  const auto start = std::chrono::steady_clock::now();
  std::printf("%-6s %-12s %-10s %-8s %s\n", "level", "stroke", "result", "time", "verdict");
  for (int n : levels) {
    std::string error;
    auto sol = LevelSolution::Load(n, error);
    if (!sol) {
      std::printf("%-6d %-12s %-10s %-8s FAIL (%s)\n", n, "reference", "-", "-", error.c_str());
      ++failures;
      continue;
    }
    ReplayResult r = ReplayLevel(n, sol->stroke, sol->seconds);
    ++replays;
    const bool ok = r.outcome == ReplayResult::Win;
    std::printf("%-6d %-12s %-10s %-8.2f %s\n", n, "reference", ReplayResult::Name(r.outcome), r.decidedAt, ok ? "ok" : "FAIL");
    failures += ok ? 0 : 1;
    for (auto& bad : sol->mustNotWin) {
      ReplayResult b = ReplayLevel(n, bad.stroke, sol->seconds);
      ++replays;
      const bool good = b.outcome != ReplayResult::Win && b.outcome != ReplayResult::Failed;
      std::printf("%-6d %-12s %-10s %-8.2f %s\n", n, bad.name.substr(0, 12).c_str(), ReplayResult::Name(b.outcome),
                  b.decidedAt, good ? "ok" : "FAIL");
      failures += good ? 0 : 1;
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu level(s), %d replay(s) in %.2f s (%.0f replays/s); %d failure(s)\n", levels.size(), replays, secs,
              secs > 0 ? replays / secs : 0.0, failures);
  if (levels.empty()) {
    std::printf("no levels found under %s\n", Assets::Root().c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace lw
