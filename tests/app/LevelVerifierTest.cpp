// verify-levels on fixture levels: a level a person can solve passes; one
// whose stroke only wins at one moment, or that random strokes win, fails.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/GameFixture.h"
#include "app/LevelVerifier.h"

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
}

}  // namespace
