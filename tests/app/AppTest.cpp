// The command line and the headless runner's event file, end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "app/App.h"
#include "support/OutOfRangeFixtures.h"

using namespace lw;

namespace {

int RunProgram(const std::string& args);
int RunCapturing(const std::string& args, std::string& err);

// Every bad command line: exit code 2 and one line naming the option, from the
// real program, and the same error from the parse function.
TEST(AppCommandLine, BadValuesExitWithTwoNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* named;  // the start of the error line after "lumiwen: "
  } cases[] = {
      {{"--fly"}, "The following argument was not expected: --fly"},
      {{"--headless", "--seconds", "2", "--frames", "3"}, "--seconds excludes --frames"},
      {{"--seed", "abc"}, "--seed: expects a whole number"},
      {{"--seed", "-1"}, "--seed: expects a whole number"},
      {{"--seconds", "-1"}, "--seconds: expects a number from 0 to 86400"},
      {{"--seconds", "1e18"}, "--seconds: expects a number from 0 to 86400"},
      {{"--seconds", "nan"}, "--seconds: expects a number"},
      {{"--frames", "1e19"}, "--frames: expects a whole number from 0 to 5184000"},
      {{"--frames", "2.5"}, "--frames: expects a whole number"},
      {{"--level", "1e10"}, "--level: expects a whole number from 0 to 80"},
      {{"--level", "99"}, "--level: expects a whole number from 0 to 80"},
      {{"--level", "-3"}, "--level: expects a whole number"},
      {{"--at", "1e300", "--screenshot", "x.png"}, "--at: expects a number from 0 to 86400"},
      {{"--screenshot", "x.png"}, "--screenshot requires --at"},
      {{"--headless", "--stroke", "1e39,0 1,1"}, "--stroke: bad point \"1e39,0\""},
      {{"--headless", "--stroke", "1,2 3"}, "--stroke: bad point \"3\""},
      {{"--headless", "--stroke", ""}, "--stroke: expects points"},
      {{"--data-dir", ""}, "--data-dir: expects a folder, got an empty text"},
      {{"--assets", ""}, "--assets: expects a folder"},
      {{"--events", ""}, "--events: expects a file"},
      {{"--events"}, "--events"},
      {{"verify-levels", "seven"}, "verify-levels: expects level numbers"},
      {{"verify-levels", "1e10"}, "verify-levels: expects level numbers, each a whole number from 1 to 80"},
      {{"verify-levels", "0"}, "verify-levels: expects level numbers"},
      {{"bench", "--runs", "0"}, "--runs: expects a whole number from 1 to 100"},
      {{"bench", "--runs", "2.5"}, "--runs: expects a whole number"},
      {{"schema", "extra"}, "The following argument was not expected: extra"},
  };
  for (auto& c : cases) {
    std::string line;
    for (auto& a : c.args) line += " '" + a + "'";
    auto parsed = ParseCommandLine(c.args);
    EXPECT_FALSE(parsed) << line;
    EXPECT_EQ(parsed.error.rfind(c.named, 0), 0u) << line << "\n  " << parsed.error;
    std::string err;
    EXPECT_EQ(RunCapturing(line, err), 2) << line;
    EXPECT_EQ(err.rfind(std::string("lumiwen: ") + c.named, 0), 0u) << line << "\n  " << err;
  }
}

TEST(AppCommandLine, SoundCommandLinesAreRead) {
  auto o = ParseCommandLine({"--headless", "--level", "3", "--stroke", "1,2 3.5,-4", "--seed", "9", "--frames", "10"});
  ASSERT_TRUE(o) << o.error;
  EXPECT_TRUE(o.options->headless);
  EXPECT_EQ(o.options->level, 3);
  EXPECT_EQ(o.options->seed, 9u);
  EXPECT_EQ(o.options->frames, 10);
  EXPECT_EQ(o.options->stroke, (std::vector<Vec2>{{1, 2}, {3.5f, -4}}));
  auto leading = ParseCommandLine({"--level", "010", "--seconds", "2.5", "--screenshot", "a.png", "--at", "1.5"});
  ASSERT_TRUE(leading) << leading.error;
  EXPECT_EQ(leading.options->level, 10);  // decimal, not octal
  EXPECT_EQ(leading.options->seconds, 2.5);
  EXPECT_EQ(leading.options->screenshotAt, 1.5);
  auto v = ParseCommandLine({"validate", "a.json", "b", "--assets", "data"});
  ASSERT_TRUE(v) << v.error;
  EXPECT_EQ(v.options->command, "validate");
  EXPECT_EQ(v.options->paths, (std::vector<std::string>{"a.json", "b"}));
  EXPECT_EQ(v.options->assetsDir, "data");
  auto r = ParseCommandLine({"--assets", "data", "verify-levels", "4", "80"});
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.options->command, "verify-levels");
  EXPECT_EQ(r.options->levels, (std::vector<int>{4, 80}));
  auto b = ParseCommandLine({"bench", "--runs", "12", "7"});
  ASSERT_TRUE(b) << b.error;
  EXPECT_EQ(b.options->runs, 12);
  EXPECT_EQ(b.options->levels, (std::vector<int>{7}));
  auto h = ParseCommandLine({"--help"});
  ASSERT_TRUE(h);
  EXPECT_TRUE(h.options->help);
  auto version = ParseCommandLine({"--version"});
  ASSERT_TRUE(version) << version.error;
  EXPECT_TRUE(version.options->version);
}

