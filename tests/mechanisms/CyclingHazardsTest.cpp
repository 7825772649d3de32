// The cycling hazards: their on/off timing, and what each does to the line
// and to hazards that touch it.
#include <gtest/gtest.h>

#include "mechanisms/CyclingHazards.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "support/MechanismFixture.h"

using namespace lw;

namespace {

// Checks hazards that switch themselves on and off, first their timing against a table and then
// what a touch does. Laser and Arc each write one JSON object whose script fields point back at
// its own name, so names must differ within a level. A test loads them with StartWith before
// Stroke draws the line, and it keeps the pointer from gc->lineObject() to ask about the line
// after a hazard has hidden it. Elapsed times are differences of Now(), no finer than one step.
std::string Laser(const std::string& name, float y, float on, float off, const std::string& tag = "Dangerous") {
  return R"({"name": ")" + name + R"(", "tag": ")" + tag + R"(", "position": [0, )" + std::to_string(y) + R"(],
    "components": [{"type": "LineRenderer", "positions": [[-4, 0], [4, 0]]},
                   {"type": "BoxCollider2D", "size": [8, 0.2]},
                   {"type": "TrapLaze", "sprite": ")" + name + R"(", "col": ")" + name + R"(",
                    "timeLazeOn": )" + std::to_string(on) + R"(, "timeLazeOff": )" + std::to_string(off) + "}]}";
}

// The glow and the sparks are children addressed by path, such as Arc32/Glow, so several arcs in
// one level do not mix up their parts. cls selects the script, and both arc classes read the same
// fields.
std::string Arc(const std::string& name, const std::string& cls, float y, float on, float off) {
  return R"({"name": ")" + name + R"(", "tag": "Dangerous", "position": [0, )" + std::to_string(y) + R"(],
    "components": [{"type": "BoxCollider2D", "size": [8, 0.2]},
                   {"type": ")" + cls + R"(", "electric": ")" + name + R"(/Glow", "col": ")" + name + R"(",
                    "effect": ")" + name + R"(/Sparks", "timeElectricOn": )" + std::to_string(on) +
         R"(, "timeElectricOff": )" + std::to_string(off) + R"(}],
    "children": [{"name": "Glow", "components": [{"type": "ShapeRenderer"}]},
                 {"name": "Sparks", "components": [{"type": "ParticleEffect", "burst": 8}]}]})";
}

class CyclingHazardsTest : public lw::testing::MechanismFixture {};

TEST_F(CyclingHazardsTest, EachHazardIsOnFromItsFirstFrameThenFollowsItsOnAndOffTimes) {
  StartWith(Laser("Laser", 6, 1.0f, 0.5f) + ", " + Arc("Arc32", "TrapElectricLevel32", 5, 0.4f, 0.3f) + ", " +
            Arc("Arc76", "TrapElectricLevel76", 4, 0.25f, 1.0f));
  auto* laser = Get<TrapLaze>("Laser");
  auto* arc32 = Get<TrapElectricLevel32>("Arc32");
  auto* arc76 = Get<TrapElectricLevel76>("Arc76");
  ASSERT_TRUE(laser && arc32 && arc76);
  ASSERT_TRUE(RunUntil([&] { return laser->isOn(); }, 1));
  const double t0 = Now();
  // Seconds after the first frame, and whether each hazard is on then (its
  // look and its collider together). Sampled a frame clear of each switch.
  struct Row {
    double at;
    bool laser, arc32, arc76;
  };
  // A hazard repeats every on time plus off time: 1.5 s for the laser, 0.7 s for Arc32, 1.25 s for
  // Arc76. Arc32 is therefore on up to 0.4, off up to 0.7 and on again up to 1.1, which gives its
  // rows at 0.38, 0.42, 0.68 and 0.72.
  const Row rows[] = {
      {0.0, true, true, true},    {0.23, true, true, true},   {0.27, true, true, false},
      {0.38, true, true, false},  {0.42, true, false, false}, {0.68, true, false, false},
      {0.72, true, true, false},  {0.98, true, true, false},  {1.02, false, true, false},
      {1.13, false, false, false}, {1.27, false, false, true}, {1.48, false, true, true},
      {1.52, true, true, false},  {2.48, true, true, false}, {2.52, false, false, true},
  };
  // Time only runs forward here, so the rows must stay in ascending order. The small margin in the
  // wait keeps rounding from adding a step.
  for (const Row& r : rows) {
    while (Now() - t0 < r.at - 1e-9) Frames(1);
    SCOPED_TRACE("at " + std::to_string(r.at) + " s");
    EXPECT_EQ(laser->isOn(), r.laser);
    EXPECT_EQ(laser->sprite->enabled(), r.laser);
    EXPECT_EQ(laser->col->enabled(), r.laser);
    EXPECT_EQ(arc32->isOn(), r.arc32);
    EXPECT_EQ(arc32->electric->activeSelf(), r.arc32);
    EXPECT_EQ(arc32->col->enabled(), r.arc32);
    EXPECT_EQ(arc76->isOn(), r.arc76);
    EXPECT_EQ(arc76->electric->activeSelf(), r.arc76);
  }
}

