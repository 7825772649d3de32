// The command line and the headless runner's event file, end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/App.h"

using namespace lw;

namespace {

TEST(AppArgs, BadArgumentsAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--fly"}, "unknown argument \"--fly\""},
      {{"--headless", "--seconds", "2", "--frames", "3"}, "exclude each other"},
      {{"--seed", "abc"}, "--seed needs a non-negative number"},
      {{"--seconds", "-1"}, "--seconds needs a non-negative number"},
      {{"--events"}, "--events needs a value"},
      {{"--screenshot", "x.png"}, "--screenshot needs --at"},
      {{"verify-levels", "seven"}, "verify-levels takes level numbers"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseArgs(c.args, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  auto o = ParseArgs({"--headless", "--level", "3", "--stroke", "1,2 3,4", "--seed", "9", "--frames", "10"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->level, 3);
  EXPECT_EQ(o->seed, 9u);
  EXPECT_EQ(o->frames, 10);
  auto v = ParseArgs({"validate", "a.json", "b"}, error);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->paths, (std::vector<std::string>{"a.json", "b"}));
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
