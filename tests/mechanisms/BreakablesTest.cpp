// Planks, stones, lasers, seesaws and the vanish effect on small fixture levels.
#include <gtest/gtest.h>

#include "mechanisms/Breakables.h"
#include "mechanisms/ObjMove.h"
#include "mechanisms/PropFixture.h"
#include "mechanisms/Seesaws.h"

using namespace lw;
using lw::testing::PropFixture;

namespace {

// Loads small levels written as JSON fragments and checks what each breakable or flinging
// mechanism does when something touches it. A test joins the fragments with commas and passes them
// to StartWith, then lets a falling box or line make the contact or calls the contact handler by
// hand. RunUntil steps the level until a condition holds or its time runs out, and objects are
// then looked up by name to read their state. A test that needs another level calls TearDown and
// SetUp in between.
class BreakablesTest : public PropFixture {};

// A plank across the middle with its pieces effect beside it.
std::string Plank(const std::string& cls, bool trigger, const std::string& fields = "") {
  // The extra fields land inside the script's JSON object right after effect, so the argument must
  // begin with its own comma, as in , "girlMove": "Rider". The result ends without a comma, which
  // callers add. The object's name is fixed, so a level can hold one such plank.
  return PropFixture::Box("Plank", {0, -2}, {3, 0.3f}, "Untagged", "", trigger,
                          R"({"type": "ShapeRenderer"}, {"type": ")" + cls + R"(", "effect": "Chips")" + fields + "}") +
         ", " + PropFixture::Effect("Chips");
}

// [class, trigger, what falls on it, breaks, clip played, pieces shown, stays active]
TEST_F(BreakablesTest, EachPlankBreaksOnceOnItsOwnCauseWithItsOwnSteps) {
  // Sound and pieces are separate columns because WoodLevel23 shows its pieces without a clip. Tag
  // and trigger count together: a solid WoodBroken ignores a Dangerous box, while the same class
  // as a trigger breaks on one.
  struct Case {
    const char* cls;
    bool trigger;
    const char* tag;  // of the falling box
    bool breaks, sound, pieces, staysActive;
  } cases[] = {
      {"WoodBroken", false, "Line", true, true, true, false},
      {"WoodBroken", true, "Dangerous", true, true, true, false},
      {"WoodBroken", false, "Dangerous", false, false, false, true},
      {"WoodBrokenLv78", false, "Dangerous", true, true, true, false},
      {"WoodBrokenLv78", false, "Line", false, false, false, true},
      {"WoodLevel23", false, "Line", true, false, true, false},
      {"WoodLevel30", true, "Line", true, true, true, false},
      {"WookBrokenLv53", true, "Dangerous", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + (c.trigger ? " trigger, " : " solid, ") + c.tag);
    // The test framework has already run SetUp once, so each pass closes the open fixture before
    // making a new one, and the framework's own TearDown closes the last.
    TearDown();
    SetUp();
    StartWith(Plank(c.cls, c.trigger) + ", " + Box("Faller", {0, 0}, {0.8f, 0.3f}, c.tag, "Dynamic"));
    const int before = Sounds();
    // The result is not asserted because some rows must run out the full 1.5 s with the plank
    // intact; the next line judges both outcomes.
    RunUntil([&] { return !Find("Plank")->activeSelf(); }, 1.5);
    EXPECT_EQ(!Find("Plank")->activeSelf(), c.breaks);
    EXPECT_EQ(Sounds() - before, c.sound ? 1 : 0);
    if (c.sound) {
      EXPECT_EQ(SoundManager::instance->lastClip().name, "wood-break");
    }
    EXPECT_EQ(EffectShown("Chips"), c.pieces);
    if (c.pieces) {
      EXPECT_NEAR(Find("Chips")->position().y, -2, 1e-4) << "the pieces start where the plank was";
    }
    Frames(60);
    EXPECT_EQ(Sounds() - before, c.sound ? 1 : 0) << "breaks only once";
  }
}

TEST_F(BreakablesTest, PlanksWithTheirOwnStepsSnowballShelfGloveWallAndSilentBridge) {
  // A shelf that holds snowballs lets them roll and lets the line through.
  StartWith(Plank("WoodLevel14", false, R"(, "listSnowBall": ["Ball"])") + ", " +
            Box("Ball", {1, -1.5f}, {0.5f, 0.5f}, "Dangerous", "Kinematic") + ", " + FallingLine("Stick", {-0.5f, 0}));
  ASSERT_TRUE(RunUntil([&] { return !Find("Plank")->activeSelf(); }, 1.5));
  EXPECT_FALSE(Get<Rigidbody2D>("Ball")->isKinematic());
  EXPECT_TRUE(Get<BoxCollider2D>("Plank")->isTrigger);

  // A wall only the glove breaks: it stays active, unseen, without collider, and the glove's collider goes.
  TearDown();
  SetUp();
  // sprite and col both point back at the wall, so the renderer and collider read below are its
  // own. The glove and the stick are parked at y = 3, clear of the wall's top at -2.5, and reach
  // it only through the direct calls.
  StartWith(Box("Wall", {0, -4}, {0.4f, 3}, "Untagged", "", false,
                R"({"type": "ShapeRenderer"}, {"type": "WoodLevel26", "sprite": "Wall", "col": "Wall", "effect": "Chips"})") +
            ", " + Effect("Chips") + ", " + Box("Glove", {3, 3}, {0.5f, 0.5f}, "TrapPunchSpring", "Kinematic", true) + ", " +
            Box("Stick", {-3, 3}, {0.5f, 0.5f}, "Line", "Kinematic", true));
  auto* wall = Get<WoodLevel26>("Wall");
  // The line has to go first: once the glove has switched the collider off, this check could no
  // longer show that the line was ignored.
  wall->OnTriggerEnter(*Get<Collider2D>("Stick"));
  EXPECT_TRUE(Get<BoxCollider2D>("Wall")->enabled()) << "the line does not break it";
  wall->OnTriggerEnter(*Get<Collider2D>("Glove"));
  EXPECT_TRUE(Find("Wall")->activeSelf());
  EXPECT_FALSE(Get<BoxCollider2D>("Wall")->enabled());
  EXPECT_FALSE(Get<ShapeRenderer>("Wall")->enabled());
  EXPECT_FALSE(Get<BoxCollider2D>("Glove")->enabled());
  EXPECT_TRUE(EffectShown("Chips"));

  // The bridge breaks at the line's touch without pieces; the Lv67 plank also switches off its laser box.
  TearDown();
  SetUp();
  // Each breaker gets its own line: Stick comes down at x = -2 on the bridge, Stick2 at 0.5 on the
  // plank. The laser stands apart at (3, 3), so its collider goes off through the plank's
  // boxLazeFollow link, not through a touch.
  StartWith(Box("Bridge", {-2, -2}, {2, 0.3f}, "Untagged", "", false, R"({"type": "WookBreakLv31"})") + ", " +
            Plank("WoodBrokenLv67", false, R"(, "boxLazeFollow": "Laser")") + ", " +
            Box("Laser", {3, 3}, {0.2f, 3}, "Dangerous", "", true) + ", " + FallingLine("Stick", {-2, 0}) + ", " +
            FallingLine("Stick2", {0.5f, 0}));
  ASSERT_TRUE(RunUntil([&] { return !Find("Bridge")->activeSelf() && !Find("Plank")->activeSelf(); }, 1.5));
  EXPECT_FALSE(Get<BoxCollider2D>("Laser")->enabled());
}

TEST_F(BreakablesTest, GondolaFloorBrokenByTheLineDropsTheGirlUprightAndStopsHerRide) {
  StartWith(R"({"name": "Rider", "template": "Prefabs/Girl", "position": [0, -1.7],
               "components": [{"type": "ObjMove", "pos1": "P1", "pos2": "P2", "trapMove": "Rider", "speed": 0.5}]},
             {"name": "P1", "position": [0, -1.7]}, {"name": "P2", "position": [1, -1.7]}, )" +
            Plank("WookBrokenLv53", false, R"(, "girlMove": "Rider")") + ", " + FallingLine("Stick", {-1.2f, 0}));
  ASSERT_TRUE(RunUntil([&] { return !Find("Plank")->activeSelf(); }, 1.5));
  auto* rb = Get<Rigidbody2D>("Rider");
  EXPECT_FALSE(rb->isKinematic());
  EXPECT_TRUE(rb->freezeRotation);
  // The level data filled this field with the rider herself, so finding it empty shows that the
  // breaking plank cleared it.
  EXPECT_FALSE(Get<ObjMove>("Rider")->trapMove) << "her mover stopped";
  const float y = Find("Rider")->position().y;
  Frames(20);
  EXPECT_LT(Find("Rider")->position().y, y - 0.2f) << "she falls";
}

