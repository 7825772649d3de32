#include "app/App.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/GameSession.h"
#include "app/LevelVerifier.h"
#include "app/WindowedGame.h"
#include "platform/store/DataDir.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"
#include "platform/data/Skeleton.h"
#include "platform/data/Template.h"
#include "platform/services/Runtime.h"

namespace lw {
namespace fs = std::filesystem;

namespace {

// The saved progress, in the data folder.
constexpr const char* kStoreFileName = "progress.db";

const char* kUsage =
    "usage: lumiwen [options]                 play the game in a window\n"
    "       lumiwen --headless [options]      run the game scene without window or sound\n"
    "       lumiwen validate [PATH...]        check templates (default: all of assets/)\n"
    "       lumiwen schema                    print the JSON Schema of template files\n"
    "       lumiwen store-check [--data-dir DIR]  open the saved progress, print it as JSON\n"
    "options:\n"
    "  --data-dir DIR      folder of the saved progress and the log\n"
    "  --assets DIR        folder of the game data\n"
    "  --seed N            seed of the random numbers (default 1)\n"
    "  --seconds S         headless: game seconds to run\n"
    "  --frames N          headless: frames to run\n"
    "  --script FILE       headless: timed pointer events (docs/pointer-script.md)\n"
    "  --events FILE       headless: write events as JSON lines\n"
    "  --level N           load level N at start\n"
    "  --stroke \"x,y ...\"  headless: draw this stroke in the level, one point a frame\n"
    "  --screenshot FILE   headless: save a PNG of the frame at --at SECONDS\n"
    "  --at SECONDS        when to take the screenshot\n";

bool ParseNumber(const std::string& s, double& out) {
  try {
    size_t used = 0;
    out = std::stod(s, &used);
    return used == s.size() && std::isfinite(out);
  } catch (...) {
    return false;
  }
}

}  // namespace

std::optional<AppOptions> ParseArgs(const std::vector<std::string>& args, std::string& error) {
  AppOptions o;
  size_t i = 0;
  if (!args.empty() && (args[0] == "validate" || args[0] == "verify-levels" || args[0] == "schema" ||
                         args[0] == "store-check")) {
    o.command = args[0];
    i = 1;
  }
  auto value = [&](const std::string& flag) -> std::optional<std::string> {
    if (i + 1 >= args.size()) {
      error = flag + " needs a value";
      return std::nullopt;
    }
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    double num = 0;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--data-dir" || a == "--assets" || a == "--script" || a == "--events" || a == "--stroke" ||
               a == "--screenshot") {
      auto v = value(a);
      if (!v) return std::nullopt;
      if (a == "--data-dir") o.dataDir = *v;
      if (a == "--assets") o.assetsDir = *v;
      if (a == "--script") o.scriptFile = *v;
      if (a == "--events") o.eventsFile = *v;
      if (a == "--stroke") o.stroke = *v;
      if (a == "--screenshot") o.screenshot = *v;
    } else if (a == "--seed" || a == "--seconds" || a == "--frames" || a == "--level" || a == "--at") {
      auto v = value(a);
      if (!v) return std::nullopt;
      if (!ParseNumber(*v, num) || num < 0) {
        error = a + " needs a non-negative number, got \"" + *v + "\"";
        return std::nullopt;
      }
      if (a == "--seed") o.seed = static_cast<uint64_t>(num);
      if (a == "--seconds") o.seconds = num;
      if (a == "--frames") o.frames = static_cast<long>(num);
      if (a == "--level") o.level = static_cast<int>(num);
      if (a == "--at") o.screenshotAt = num;
    } else if ((o.command == "validate" || o.command == "verify-levels") && !a.starts_with("--")) {
      if (o.command == "verify-levels" && (!ParseNumber(a, num) || num < 1)) {
        error = "verify-levels takes level numbers, got \"" + a + "\"";
        return std::nullopt;
      }
      o.paths.push_back(a);
    } else {
      error = "unknown argument \"" + a + "\"";
      return std::nullopt;
    }
  }
  if (o.seconds >= 0 && o.frames >= 0) {
    error = "--seconds and --frames exclude each other";
    return std::nullopt;
  }
  if (!o.screenshot.empty() && o.screenshotAt < 0) {
    error = "--screenshot needs --at SECONDS";
    return std::nullopt;
  }
  return o;
}

int RunValidate(const std::vector<std::string>& paths) {
  std::vector<fs::path> files, skeletons;
  std::vector<std::string> roots = paths;
  if (roots.empty()) roots.push_back(Assets::Root());
  int errors = 0;
  for (auto& r : roots) {
    std::error_code ec;
    if (fs::is_directory(r, ec)) {
      for (auto& e : fs::recursive_directory_iterator(r, ec)) {
        const auto name = e.path().filename().string();
        // Templates are *.json; other data beside them uses longer suffixes.
        if (e.is_regular_file() && e.path().extension() == ".json" && name.find('.') == name.rfind('.'))
          files.push_back(e.path());
        if (e.is_regular_file() && name.ends_with(".skel.json")) skeletons.push_back(e.path());
      }
    } else if (fs::is_regular_file(r, ec)) {
      (std::string(r).ends_with(".skel.json") ? skeletons : files).emplace_back(r);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", r.c_str());
      ++errors;
    }
  }
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::vector<std::string> errs;
    auto tpl = Template::LoadFile(f.string(), "", errs);
    for (auto& e : errs) std::fprintf(stderr, "%s\n", e.c_str());
    if (!tpl) ++errors;
  }
  std::sort(skeletons.begin(), skeletons.end());
  for (auto& f : skeletons) {
    std::vector<std::string> errs;
    if (!ValidateSkeletonFile(f.string(), errs)) ++errors;
    for (auto& e : errs) std::fprintf(stderr, "%s\n", e.c_str());
  }
  std::printf("validated %zu template file(s) and %zu skeleton file(s): %d with errors\n", files.size(), skeletons.size(), errors);
  return errors == 0 ? 0 : 1;
}

