// Reference solutions (Levels/Level_N.solution.json): what a malformed one says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/LevelVerifier.h"
#include "platform/data/Template.h"

using namespace lw;

namespace {

TEST(LevelSolution, MalformedFilesAreRefusedWithAReason) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("lumiwen-solution-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Levels");
  const std::string before = Assets::Root();
  Assets::SetRoot(dir.string());
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {R"({"stroke": [[0, 0], [1, 0]], "seconds": 1e300})", "\"seconds\" must be a number above 0 and at most 3600"},
      {R"({"stroke": [[0, 0], [1, 0]], "seconds": 0})", "\"seconds\" must be a number above 0"},
      {R"({"stroke": [[0, 0], [1e39, 0]]})", "a stroke point must be in [-1000, 1000], found [1e+39,0]"},
      {R"({"stroke": [[0, 0], [1e400, 0]]})", "invalid JSON"},  // a number no double holds
      {R"({"stroke": [[0, 0]]})", "\"stroke\" needs at least two points"},
      {R"({"stroke": [[0, 0], [1, 0]], "mustNotWin": [{"name": "far", "stroke": [[5000, 0]]}]})",
       "mustNotWin \"far\": a stroke point must be in [-1000, 1000]"},
      {R"({"stroke": [[0, 0], [1, 0]], "mustNotWin": [3]})", "mustNotWin: each entry must be"},
      {R"({"stroke": [[0, 0], [1, 0]], "mustNotWin": {"name": "x"}})", "\"mustNotWin\" must be a list"},
  };
  for (auto& c : cases) {
    std::ofstream(dir / "Levels" / "Level_1.solution.json") << c.text;
    std::string error;
    EXPECT_FALSE(LevelSolution::Load(1, error)) << c.text;
    EXPECT_NE(error.find("Level_1.solution.json: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error << "\n  expected: " << c.reason;
  }
  std::ofstream(dir / "Levels" / "Level_1.solution.json") << R"({"stroke": [[-1000, 0], [1000, 0]], "seconds": 3600})";
  std::string error;
  auto ok = LevelSolution::Load(1, error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(ok->seconds, 3600);
  Assets::SetRoot(before);
  fs::remove_all(dir);
}

}  // namespace