TEST_F(BreakablesTest, StonesKnockAwayWoodAndTheLineMakesThe48StoneLooseAndLight) {
  // The roof has a tag but no script, so its breaking and the clip must come from the stone, which
  // drops about 2.55 units onto it once the line has freed it.
  StartWith(Box("Stone", {0, 0}, {0.6f, 0.6f}, "Dangerous", "Kinematic", false,
                R"({"type": "StoneLV48", "effect": "Dust"})") + ", " + Effect("Dust") + ", " +
            Box("Roof", {0, -3}, {2, 0.3f}, "WoodLevel3") + ", " + FallingLine("Stick", {0, 1}));
  ASSERT_TRUE(RunUntil([&] { return !Get<Rigidbody2D>("Stone")->isKinematic(); }, 1.5));
  EXPECT_FLOAT_EQ(Get<Rigidbody2D>("Stone")->mass, StoneLV48::kLooseMass);
  ASSERT_TRUE(RunUntil([&] { return !Find("Roof")->activeSelf(); }, 2));
  EXPECT_EQ(SoundManager::instance->lastClip().name, "wood-break");
  EXPECT_TRUE(EffectShown("Dust"));
  EXPECT_NEAR(Find("Dust")->position().z, 0, 1e-6);
}

TEST_F(BreakablesTest, LasersBurnAwayWhatTouchesThem) {
  StartWith(Box("Beam", {0, -3}, {3, 0.2f}, "Dangerous", "", false, R"({"type": "TrapLazeLv58", "effect": "Burn"})") +
            ", " + Effect("Burn") + ", " + FallingLine("Stick", {0, -2}) + ", " +
            Box("Item", {3, -3}, {0.2f, 2}, "Dangerous", "", true, R"({"type": "TrapLazeItemLineLv67", "effect": "Burn2"})") +
            ", " + Effect("Burn2") + ", " + FallingLine("Stick2", {3, -1}));
  ASSERT_TRUE(RunUntil([&] { return !Find("Stick")->activeSelf(); }, 1.5));
  EXPECT_TRUE(EffectShown("Burn"));
  ASSERT_TRUE(RunUntil([&] { return EffectShown("Burn2"); }, 1.5));
  const double t = Now();
  EXPECT_TRUE(Find("Stick2")->activeSelf()) << "burnt a moment later";
  ASSERT_TRUE(RunUntil([&] { return !Find("Stick2")->activeSelf(); }, 1));
  // Conditions are looked at only between steps, so the measured delay may be off by one step of
  // 1/60 s; the extra millionth absorbs rounding.
  EXPECT_NEAR(Now() - t, TrapLazeItemLineLv67::kBurnDelay, 1.0 / 60 + 1e-6);
  EXPECT_FALSE(Get<BoxCollider2D>("Item")->enabled());
}