int RunStoreCheck(const std::string& dataDir) {
  const std::string dir = ResolveDataDir(dataDir);
  if (dir.empty()) return 1;
  const fs::path file = fs::path(dir) / kStoreFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) {
    Log::Info("store-check: no store in " + dir + " yet");
    std::printf("{}\n");
    return 0;
  }
  int errors = 0;
  const int token = Log::AddListener([&errors](LogLevel level, std::string_view) {
    if (level == LogLevel::Error) ++errors;
  });
  KeyValueStore store;
  const bool opened = store.Open(file.string());
  Log::RemoveListener(token);
  if (!opened) return 1;
  if (!store.setAsidePath().empty()) {
    Log::Error("store-check: " + file.string() + " was damaged; it is now " + store.setAsidePath());
    return 1;
  }
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : store.Values()) {
    if (const int* i = std::get_if<int>(&value)) {
      out[key] = *i;
    } else {
      out[key] = std::get<std::string>(value);
    }
  }
  std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return errors == 0 ? 0 : 1;
}

namespace {

// "x,y x,y ..." in world units.
std::optional<std::vector<Vec2>> ParseStroke(const std::string& text, std::string& error) {
  std::vector<Vec2> pts;
  std::istringstream in(text);
  std::string pair;
  while (in >> pair) {
    const size_t comma = pair.find(',');
    double x = 0, y = 0;
    if (comma == std::string::npos || !ParseNumber(pair.substr(0, comma), x) || !ParseNumber(pair.substr(comma + 1), y)) {
      error = "bad stroke point \"" + pair + "\" (expected x,y)";
      return std::nullopt;
    }
    pts.push_back({static_cast<float>(x), static_cast<float>(y)});
  }
  if (pts.empty()) {
    error = "the stroke has no points";
    return std::nullopt;
  }
  return pts;
}

int RunHeadless(const AppOptions& o) {
  GameSession session(o.seed);
  if (!o.eventsFile.empty() && !EventLog::Open(o.eventsFile)) return 1;
  struct CloseEvents {
    ~CloseEvents() { EventLog::Close(); }
  } closeEvents;
  if (!o.scriptFile.empty() && !session.LoadScript(o.scriptFile)) return 1;
  if (!o.stroke.empty()) {
    std::string error;
    auto pts = ParseStroke(o.stroke, error);
    if (!pts) {
      Log::Error("--stroke: " + error);
      return 2;
    }
    // The level loads on the first frame; the stroke starts on the frame after.
    const double dt = session.engine.deltaTime();
    session.input.SetScript(PointerScript::FromStroke(*pts, 2 * dt, dt));
  }
  if (!session.Start(o.level)) return 1;
  long frames = o.frames >= 0 ? o.frames : static_cast<long>(std::ceil((o.seconds >= 0 ? o.seconds : 10.0) * 60.0 - 1e-9));
  const long shotFrame = o.screenshot.empty() ? -1 : static_cast<long>(std::llround(o.screenshotAt * 60.0));
  for (long f = 1; f <= frames; ++f) {
    session.engine.Frame();
    if (f == shotFrame && !session.Screenshot(o.screenshot)) return 1;
  }
  if (shotFrame > frames || shotFrame == 0) {
    if (shotFrame == 0) session.engine.Frame();
    if (!session.Screenshot(o.screenshot)) return 1;
  }
  return 0;
}

}  // namespace

int RunApp(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto opts = ParseArgs(args, error);
  if (!opts) {
    std::fprintf(stderr, "lumiwen: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (opts->help) {
    std::printf("%s", kUsage);
    return 0;
  }
  Assets::SetRoot(opts->assetsDir.empty() ? Assets::FindDefaultRoot(argv[0]) : opts->assetsDir);
  if (opts->command == "validate") return RunValidate(opts->paths);
  if (opts->command == "verify-levels") {
    // Every replay gets its own in-memory progress; the log stays on stderr.
    Log::SetEchoToStderr(false);
    std::vector<int> levels;
    for (auto& p : opts->paths) levels.push_back(std::atoi(p.c_str()));
    return RunVerifyLevels(levels);
  }
  if (opts->command == "store-check") return RunStoreCheck(opts->dataDir);
  if (opts->command == "schema") {
    std::printf("%s\n", ComponentRegistry::Get().Schema().dump(2).c_str());
    return 0;
  }

  // The data folder: saved progress and the log.
  const std::string dataDir = ResolveDataDir(opts->dataDir);
  KeyValueStore store;
  if (!dataDir.empty()) {
    Log::OpenFile((fs::path(dataDir) / "lumiwen.log").string());
    store.Open((fs::path(dataDir) / kStoreFileName).string());
  } else {
    store.OpenInMemory();
  }
  SetStore(&store);
  int rc = 0;
  {
    // The outside services of this run (docs/services.md).
    services::RuntimeOptions serviceOptions;
    serviceOptions.dataDir = dataDir;
    serviceOptions.settings = services::RuntimeOptions::LoadSettings(dataDir);
    services::ServiceRuntime runtime(serviceOptions, store);
    services::ServiceRuntime::Install(&runtime);
    if (opts->headless) {
      rc = RunHeadless(*opts);
    } else {
      rc = RunWindowed(*opts);
    }
    services::ServiceRuntime::Install(nullptr);
  }
  store.Save();
  SetStore(nullptr);
  Log::CloseFile();
  return rc;
}

}  // namespace lw