TEST_F(CyclingHazardsTest, LaserBurnsTheLineAtOnceAndStaysOnAndALineHideLevelIsLostOnTime) {
  StartWith(Laser("Laser", -2, 1.0f, 0.5f), "\"lineHide\": true");
  auto* laser = Get<TrapLaze>("Laser");
  Stroke(HorizontalStroke(-1, 1, 0));
  const double released = Now();
  GameObject* line = gc->lineObject();
  ASSERT_TRUE(RunUntil([&] { return !line->activeSelf(); }, 2));
  EXPECT_TRUE(laser->isOn());
  // active and isOn() are separate: after the burn the first is false while the laser itself stays
  // on.
  EXPECT_FALSE(laser->active);
  Seconds(1.5);  // several of its periods
  EXPECT_TRUE(laser->isOn());
  EXPECT_TRUE(laser->sprite->enabled());
  // With lineHide the waiting actions are never armed: lost at the completion delay.
  ASSERT_TRUE(RunUntil([&] { return level()->isLose || level()->isWin; }, 5));
  EXPECT_TRUE(level()->isLose);
  EXPECT_NEAR(Now() - released, 2.0, 2.0 / 60);
}

TEST_F(CyclingHazardsTest, Arc32SparksAtTheTouchAndHidesTheLineATenthOfASecondLater) {
  // An on time of 10 s outlasts the waits below, so the arc cannot switch off before the line
  // reaches it.
  StartWith(Arc("Arc", "TrapElectricLevel32", -2, 10, 1));
  auto* arc = Get<TrapElectricLevel32>("Arc");
  GameObject* sparks = Find("Arc/Sparks");
  Stroke(HorizontalStroke(-1, 1, 0));
  GameObject* line = gc->lineObject();
  ASSERT_TRUE(RunUntil([&] { return sparks->GetComponent<ParticleEffect>()->isPlaying(); }, 2));
  const double touched = Now();
  EXPECT_NEAR(sparks->position().y, -1.9f, 0.15f);  // at the contact point, on the arc's top
  EXPECT_NEAR(sparks->position().x, 0, 1.1f);
  EXPECT_TRUE(line->activeSelf());
  ASSERT_TRUE(RunUntil([&] { return !line->activeSelf(); }, 1));
  // The expected tenth of a second is six steps, and the margin allows one and a half steps either
  // way.
  EXPECT_NEAR(Now() - touched, 0.1, 1.5 / 60);
  EXPECT_TRUE(arc->isOn());
}

TEST_F(CyclingHazardsTest, Arc76HidesAHazardThatTouchesItAtOnceButIgnoresOtherBodies) {
  StartWith(Arc("Arc", "TrapElectricLevel76", -2, 10, 1) + ", " + Box("Rock", {-1, 0}, {0.5f, 0.5f}, "Dangerous", "Dynamic") +
            ", " + Box("Crate", {1.5f, 0}, {0.5f, 0.5f}, "Untagged", "Dynamic"));
  GameObject* rock = Find("Rock");
  GameObject* crate = Find("Crate");
  auto* sparks = Get<ParticleEffect>("Arc/Sparks");
  ASSERT_TRUE(RunUntil([&] { return !rock->activeSelf(); }, 2));
  EXPECT_TRUE(sparks->isPlaying());  // the same frame as the touch
  Seconds(1);
  EXPECT_TRUE(crate->activeSelf());  // it rests on the arc, untouched
  // The arc's top is at -2 + 0.1 = -1.9, and half the crate's height adds 0.25, so it rests at
  // -1.65.
  EXPECT_NEAR(crate->position().y, -1.65f, 0.1f);
}

}  // namespace