TEST_F(BreakablesTest, SeesawFlingsOnlyTheFirstCharacterAndGivesABodyToOneWithout) {
  // The first character has no body of its own: a trigger box tagged "OtherCharacter".
  StartWith(Box("Seesaw", {0, -5.5f}, {3, 0.3f}, "Untagged", "", true, R"({"type": "Seesaw", "force": [120, 600]})") + ", " +
            Box("First", {0, -5.5f}, {0.5f, 0.5f}, "OtherCharacter", "", true) + ", " +
            Box("Second", {1, -5.5f}, {0.5f, 0.5f}, "OtherCharacter", "Kinematic", true));
  auto* seesaw = Get<Seesaw>("Seesaw");
  seesaw->OnTriggerEnter(*Get<Collider2D>("First"));
  EXPECT_TRUE(seesaw->isDone);
  EXPECT_EQ(SoundManager::instance->lastClip().name, "seesaw");
  auto* rb = Get<Rigidbody2D>("First");
  ASSERT_NE(rb, nullptr) << "a body was added";
  EXPECT_FALSE(Get<BoxCollider2D>("First")->isTrigger) << "made solid";
  seesaw->OnTriggerEnter(*Get<Collider2D>("Second"));
  EXPECT_TRUE(Get<Rigidbody2D>("Second")->isKinematic()) << "the second is not flung";
  Frames(1);
  // One step of force: velocity = force x step / mass.
  EXPECT_NEAR(rb->velocity().y, 600.0f / 60 / rb->mass + -9.81f / 60 * rb->gravityScale, 0.5f);
  EXPECT_GT(rb->velocity().x, 1.5f);
  Frames(20);
  EXPECT_GT(Find("First")->position().y, -4) << "launched";

  // The mortar flings its bomb when the line lands on it; the line itself is not pushed.
  TearDown();
  SetUp();
  // Bomb is a bare object with no components, so a Rigidbody2D found on it later was added by the
  // seesaw.
  StartWith(Box("Seesaw", {0, -4}, {3, 0.3f}, "Untagged", "", false,
                R"({"type": "SeesawLV49", "force": [200, 500], "objBoom": "Bomb"})") + ", " +
            R"({"name": "Bomb", "position": [3, -3]})" + ", " + FallingLine("Stick", {0, -3}));
  ASSERT_TRUE(RunUntil([&] { return Get<SeesawLV49>("Seesaw")->isDone; }, 1.5));
  ASSERT_NE(Get<Rigidbody2D>("Bomb"), nullptr);
  Frames(10);
  EXPECT_GT(Find("Bomb")->position().y, -3);
  EXPECT_LT(Get<Rigidbody2D>("Stick")->velocity().y, 1) << "the line is not pushed";
}

