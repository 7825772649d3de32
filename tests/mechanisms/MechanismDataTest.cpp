// Level data a mechanism cannot act without: one error line per field at
// load, naming the level, the object, the class and the field; the level
// plays on without that mechanism.
#include <gtest/gtest.h>

#include "mechanisms/CyclingHazards.h"
#include "mechanisms/ObjMove.h"
#include "mechanisms/Switches.h"
#include "support/MechanismFixture.h"

using namespace lw;

namespace {

// Loads levels whose mechanisms lack fields or hold out-of-range values, and checks both the error
// lines and how play goes on. The first test starts such a level through the fixture, compares the
// collected errors, then draws a stroke and lets time run. The second writes a level to disk and
// runs the program's validate command on it, expecting the same field messages with the file path
// in front.
class MechanismDataTest : public lw::testing::MechanismFixture {};

TEST_F(MechanismDataTest, MissingOrOutOfRangeDataIsReportedAndTheMechanismLeftOut) {
  // Mover is the control: its data is complete, so it must work beside the four broken mechanisms.
  StartWith(R"({"name": "A", "position": [-2, 2]}, {"name": "B", "position": [2, 2]},
      {"name": "Gate", "position": [-2, 2], "components": [{"type": "ObjMove", "pos1": "A", "pos2": "B", "speed": 0}]},
      {"name": "Traps", "children": [
        {"name": "Laser", "components": [{"type": "BoxCollider2D"}, {"type": "LineRenderer"},
                                         {"type": "TrapLaze", "sprite": "Traps/Laser", "col": "Traps/Laser", "timeLazeOff": -1}]},
        {"name": "Bow", "components": [{"type": "BoxCollider2D", "isTrigger": true}, {"type": "TrapSwitchBowLevel61"}]},
        {"name": "Kegs", "components": [{"type": "TrapSwitchBoomLv73", "switch_on": "A", "switch_off": "B", "boxDead": "A",
                                          "lstEffect": [], "objTnt": ["A", "B"]}]}]},
      {"name": "Mover", "position": [-2, 0], "components": [{"type": "TrapBird", "pos1": "A", "pos2": "B", "trapMove": "Mover", "speed": 2}]})");
  // Gate, Bow and Kegs give two lines each: a first bad field must not hide the second.
  const char* expected[] = {
      "Level_7: Level_7/Gate: ObjMove.trapMove: not set; the mechanism is left out",
      "Level_7: Level_7/Gate: ObjMove.speed: must be more than 0, found 0; the mechanism is left out",
      "Level_7: Level_7/Traps/Laser: TrapLaze.timeLazeOff: must be more than 0, found -1; the mechanism is left out",
      "Level_7: Level_7/Traps/Bow: TrapSwitchBowLevel61.switchOn: not set; the mechanism is left out",
      "Level_7: Level_7/Traps/Bow: TrapSwitchBowLevel61.arrow: not set; the mechanism is left out",
      "Level_7: Level_7/Traps/Kegs: TrapSwitchBoomLv73.lstEffect: needs at least 4 entries, found 0; the mechanism is left out",
      "Level_7: Level_7/Traps/Kegs: TrapSwitchBoomLv73.objTnt: needs at least 6 entries, found 2; the mechanism is left out",
  };
  // Exactly 1 catches a missing line (0) as well as a repeated one (2 or more).
  for (const char* line : expected) EXPECT_EQ(CountLines(errors, line), 1) << line;
  EXPECT_FALSE(Get<ObjMove>("Gate")->dataOk());
  EXPECT_FALSE(Get<TrapLaze>("Traps/Laser")->dataOk());
  EXPECT_TRUE(Get<TrapBird>("Mover")->dataOk());
  // The level plays on: the sound mover travels, the broken ones do nothing,
  // and a line through the broken switch is simply a line.
  const bool laserColliderWas = Get<Collider2D>("Traps/Laser")->enabled();
  Stroke(HorizontalStroke(-1, 1, 1));
  Seconds(1);
  // Heading for B at speed 2 gains about 1.8 in x per second, from -2 to roughly -0.2, so -1.5
  // leaves slack.
  EXPECT_GT(Find("Mover")->position().x, -1.5f);
  // Gate starts on mark A, so any travel towards B would raise its x above -2.
  EXPECT_FLOAT_EQ(Find("Gate")->position().x, -2);
  EXPECT_EQ(Get<Collider2D>("Traps/Laser")->enabled(), laserColliderWas);
  Seconds(3);
  EXPECT_TRUE(level()->isWin);  // the line rested with no enemy: the usual outcome
}

TEST_F(MechanismDataTest, ValidateReportsTheSameLinesForALevelFile) {
  WriteLevel(7, PlainLevel(7, "", R"({"name": "Gate", "components": [{"type": "TrapBird", "speed": 1}]})"));
  const std::string file = Assets::FilePathOf("Levels/Level_7");
  // popen's "r" mode reads standard output alone; 2>&1 brings in error lines written to the other
  // stream.
  const std::string cmd = std::string(LUMIWEN_BINARY) + " validate " + file + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // Gives the wait status, which is nonzero for a failing exit and for a crash by signal.
  const int rc = ::pclose(p);
  EXPECT_NE(rc, 0);
  EXPECT_NE(out.find(file + ": Level_7: Level_7/Gate: TrapBird.pos1: not set"), std::string::npos) << out;
  EXPECT_NE(out.find(file + ": Level_7: Level_7/Gate: TrapBird.trapMove: not set"), std::string::npos) << out;
}

}  // namespace
