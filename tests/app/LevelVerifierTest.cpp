// verify-levels on fixture levels: a level a person can solve passes; one
// whose stroke only wins at one moment, or that random strokes win, fails.
// Reference solutions (Levels/Level_N.solution.json): what a malformed one says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/LevelVerifier.h"
#include "platform/data/Template.h"
#include "support/GameFixture.h"

using namespace lw;

namespace {

class LevelVerifierTest : public lw::testing::GameFixture {
 protected:
  void WriteSolution(int n, const std::string& json) {
    std::string path = Assets::FilePathOf("Levels/Level_" + std::to_string(n));
    path.replace(path.size() - 5, 5, ".solution.json");
    std::ofstream(path) << json;
  }
  // Walls, a drawing area over the top, the girl at the left and the given thug.
  static std::string ThugLevel(const std::string& thug) {
    return R"({"name": "Level_7", "components": [{"type": "Level", "girl": "Girl", "otherCharacters": ["Thug"]}],
      "children": [
        {"name": "Ground", "template": "Prefabs/Ground", "position": [0, -7]},
        {"name": "WallL", "tag": "Platform", "position": [-4.6, -4], "components": [{"type": "BoxCollider2D", "size": [0.3, 4]}]},
        {"name": "WallR", "tag": "Platform", "position": [4.6, -4], "components": [{"type": "BoxCollider2D", "size": [0.3, 4]}]},
        {"name": "DrawArea", "layer": "Drawable", "position": [0, 2],
         "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [9, 6]}]},
        {"name": "Girl", "template": "Prefabs/Girl", "position": [-3.5, -6]},
        {"name": "A", "position": [2, -6]}, {"name": "B", "position": [4, -6]},
        )" + thug + "]}";
  }
};

TEST_F(LevelVerifierTest, SolvableLevelPassesAndAStrokeThatWinsOnlyAtOneMomentFails) {
  // A bar over a thug who stands still wins whenever it is drawn.
  WriteLevel(7, ThugLevel(R"({"name": "Thug", "template": "Prefabs/Thug", "position": [2, -6]})"));
  WriteSolution(7, R"({"stroke": [[1.4, 0], [1.6, 0], [1.8, 0], [2.0, 0], [2.2, 0], [2.4, 0], [2.6, 0]]})");
  EXPECT_EQ(RunVerifyLevels({7}), 0);
  // He walks off after a moment: the same bar only catches him when drawn at once.
  WriteLevel(7, ThugLevel(R"({"name": "Thug", "template": "Prefabs/Thug", "position": [2, -6],
      "components": [{"type": "ObjMove", "pos1": "A", "pos2": "B", "trapMove": "Thug", "speed": 2, "timeDelay": 0.6}]})"));
  Assets::ClearCache();
  EXPECT_EQ(RunVerifyLevels({7}), 1);
}