TEST(AppCommandLine, HelpListsEveryCommandAndOption) {
  const std::string help = CommandLineHelp();
  for (const char* word : {"validate", "verify-levels", "schema", "--headless", "--data-dir", "--assets", "--seed",
                           "--seconds", "--frames", "--script", "--events", "--level", "--stroke", "--screenshot", "--at", "--version"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(RunProgram("--help"), 0);
}

// A level that cannot be played is a failed run, not an empty success.
TEST(AppHeadless, LevelThatDoesNotLoadExitsNonZero) {
  // The game's data, with a malformed level 1 and no level 2.
  namespace fs = std::filesystem;
  const fs::path data = fs::temp_directory_path() / ("lumiwen-nolevel-" + std::to_string(::getpid()));
  fs::create_directories(data / "Levels");
  for (const auto& e : fs::directory_iterator(LUMIWEN_SOURCE_ASSETS)) {
    if (e.path().filename() != "Levels") fs::create_directory_symlink(e.path(), data / e.path().filename());
  }
  std::ofstream(data / "Levels" / "Level_1.json") << R"({"name": "Level_1", "components": [{"type": "Levle"}]})";
  const std::string run = "--headless --data-dir " + (data / "save").string() + " --assets " + data.string() + " --frames 5 --level ";
  std::string err;
  EXPECT_EQ(RunCapturing(run + "1", err), 1);
  EXPECT_NE(err.find("unknown component \"Levle\""), std::string::npos) << err;
  EXPECT_NE(err.find("no level is playing"), std::string::npos) << err;
  EXPECT_EQ(RunCapturing(run + "2", err), 1);
  EXPECT_NE(err.find("\"Levels/Level_2\" could not be loaded"), std::string::npos) << err;
  fs::remove_all(data);
}

int RunProgram(const std::string& args) {
  const std::string cmd = std::string(LUMIWEN_BINARY) + " " + args + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(AppHeadless, UnknownFlagExitsNonZero) { EXPECT_EQ(RunProgram("--headless --bogus"), 2); }

TEST(AppHeadless, EventFileHasTheLevelTheStrokeAndTheOutcome) {
  const auto dir = std::filesystem::temp_directory_path() / ("lumiwen-app-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto events = dir / "events.jsonl";
  ASSERT_EQ(RunProgram("--headless --data-dir " + dir.string() + " --level 1 --seconds 4 --events " + events.string() +
                " --stroke \"1.6,-1.5 2.0,-1.5 2.4,-1.5 2.8,-1.5 3.2,-1.5 3.4,-1.5 3.4,-1.5\""),
            0);
  std::ifstream in(events);
  std::string line;
  bool loaded = false, analytics = false, stroke = false, win = false, infoLog = false;
  double lastT = 0;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line);
    ASSERT_TRUE(j.contains("t") && j.contains("kind")) << line;
    EXPECT_GE(j["t"].get<double>(), lastT);
    lastT = j["t"].get<double>();
    const std::string kind = j["kind"];
    if (kind == "level" && j["action"] == "load" && j["level"] == 1) loaded = true;
    if (kind == "analytics" && j["name"] == "LevelLoaded_01") analytics = true;
    if (kind == "stroke") {
      stroke = true;
      EXPECT_EQ(j["outline"].get<int>(), 2 * j["points"].get<int>());
    }
    if (kind == "outcome" && j["result"] == "win") win = true;
    if (kind == "log" && j["level"] == "info" && j["text"] == "Load Level 01") infoLog = true;
  }
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(analytics);
  EXPECT_TRUE(stroke);
  EXPECT_TRUE(win);
  EXPECT_TRUE(infoLog);
  // The log file and the progress store are in the data folder; the win was saved.
  EXPECT_TRUE(std::filesystem::exists(dir / "lumiwen.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "progress.db"));
  std::filesystem::remove_all(dir);
}

// store-check opens the saved progress as the game would and prints it; a
// damaged store makes it fail (and is set aside, as at start-up).
TEST(AppStoreCheck, PrintsTheProgressAndFailsOnADamagedStore) {
  const auto dir = std::filesystem::temp_directory_path() / ("lumiwen-check-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto out = dir / "out.json";
  auto check = [&] {
    const std::string cmd = std::string(LUMIWEN_BINARY) + " store-check --data-dir " + dir.string() + " >" +
                            out.string() + " 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  auto printed = [&] {
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(check(), 0);  // no store yet: nothing to show, nothing created
  EXPECT_EQ(printed(), "{}\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "progress.db"));

  ASSERT_EQ(RunProgram("--headless --data-dir " + dir.string() + " --level 1 --seconds 4" +
                       " --stroke \"1.6,-1.5 2.0,-1.5 2.4,-1.5 2.8,-1.5 3.2,-1.5 3.4,-1.5 3.4,-1.5\""),
            0);
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(nlohmann::json::parse(printed()), nlohmann::json::parse(R"({"BiggestPlayLevelKey": 2, "CurrentLevelKey": 2})"));

  std::ofstream(dir / "progress.db", std::ios::trunc) << "not a database, not at all; long enough to be looked at";
  EXPECT_EQ(check(), 1);
  bool setAside = false;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    setAside = setAside || e.path().filename().string().starts_with("progress.db.damaged-");
  }
  EXPECT_TRUE(setAside);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// docs/template.schema.json is generated from the component registry; it must not fall behind.
TEST(AppSchema, DocumentedSchemaMatchesTheRegistry) {
  const auto out = std::filesystem::temp_directory_path() / ("lumiwen-schema-" + std::to_string(::getpid()) + ".json");
  ASSERT_EQ(std::system((std::string(LUMIWEN_BINARY) + " schema > " + out.string()).c_str()), 0);
  std::ifstream a(out), b(std::string(LUMIWEN_SOURCE_ASSETS) + "/../docs/template.schema.json");
  ASSERT_TRUE(b) << "docs/template.schema.json is missing";
  const std::string generated((std::istreambuf_iterator<char>(a)), {}), documented((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(generated, documented) << "run: lumiwen schema > docs/template.schema.json";
  std::filesystem::remove(out);
}

}  // namespace

namespace {

// Runs the program; its exit code, with standard error in `err`.
int RunCapturing(const std::string& args, std::string& err) {
  const auto file = std::filesystem::temp_directory_path() / ("lumiwen-stderr-" + std::to_string(::getpid()));
  const std::string cmd = std::string(LUMIWEN_BINARY) + " " + args + " >/dev/null 2>" + file.string();
  const int rc = std::system(cmd.c_str());
  std::ifstream in(file);
  err.assign(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove(file);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(AppValidate, OutOfRangeLevelDataFailsWithFileObjectAndField) {
  const std::string dir = std::string(LUMIWEN_TEST_FIXTURES) + "/out-of-range";
  std::string err;
  EXPECT_EQ(RunCapturing("validate " + dir, err), 1);
  for (const auto& c : lw::testing::kOutOfRangeFixtures) {
    EXPECT_NE(err.find(dir + "/" + c.file + ": "), std::string::npos) << c.file << "\n" << err;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.error << "\n" << err;
  }
}

// Props and characters check their level data when the level is built;
// validate builds each level once and reports their lines.
TEST(AppValidate, PropsAndVariantsWithoutWhatTheyNeedAreReported) {
  const std::string dir = std::string(LUMIWEN_TEST_FIXTURES) + "/bad-props";
  std::string err;
  EXPECT_EQ(RunCapturing("validate " + dir, err), 1);
  for (const char* line : {"Boom on Level_1/Bomb: boxBoomExplode: must be disabled in the template",
                           "WoodBroken on Level_1/Plank: effect: breaks into no pieces",
                           "SeesawLV49 on Level_1/Seesaw: force: zero", "SeesawLV49 on Level_1/Seesaw: objBoom: not set",
                           "OtherCharacterLv80 on Level_1/Enemy: needs a collider", "OtherCharacterLv80 on Level_1/Enemy: anim: not set",
                           "OtherCharacterLv80 on Level_1/Enemy: boxOtherDead: not set"}) {
    EXPECT_NE(err.find(dir + "/Levels/Level_1.json: " + line), std::string::npos) << line << "\n" << err;
  }
}

// A folder outside the game's data is a data folder of its own: what its
// templates place is looked up in it, not in assets/.
TEST(AppValidate, FolderResolvesTemplatesAgainstItself) {
  const std::string dir = std::string(LUMIWEN_TEST_FIXTURES) + "/validate-dir";
  std::string err;
  EXPECT_EQ(RunCapturing("validate " + dir + "/own", err), 0) << err;  // Prefabs/Stone is only there
  EXPECT_EQ(RunCapturing("validate " + dir + "/missing", err), 1);     // Prefabs/Girl is only in assets/
  EXPECT_NE(err.find("Level_1/Girl: template \"Prefabs/Girl\" cannot be read"), std::string::npos) << err;
  // A folder inside the game's data still resolves against all of it.
  EXPECT_EQ(RunCapturing("validate " + std::string(LUMIWEN_SOURCE_ASSETS) + "/Levels", err), 0) << err;
}

// A component that writes an error line when it is destroyed (the burning bar
// does) is built and destroyed by validate without its line counting as a
// problem of the level; a problem at build time still counts.
TEST(AppValidate, LinesWrittenWhileTheScratchLevelIsDestroyedAreNoProblem) {
  const std::string dir = std::string(LUMIWEN_TEST_FIXTURES) + "/validate-dir";
  std::string err;
  EXPECT_EQ(RunCapturing("validate " + dir + "/destroy-line", err), 0) << err;
  EXPECT_EQ(err.find("TrapLazeLv58"), std::string::npos) << err;
  EXPECT_EQ(RunCapturing("validate " + dir + "/destroy-line-bad", err), 1);
  EXPECT_NE(err.find("TrapLazeLv58 on Level_1/Bar: effect: not set"), std::string::npos) << err;
}

}  // namespace

namespace {

// The program run from an install layout outside the build tree finds its data
// under its own prefix, and says where it looked when the data is not there.
TEST(AppAssets, AnInstalledCopyFindsItsDataUnderItsPrefixAndNamesThePlacesTriedWithout) {
  namespace fs = std::filesystem;
  const fs::path prefix = fs::temp_directory_path() / ("lumiwen-prefix-" + std::to_string(::getpid()));
  fs::remove_all(prefix);
  fs::create_directories(prefix / "games");
  fs::create_directories(prefix / "share" / "games");
  fs::copy_file(LUMIWEN_BINARY, prefix / "games" / "lumiwen");
  fs::create_directory_symlink(LUMIWEN_SOURCE_ASSETS, prefix / "share" / "games" / "lumiwen");
  const std::string exe = (prefix / "games" / "lumiwen").string();
  const std::string err = (prefix / "stderr").string();
  auto run = [&](const std::string& args) {
    const int rc = std::system(("env -u LUMIWEN_ASSETS " + exe + " " + args + " >/dev/null 2>" + err).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  auto stderrText = [&] {
    std::ifstream in(err);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(run("--version"), 0);
  EXPECT_EQ(run("validate"), 0) << stderrText();
  EXPECT_EQ(run("validate --assets " + (prefix / "nowhere").string()), 1);
  EXPECT_NE(stderrText().find("--assets " + (prefix / "nowhere").string() + ": no such folder"), std::string::npos);

  fs::remove(prefix / "share" / "games" / "lumiwen");
  EXPECT_EQ(run("validate"), 1);
  const std::string text = stderrText();
  EXPECT_NE(text.find("no game data found; looked in: " + (prefix / "share" / "games" / "lumiwen").string()),
            std::string::npos)
      << text;
  // The build's own source folder is not a fallback for a copy outside the build tree.
  EXPECT_EQ(text.find(LUMIWEN_SOURCE_ASSETS), std::string::npos) << text;
  // $LUMIWEN_ASSETS comes first.
  const int rc = std::system(("LUMIWEN_ASSETS=" + std::string(LUMIWEN_SOURCE_ASSETS) + " " + exe + " validate >/dev/null 2>&1").c_str());
  EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0);
  fs::remove_all(prefix);
}

}  // namespace
