#include "app/App.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/Bench.h"
#include "app/GameSession.h"
#include "app/LevelVerifier.h"
#include "app/WindowedGame.h"
#include "foundations/SectionSettings.h"
#include "mechanisms/Mechanism.h"
#include "platform/physics/Physics2D.h"
#include "platform/store/DataDir.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"
#include "platform/data/Skeleton.h"
#include "platform/data/Template.h"
#include "platform/services/Runtime.h"
#include "platform/audio/SoundLibrary.h"

namespace lw {
namespace fs = std::filesystem;

namespace {

// The saved progress, in the data folder.
constexpr const char* kStoreFileName = "progress.db";

#ifdef LUMIWEN_VERSION
const char* kVersion = LUMIWEN_VERSION;
#else
const char* kVersion = "unknown";
#endif

bool IsInside(const fs::path& path, const fs::path& folder) {
  auto text = [](const fs::path& x) {
    std::error_code ec;
    std::string s = fs::weakly_canonical(x, ec).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  const std::string p = text(path), f = text(folder);
  return p == f || p.starts_with(f == "/" ? f : f + "/");
}

}  // namespace

// The error lines a template's components write while it is built in a
// scratch engine with physics, the mechanisms' problems as their data check
// words them. What is written while the scratch copy is destroyed again is
// no problem of the data (a burning bar reports its own end), so it is not
// listened to.
std::vector<std::string> InstantiationErrors(const std::shared_ptr<const Template>& tpl) {
  std::vector<std::string> lines;
  Engine scratch;
  Physics2D physics;
  scratch.AddSystem(&physics);
  const int token = Log::AddListener([&lines](LogLevel level, std::string_view text) {
    if (level == LogLevel::Error) lines.emplace_back(text);
  });
  Log::SetEchoToStderr(false);
  std::vector<std::string> mechanisms;
  GameObject* root = Assets::Instantiate(tpl, nullptr);
  if (root) mechanisms = Mechanism::CheckTree(*root);
  Log::RemoveListener(token);
  if (root) scratch.DestroyImmediate(root);
  Log::SetEchoToStderr(true);
  // The mechanisms' own lines, as their check words them, in place of what they logged.
  std::erase_if(lines, [](const std::string& l) { return l.ends_with("; the mechanism is left out"); });
  lines.insert(lines.end(), mechanisms.begin(), mechanisms.end());
  scratch.RemoveSystem(&physics);
  return lines;
}

int RunValidate(const std::vector<std::string>& paths) {
  // Each file with the data folder its resource paths name files in.
  struct Item {
    fs::path file;
    std::string root;
  };
  std::vector<Item> files;
  std::vector<fs::path> skeletons;
  const std::string assets = Assets::Root();
  std::vector<std::string> roots = paths;
  if (roots.empty()) roots.push_back(assets);
  int errors = 0;
  for (auto& r : roots) {
    std::error_code ec;
    if (fs::is_directory(r, ec)) {
      // A folder of the game's data resolves against the game's data; any
      // other folder is a data folder of its own.
      const std::string root = IsInside(r, assets) ? assets : r;
      for (auto& e : fs::recursive_directory_iterator(r, ec)) {
        const auto name = e.path().filename().string();
        // Templates are *.json; other data beside them uses longer suffixes.
        if (e.is_regular_file() && e.path().extension() == ".json" && name.find('.') == name.rfind('.'))
          files.push_back({e.path(), root});
        if (e.is_regular_file() && name.ends_with(".skel.json")) skeletons.push_back(e.path());
      }
    } else if (fs::is_regular_file(r, ec)) {
      if (std::string(r).ends_with(".skel.json")) {
        skeletons.emplace_back(r);
      } else {
        files.push_back({r, assets});
      }
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", r.c_str());
      ++errors;
    }
  }
  std::sort(files.begin(), files.end(), [](const Item& a, const Item& b) { return a.file < b.file; });
  for (auto& f : files) {
    if (Assets::Root() != f.root) Assets::SetRoot(f.root);
    std::vector<std::string> errs;
    auto tpl = Template::LoadFile(f.file.string(), "", errs);
    for (auto& e : errs) std::fprintf(stderr, "%s\n", e.c_str());
    if (!tpl) {
      ++errors;
      continue;
    }
    // A level is built once, off screen, so that its props and characters
    // check the data they need (the game reports the same lines when it
    // loads the level, and plays it anyway).
    if (f.file.parent_path().filename() == "Levels") {
      const auto problems = InstantiationErrors(tpl);
      for (auto& p : problems) std::fprintf(stderr, "%s: %s\n", f.file.string().c_str(), p.c_str());
      if (!problems.empty()) ++errors;
    }
  }
  if (Assets::Root() != assets) Assets::SetRoot(assets);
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

int RunHeadless(const AppOptions& o) {
  GameSession session(o.seed);
  session.SetScreen(o.screenWidth, o.screenHeight);
  if (!o.eventsFile.empty() && !EventLog::Open(o.eventsFile)) return 1;
  struct CloseEvents {
    ~CloseEvents() { EventLog::Close(); }
  } closeEvents;
  if (!o.scriptFile.empty() && !session.LoadScript(o.scriptFile)) return 1;
  if (!o.stroke.empty()) {
    // The level loads on the first frame; the stroke starts on the frame after.
    const double dt = session.engine.deltaTime();
    session.input.SetScript(PointerScript::FromStroke(o.stroke, 2 * dt, dt));
  }
  if (!session.Start(o.level)) return 1;
  // Both within a day of frames (the command line bounds them): no overflow.
  long frames = o.frames >= 0 ? o.frames : static_cast<long>(std::ceil((o.seconds >= 0 ? o.seconds : 10.0) * 60.0 - 1e-9));
  const long shotFrame = o.screenshot.empty() ? -1 : static_cast<long>(std::llround(o.screenshotAt * 60.0));
  for (long f = 1; f <= frames; ++f) {
    session.engine.Frame();
    // A level asked for loads on the first frame: a run without it has nothing
    // to show. (Without --level the game may open on a menu.)
    if (f == 1 && o.level > 0 && !session.LevelLoaded()) {
      Log::Error("lumiwen: no level is playing (see the error above); nothing was run");
      return 1;
    }
    if (f == shotFrame && !session.Screenshot(o.screenshot)) return 1;
  }
  if (shotFrame > frames || shotFrame == 0) {
    if (shotFrame == 0) session.engine.Frame();
    if (!session.Screenshot(o.screenshot)) return 1;
  }
  return 0;
}

// Points Assets at --assets DIR, else at the first place FindDefaultRoot
// knows of; false, with an error line naming the places tried, when there is
// no such folder.
bool UseAssetRoot(const std::string& assetsDir, const char* argv0) {
  if (!assetsDir.empty()) {
    std::error_code ec;
    if (!fs::is_directory(assetsDir, ec)) {
      std::fprintf(stderr, "lumiwen: --assets %s: no such folder\n", assetsDir.c_str());
      return false;
    }
    Assets::SetRoot(assetsDir);
    return true;
  }
  std::vector<std::string> tried;
  const std::string root = Assets::FindDefaultRoot(argv0 ? argv0 : "", &tried);
  if (root.empty()) {
    std::string places;
    for (auto& t : tried) {
      if (!places.empty()) places += ", ";
      places += t;
    }
    std::fprintf(stderr, "lumiwen: no game data found; looked in: %s (name the folder with --assets DIR or LUMIWEN_ASSETS)\n",
                 places.empty() ? "nowhere" : places.c_str());
    return false;
  }
  Assets::SetRoot(root);
  return true;
}

}  // namespace

int RunApp(int argc, char** argv) {
  auto parsed = ParseCommandLine(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "lumiwen: %s\nlumiwen --help lists the commands and options.\n", parsed.error.c_str());
    return 2;
  }
  const AppOptions* opts = &*parsed.options;
  if (opts->help) {
    std::printf("%s", CommandLineHelp().c_str());
    return 0;
  }
  if (opts->version) {
    std::printf("lumiwen %s\n", kVersion);
    return 0;
  }
  if (!UseAssetRoot(opts->assetsDir, argv[0])) return 1;
  SoundLibrary::SetFolder((std::filesystem::path(Assets::Root()) / "Sounds").string());
  if (opts->command == "validate") return RunValidate(opts->paths);
  if (opts->command == "verify-levels") {
    // Every replay gets its own in-memory progress; the log stays on stderr.
    Log::SetEchoToStderr(false);
    return RunVerifyLevels(opts->levels, opts->jobs);
  }
  if (opts->command == "bench") {
    Log::SetEchoToStderr(false);
    return RunBench(opts->levels, opts->runs);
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
  if (opts->progress > 0) {
    SectionSettings::Transaction progress;
    SectionSettings::SetBiggestPlayLevel(opts->progress);
    SectionSettings::SetCurrentLevel(opts->progress);
    SectionSettings::SetFirstOpen(false);
  }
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