TEST_F(LevelVerifierTest, RandomStrokesStayInTheAreaAndAreTheSameEveryTime) {
  const auto a = RandomStrokes(12, {-2, 1}, {3, 4}, 30);
  const auto b = RandomStrokes(12, {-2, 1}, {3, 4}, 30);
  ASSERT_EQ(a.size(), 30u);
  EXPECT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_GE(a[i].size(), 2u);
    ASSERT_EQ(a[i].size(), b[i].size());
    for (size_t k = 0; k < a[i].size(); ++k) {
      EXPECT_EQ(a[i][k], b[i][k]);
      EXPECT_GE(a[i][k].x, -2);
      EXPECT_LE(a[i][k].x, 3);
      EXPECT_GE(a[i][k].y, 1);
      EXPECT_LE(a[i][k].y, 4);
    }
  }
  EXPECT_NE(RandomStrokes(13, {-2, 1}, {3, 4}, 30)[0], a[0]);
  // Where a press would go to the interface (a button in the top right
  // corner) no stroke starts; the rest of a stroke may pass over it.
  auto onButton = [](Vec2 p) { return p.x > 1 && p.y > 2.5f; };
  const auto clear = RandomStrokes(12, {-2, 1}, {3, 4}, 30, [&](Vec2 p) { return !onButton(p); });
  ASSERT_EQ(clear.size(), 30u);
  int startedThere = 0, passes = 0;
  for (size_t i = 0; i < a.size(); ++i) startedThere += onButton(a[i].front()) ? 1 : 0;
  for (const auto& stroke : clear) {
    ASSERT_GE(stroke.size(), 2u);
    EXPECT_FALSE(onButton(stroke.front())) << stroke.front().x << ", " << stroke.front().y;
    for (Vec2 p : stroke) passes += onButton(p) ? 1 : 0;
  }
  EXPECT_GT(startedThere, 0);  // without the check some would
  EXPECT_GT(passes, 0);
}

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
      {R"({"stroke": [[0, 0], [1, 0]], "threatens": 1})", "\"threatens\" must be true or false"},
      {R"({"stroke": [[0, 0], [1, 0]], "timing": {"from": 2, "to": 1e300, "cue": "Beam"}})",
       "\"timing\" needs 0 <= from <= to <= 3600"},
      {R"({"stroke": [[0, 0], [1, 0]], "timing": {"from": 2, "to": 3}})", "\"timing\" needs \"from\" and \"to\""},
      {R"({"stroke": [[0, 0], [1e39, 0]]})", "a stroke point must be in [-1000, 1000], found [1e+39,0]"},
      {R"({"stroke": [[0, 0], [1e400, 0]]})", "invalid JSON"},  // a number no double holds
      {R"({"stroke": [[0, 0]]})", "\"stroke\" needs at least two points"},
      {R"({"stroke": [[0, 0], [1, 0]], "mustNotWin": [{"name": "far", "stroke": [[5000, 0]]}]})",
       "mustNotWin \"far\": a stroke point must be in [-1000, 1000]"},
      {R"({"stroke": [[0, 0], [1, 0]], "mustNotWin": [3]})", "mustNotWin: each entry must be"},
      {R"({"stroke": [[0, 0], [1, 0]], "mustNotWin": [{"name": "late", "stroke": [[0, 0]], "start": 1e300}]})",
       "mustNotWin \"late\": \"start\" must be a number of seconds from 0 to 3600"},
      {R"({"stroke": [[0, 0], [1, 0]], "mustNotWin": {"name": "x"}})", "\"mustNotWin\" must be a list"},
  };
  for (auto& c : cases) {
    std::ofstream(dir / "Levels" / "Level_1.solution.json") << c.text;
    std::string error;
    EXPECT_FALSE(LevelSolution::Load(1, error)) << c.text;
    EXPECT_NE(error.find("Level_1.solution.json: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error << "\n  expected: " << c.reason;
  }
  std::ofstream(dir / "Levels" / "Level_1.solution.json") << R"({"stroke": [[-1000, 0], [1000, 0]], "threatens": true,
      "timing": {"from": 0, "to": 3600, "cue": "Beam"}, "mustNotWin": [{"stroke": [[0, 0]], "start": 3600}]})";
  std::string error;
  auto ok = LevelSolution::Load(1, error);
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(ok->threatens);
  ASSERT_TRUE(ok->timing);
  EXPECT_EQ(ok->timing->to, 3600);
  ASSERT_EQ(ok->mustNotWin.size(), 2u);  // "no stroke" and the file's one
  EXPECT_EQ(ok->mustNotWin[1].start, 3600);
  Assets::SetRoot(before);
  fs::remove_all(dir);
}

}  // namespace

// The trend sums each stretch of the curve and fits the per-level shares; a
// level without random runs counts nowhere.
TEST(DifficultyTrend, BandsAndSlope) {
  const auto t = DifficultyTrend::Of({2, 4, 40, 45, 75, 79}, {15, 9, 6, 3, 0, 0}, {30, 30, 30, 30, 30, 0});
  ASSERT_EQ(t.bands.size(), 6u);
  EXPECT_EQ(t.bands[0].levels, 2);
  EXPECT_DOUBLE_EQ(t.bands[0].share(), 24.0 / 60);
  EXPECT_EQ(t.bands[1].levels, 0);
  EXPECT_DOUBLE_EQ(t.bands[3].share(), 9.0 / 60);
  EXPECT_EQ(t.bands[5].levels, 1) << "level 79 had no random runs";
  EXPECT_LT(t.slopePer10, 0);
  // Shares that rise give a rising slope; one level gives none.
  EXPECT_GT(DifficultyTrend::Of({10, 20}, {1, 10}, {30, 30}).slopePer10, 0);
  EXPECT_EQ(DifficultyTrend::Of({10}, {5}, {30}).slopePer10, 0);
  // Two points: 50 % at level 10, 20 % at level 20 is -30 points per 10 levels.
  EXPECT_NEAR(DifficultyTrend::Of({10, 20}, {15, 6}, {30, 30}).slopePer10, -30, 1e-9);
}