TEST_F(BreakablesTest, ShowEffectPlaysWhenItsObjectGoesOrLands) {
  // Both effects are parked at (3, 3), so finding them elsewhere shows that ShowEffect moved them.
  // The crate has no body and stays at y = 2 until it is switched off.
  StartWith(Box("Crate", {0, 2}, {0.5f, 0.5f}, "Untagged", "", false,
                R"({"type": "ShowEffect", "effect": "Puff", "typeShowEffect": "Disable"})") + ", " + Effect("Puff", {3, 3}) +
            ", " + Box("Rock", {-2, -3}, {0.5f, 0.5f}, "Untagged", "Dynamic", false,
                       R"({"type": "ShowEffect", "effect": "Dust", "typeShowEffect": "Detection"})") + ", " + Effect("Dust", {3, 3}));
  EXPECT_FALSE(EffectShown("Puff"));
  Find("Crate")->SetActive(false);
  EXPECT_TRUE(EffectShown("Puff"));
  EXPECT_NEAR(Find("Puff")->position().y, 2, 1e-4);
  ASSERT_TRUE(RunUntil([&] { return EffectShown("Dust"); }, 2)) << "landing on the ground";
  // The dust belongs at the contact on the ground's top, -6. The rock's centre comes to rest at
  // -5.75, which the 0.05 margin rules out.
  EXPECT_NEAR(Find("Dust")->position().y, -6, 0.05);
}

TEST_F(BreakablesTest, BadDataIsReportedAndTheLevelStillPlays) {
  StartWith(Box("Plank", {0, -2}, {3, 0.3f}, "Untagged", "", false,
                R"({"type": "WoodBroken", "effect": "NoPieces"})") + ", " +
            R"({"name": "NoPieces", "components": [{"type": "ParticleEffect", "burst": 0}]})" + ", " +
            Box("Seesaw", {2, -5}, {2, 0.3f}, "Untagged", "", false, R"({"type": "SeesawLV49"})") + ", " +
            FallingLine("Stick", {0, 0}));
  EXPECT_TRUE(HasError("WoodBroken on Game/LevelParent/Level_7/Plank: effect: breaks into no pieces"));
  EXPECT_TRUE(HasError("SeesawLV49 on Game/LevelParent/Level_7/Seesaw: objBoom: not set"));
  EXPECT_TRUE(HasError("SeesawLV49 on Game/LevelParent/Level_7/Seesaw: force: zero"));
  ASSERT_TRUE(RunUntil([&] { return !Find("Plank")->activeSelf(); }, 1.5)) << "the plank still breaks";
  Get<SeesawLV49>("Seesaw")->OnCollisionBegin(Collision2D{Get<Collider2D>("Stick")});
  EXPECT_TRUE(Get<SeesawLV49>("Seesaw")->isDone);
}

}  // namespace
