// Bombs and charges on small fixture levels: what sets each off, which blast
// area comes on and when, and the chains.
#include <gtest/gtest.h>

#include "characters/Characters.h"
#include "mechanisms/Explosives.h"
#include "mechanisms/PropFixture.h"

using namespace lw;
using lw::testing::PropFixture;

namespace {

// Sets off bombs and charges and follows the blasts that result. Each test loads a level from JSON
// pieces, then either drops something into contact or hands a parked collider straight to
// OnTriggerEnter, which fixes the moment of the first bang. Blast areas are found by object path
// and count as live when their collider is enabled or their object is active, depending on the
// class. Bangs are counted through Sounds and timed with RunRecording, starting after the level
// has loaded. Tests that load several levels rebuild the fixture between them.
class ExplosivesTest : public PropFixture {};

// A bomb resting in the air over the ground, with its blast area as a child.
std::string BombOver(Vec2 at) {
  // The blast's collider starts disabled, so finding it enabled later means that the bomb armed
  // it. The script refers to an effect named Sparks that is not part of this piece, so the caller
  // has to add it to the level.
  return PropFixture::Box(
      "Bomb", at, {0.6f, 0.6f}, "Dangerous", "Dynamic", false,
      R"({"type": "ShapeRenderer", "shape": "Circle", "radius": 0.3}, {"type": "Boom", "effect": "Sparks", "boxBoomExplode": "Bomb/Blast"})",
      R"({"name": "Blast", "tag": "Dangerous", "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [2, 2], "enabled": false}]})");
}

TEST_F(ExplosivesTest, BombThatLandsExplodesButOnlyTheBoxBoomExplodeContactArmsItsBlast) {
  // In the last row the bomb comes to rest with its side at x = 0.3, short of the bystander's near
  // side at 0.65. The blast is 2 wide and reaches x = 1, so only the blast touches the character,
  // and that touch must not cause a second bang.
  struct Case {
    const char* what;
    std::string below;  // what the bomb falls on
    bool blast;
  } cases[] = {
      {"the ground", "", false},
      {"a BoxBoomExplode box", Box("Trigger", {0, -3}, {2, 0.3f}, "BoxBoomExplode"), true},
      // The armed blast reaches a character the bomb itself never touched: still one bang.
      {"a BoxBoomExplode box beside a character",
       Box("Trigger", {0, -3}, {2, 0.3f}, "BoxBoomExplode") + ", " + Box("Bystander", {0.8f, -2.2f}, {0.3f, 0.6f}, "OtherCharacter", "", true),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The separator is added only when there is something to follow it, because JSON does not
    // accept a trailing comma.
    StartWith(BombOver({0, -1}) + ", " + Effect("Sparks") + (c.below.empty() ? "" : ", " + c.below));
    auto* bomb = Get<Boom>("Bomb");
    ASSERT_NE(bomb, nullptr);
    const int before = Sounds();
    // The bomb's own collider going off marks the explosion. From y = -1 the fall to the ground at
    // -6 takes about a second, well within the limit.
    ASSERT_TRUE(RunUntil([&] { return !Get<BoxCollider2D>("Bomb")->enabled(); }, 3));
    EXPECT_EQ(Sounds(), before + 1);
    EXPECT_EQ(SoundManager::instance->lastClip().name, "explosion");
    EXPECT_FALSE(Get<ShapeRenderer>("Bomb")->enabled());
    EXPECT_TRUE(EffectShown("Sparks"));
    EXPECT_NEAR(Find("Sparks")->position().x, Find("Bomb")->position().x, 1e-4);
    EXPECT_EQ(Get<BoxCollider2D>("Bomb/Blast")->enabled(), c.blast);
    Frames(30);
    EXPECT_EQ(Sounds(), before + 1) << "one explosion only";
  }
}

// The blast areas and their delays: [class, fixture, what sets it off, delay].
TEST_F(ExplosivesTest, DelayedBlastAreasComeOnAfterTheirDelayAndNotBefore) {
  struct Case {
    const char* what;
    std::string pieces;
    std::string blastPath;
    bool blastIsObject;  // an object activated rather than a collider enabled
    double delay;
  } cases[] = {
      {"TNTLevel33",
       Box("Tnt", {0, -3}, {0.8f, 0.8f}, "Dangerous", "", true,
           R"({"type": "ShapeRenderer"}, {"type": "TNTLevel33", "sprite": "Tnt", "col2D": "Tnt", "effect": "Sparks", "boxExplode": "Tnt/Blast"})",
           Box("Blast", {0, -3}, {2, 2}, "Dangerous", "", true, "", "", false)),
       "Tnt/Blast", true, TNTLevel33::kBlastDelay},
      {"ColliderBoomLv49",
       Box("Tnt", {0, -3}, {0.8f, 0.8f}, "Dangerous", "", true,
           R"({"type": "ShapeRenderer"}, {"type": "ColliderBoomLv49", "effectBoom": "Sparks", "boxDangerous": "Tnt/Blast"})",
           Box("Blast", {0, -3}, {2, 2}, "Dangerous", "", true)),
       "Tnt/Blast", false, ColliderBoomLv49::kBlastDelay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // The two charges answer to different tags, so the falling box has to carry the one that suits
    // the class under test.
    const std::string setter = std::string(c.what) == "TNTLevel33" ? "Line" : "CheckBoomLevel49";
    StartWith(c.pieces + ", " + Effect("Sparks") + ", " + Box("Setter", {0, 1}, {0.4f, 0.4f}, setter, "Dynamic"));
    // Looks the blast up afresh at each call and reads the switch that the class uses: TNTLevel33
    // activates an object, ColliderBoomLv49 enables a collider.
    auto live = [&] {
      GameObject* blast = Find(c.blastPath);
      return c.blastIsObject ? blast->activeSelf() : blast->GetComponent<BoxCollider2D>()->enabled();
    };
    // The ColliderBoomLv49 piece does not ask for its blast box to start off, so the charge itself
    // must have disabled that collider by now.
    EXPECT_FALSE(live()) << "off from the start";
    const int before = Sounds();
    // The first new sound stands for the bang, and the blast's delay is measured from it.
    ASSERT_TRUE(RunUntil([&] { return Sounds() > before; }, 3)) << "the setter never set it off";
    const double bang = Now();
    EXPECT_EQ(SoundManager::instance->lastClip().name, "explosion");
    EXPECT_TRUE(EffectShown("Sparks"));
    ASSERT_TRUE(RunUntil(live, 1));
    EXPECT_NEAR(Now() - bang, c.delay, 1.0 / 60 + 1e-6);
  }
}

// A character standing still long enough is asleep in the physics; a blast
// area that comes on over it must still reach it.
TEST_F(ExplosivesTest, BlastAreaReachesACharacterThatHasFallenAsleep) {
  // The blast area covers y from -6 to -4 around the thug's x, while the charge itself hangs at x
  // = -2, away from him. The stick is parked at (6, 6) and serves only as the collider passed to
  // the handler.
  StartWith(R"({"name": "Thug", "template": "Prefabs/Thug", "position": [2, -6]})" + std::string(", ") +
            Box("Tnt", {-2, -3}, {0.8f, 0.8f}, "Untagged", "", true,
                R"({"type": "TNTLevel33", "col2D": "Tnt", "boxExplode": "Blast"})") + ", " +
            Box("Blast", {2, -5}, {3, 2}, "Dangerous", "", true, "", "", false) + ", " +
            Box("Stick", {6, 6}, {0.3f, 0.3f}, "Line", "Kinematic"),
            R"("otherCharacters": ["Thug"])");
  Seconds(3);
  auto* thug = Get<Rigidbody2D>("Thug");
  // Stops the test if he is still awake, since the blast reaching him would then say nothing about
  // sleeping bodies.
  ASSERT_TRUE(thug->IsSleeping()) << "the fixture needs a sleeping character";
  Get<TNTLevel33>("Tnt")->OnTriggerEnter(*Get<Collider2D>("Stick"));
  ASSERT_TRUE(RunUntil([&] { return Get<OtherCharacter>("Thug")->isDead; }, 1)) << "the blast did not reach him";
}

TEST_F(ExplosivesTest, ChainChargesGoOffInOrderAndOnlyTheFirstKindRestarts) {
  // Shared by both chains below. The thorns start kinematic and the blast area inactive, so a
  // change in either is the work of a chain.
  const std::string looks = Look("Tnt2") + ", " + Look("Tnt3") + ", " + Look("Plank") + ", " + Effect("E1") + ", " +
                            Effect("E2") + ", " + Effect("E3") + ", " + Effect("EW", {3, 3}) + ", " +
                            Box("Thorns", {3, 4}, {1, 0.3f}, "Dangerous", "Kinematic") + ", " +
                            Box("BlastArea", {0, -4}, {3, 2}, "Dangerous", "", true, "", "", false);
  // tnt_1 names the object that carries the script, so the first charge to vanish is the chain's
  // own renderer, while the other two are separate objects.
  const std::string lv63 =
      Box("Chain", {0, -4}, {1, 1}, "Untagged", "", true,
          R"({"type": "ShapeRenderer"}, {"type": "TrapBoomLv63", "effect_1": "E1", "effect_2": "E2", "effect_3": "E3",
              "effect_wook": "EW", "tnt_1": "Chain", "tnt_2": "Tnt2", "tnt_3": "Tnt3", "wook": "Plank", "thornFall": "Thorns"})");
  StartWith(lv63 + ", " + looks + ", " + Box("Stick", {6, 6}, {0.3f, 0.3f}, "Line", "Kinematic"));
  auto* chain = Get<TrapBoomLv63>("Chain");
  ASSERT_NE(chain, nullptr);
  // Moved after loading and away from the effect's parking place at x = 3, so the pieces can only
  // match 2.5 if the chain reads the plank's position when it breaks.
  Find("Plank")->SetPosition({2.5f, 1, 0});
  Collider2D* stick = Get<Collider2D>("Stick");
  chain->OnTriggerEnter(*stick);
  const double t0 = Now();
  EXPECT_EQ(SoundManager::instance->lastClip().name, "explosion");
  EXPECT_FALSE(Get<ShapeRenderer>("Chain")->enabled());
  EXPECT_TRUE(EffectShown("E1"));
  // The first bang was played inside OnTriggerEnter, before recording began, so only the second
  // and third moments are expected in the list.
  auto played = RunRecording(0.6);
  // Second bang at 0.2 s, third (and the plank) at 0.4 s.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_NEAR(played[0].t - t0, ChainCharge::kSecondDelay, 1.0 / 60 + 1e-6);
  EXPECT_EQ(played[0].count, 1);
  EXPECT_NEAR(played[1].t - t0, ChainCharge::kThirdDelay, 1.0 / 60 + 1e-6);
  // Two clips fall on the same moment, the third bang and the breaking plank, and the plank's
  // comes last.
  EXPECT_EQ(played[1].count, 2);
  EXPECT_EQ(played[1].last, "wood-break");
  EXPECT_FALSE(Find("Tnt2")->activeSelf());
  EXPECT_FALSE(Find("Tnt3")->activeSelf());
  EXPECT_FALSE(Find("Plank")->activeSelf());
  EXPECT_NEAR(Find("EW")->position().x, 2.5f, 1e-4) << "the plank's pieces show where the plank was";
  EXPECT_FALSE(Get<Rigidbody2D>("Thorns")->isKinematic());
  // Every entry of the line starts it again.
  chain->OnTriggerEnter(*stick);
  EXPECT_EQ(RunRecording(0.6).size(), 2u);

  // The other chain runs once and brings up its blast area; an enemy sets it off too.
  TearDown();
  SetUp();
  // This chain has no plank or thorns to release; its last step is the area named by boxBoom.
  const std::string lv80 =
      Box("Chain", {0, -4}, {1, 1}, "Untagged", "", true,
          R"({"type": "ShapeRenderer"}, {"type": "TrapBoomLv80", "effect_1": "E1", "effect_2": "E2", "effect_3": "E3",
              "tnt_1": "Chain", "tnt_2": "Tnt2", "tnt_3": "Tnt3", "boxBoom": "BlastArea"})");
  StartWith(lv80 + ", " + looks + ", " + Box("Enemy", {6, 6}, {0.3f, 0.3f}, "OtherCharacter", "Kinematic"));
  auto* once = Get<TrapBoomLv80>("Chain");
  ASSERT_NE(once, nullptr);
  once->OnTriggerEnter(*Get<Collider2D>("Enemy"));
  EXPECT_TRUE(once->isExplo);
  EXPECT_FALSE(Find("BlastArea")->activeSelf());
  played = RunRecording(0.6);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_TRUE(Find("BlastArea")->activeSelf());
  once->OnTriggerEnter(*Get<Collider2D>("Enemy"));
  EXPECT_TRUE(RunRecording(0.6).empty()) << "runs once";
}

// Which box an outcome charge switches on: (protection stands, switch shows) -> box.
TEST_F(ExplosivesTest, OutcomeChargesPickTheirBoxFromProtectionAndSwitch) {
  struct Case {
    bool protect, follow;
    const char* box;
  } cases[] = {{false, false, "Lose"}, {false, true, "Lose"}, {true, true, "Win2"}, {true, false, "Win"}};
  // Both classes are reached through their common type OutcomeCharge and must give the same four
  // answers, so the table is run once for each.
  for (const char* cls : {"TNTLevel16", "TrapBoomLv16"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cls) + (c.protect ? " protected" : " unprotected") + (c.follow ? " switch" : ""));
      TearDown();
      SetUp();
      // This text already ends with its separator, which is why the next piece is appended without
      // a comma.
      const std::string boxes = OutcomeBoxes();
      const std::string extra = std::string(cls) == "TrapBoomLv16" ? R"(, "boxWin3": "Win3")" : "";
      // The two inputs are set through the objects' active state: Protect stands or not, Follow
      // shows or not. With both on, the charge has to pick Win2.
      StartWith(boxes + Box("Protect", {-3, 2}, {1, 1}, "Untagged", "", true, "", "", c.protect) + ", " +
                Look("Follow", c.follow) + ", " + Look("Wood") + ", " + Effect("Sparks") + ", " +
                Box("Tnt", {0, -4}, {0.8f, 0.8f}, "Untagged", "Kinematic", true,
                    R"({"type": "ShapeRenderer"}, {"type": ")" + std::string(cls) +
                        R"(", "boxWin": "Win", "boxLose": "Lose", "boxWin2": "Win2", "boxProtectGirl": "Protect",
                           "wood": "Wood", "effect": "Sparks", "switchFllow": "Follow")" + extra + "}") +
                ", " + Box("Stick", {6, 6}, {0.3f, 0.3f}, "Line", "Kinematic"));
      auto* tnt = Get<OutcomeCharge>("Tnt");
      ASSERT_NE(tnt, nullptr);
      tnt->OnTriggerEnter(*Get<Collider2D>("Stick"));
      // All four boxes are checked, so a charge that arms a second one fails too. Win3 stays off
      // in every row because the line, not a Dangerous object, is what enters.
      for (const char* b : {"Win", "Lose", "Win2", "Win3"})
        EXPECT_EQ(Get<BoxCollider2D>(b)->enabled(), std::string(b) == c.box) << b;
      EXPECT_FALSE(Find("Wood")->activeSelf());
      EXPECT_FALSE(Get<ShapeRenderer>("Tnt")->enabled());
    }
  }
}

TEST_F(ExplosivesTest, TrapBoomLv16CountsOnlyItsFirstEntryAndADangerousOneAlsoArmsBoxWin3) {
  StartWith(OutcomeBoxes() + Box("Protect", {-3, 2}, {1, 1}, "Untagged", "", true) + ", " + Look("Follow", false) + ", " +
            Look("Wood") + ", " + Effect("Sparks") + ", " +
            Box("Tnt", {0, -4}, {0.8f, 0.8f}, "Untagged", "Kinematic", true,
                R"({"type": "ShapeRenderer"}, {"type": "TrapBoomLv16", "boxWin": "Win", "boxLose": "Lose", "boxWin2": "Win2",
                    "boxWin3": "Win3", "boxProtectGirl": "Protect", "wood": "Wood", "effect": "Sparks", "switchFllow": "Follow"})") +
            ", " + Box("Spike", {6, 6}, {0.3f, 0.3f}, "Dangerous", "Kinematic") + ", " +
            Box("Stick", {-6, 6}, {0.3f, 0.3f}, "Line", "Kinematic"));
  auto* tnt = Get<TrapBoomLv16>("Tnt");
  ASSERT_NE(tnt, nullptr);
  const int before = Sounds();
  tnt->OnTriggerEnter(*Get<Collider2D>("Spike"));
  EXPECT_TRUE(tnt->showEf);
  EXPECT_EQ(Sounds(), before + 1);
  EXPECT_TRUE(Get<BoxCollider2D>("Win3")->enabled());
  EXPECT_TRUE(Get<BoxCollider2D>("Win")->enabled());
  EXPECT_TRUE(Find("Wood")->activeSelf()) << "only the line takes the wood away";
  // The body is looked for one step after the entry, not in the same moment.
  Frames(1);
  EXPECT_EQ(Find("Tnt")->GetComponent<Rigidbody2D>(), nullptr) << "its body is gone";
  EXPECT_NEAR(Find("Tnt")->position().y, -4, 1e-4) << "it stays where it is";
  // A later line entry changes nothing.
  Find("Protect")->SetActive(false);
  tnt->OnTriggerEnter(*Get<Collider2D>("Stick"));
  EXPECT_EQ(Sounds(), before + 1);
  EXPECT_FALSE(Get<BoxCollider2D>("Lose")->enabled());
  EXPECT_TRUE(Find("Wood")->activeSelf());
}

TEST_F(ExplosivesTest, PlankHoldingABombDropsItAndLetsTheLineThrough) {
  // The bomb's underside and the plank's top are both at -0.85, so it sits right on the plank,
  // held by its kinematic body until rgbBoom releases it. The line comes down on the other side,
  // at x = -0.5.
  StartWith(Box("Plank", {0, -1}, {3, 0.3f}, "Untagged", "", false,
                R"({"type": "ShapeRenderer"}, {"type": "TrapWookLv16", "effect": "Chips", "rgbBoom": "Bomb"})") +
            ", " + Box("Bomb", {1, -0.6f}, {0.5f, 0.5f}, "Dangerous", "Kinematic") + ", " + Effect("Chips") + ", " +
            FallingLine("Stick", {-0.5f, 1}));
  // This plank stays active when it breaks, so its collider turning into a trigger is the sign to
  // wait for.
  ASSERT_TRUE(RunUntil([&] { return Get<BoxCollider2D>("Plank")->isTrigger; }, 3));
  EXPECT_EQ(SoundManager::instance->lastClip().name, "wood-break");
  EXPECT_FALSE(Get<Rigidbody2D>("Bomb")->isKinematic());
  EXPECT_FALSE(Get<ShapeRenderer>("Plank")->enabled());
  EXPECT_TRUE(Find("Plank")->activeSelf());
  // Forty steps are two thirds of a second, in which free fall covers about 2.2 units. That takes
  // the bomb from -0.6 to about -2.8, well past the limit of -1.5.
  Frames(40);
  EXPECT_LT(Find("Stick")->position().y, -2) << "the line falls through";
  EXPECT_LT(Find("Bomb")->position().y, -1.5) << "the bomb falls";
}

// Bad level data: one clear error line each, and the level still plays.
TEST_F(ExplosivesTest, MissingOrEmptyBlastAreasAreReportedAndTheLevelPlays) {
  // The bomb lacks all its links, while the chain names a blast object that exists but has no
  // collider, so a missing link and an unusable one are both covered.
  StartWith(Box("Bomb", {0, -1}, {0.6f, 0.6f}, "Dangerous", "Dynamic", false, R"({"type": "Boom"})") + ", " +
            Box("Chain", {2, -4}, {1, 1}, "Untagged", "", true, R"({"type": "TrapBoomLv80", "boxBoom": "Empty"})") + ", " +
            R"({"name": "Empty", "active": false})");
  EXPECT_TRUE(HasError("Boom on Game/LevelParent/Level_7/Bomb: boxBoomExplode: not set"));
  EXPECT_TRUE(HasError("Boom on Game/LevelParent/Level_7/Bomb: effect: not set"));
  EXPECT_TRUE(HasError("TrapBoomLv80 on Game/LevelParent/Level_7/Chain: boxBoom: the blast area has no collider"));
  EXPECT_TRUE(HasError("TrapBoomLv80 on Game/LevelParent/Level_7/Chain: tnt_1: not set"));
  // Its collider still has to go off on landing, although there is no effect to show and no blast
  // to arm.
  ASSERT_TRUE(RunUntil([&] { return !Get<BoxCollider2D>("Bomb")->enabled(); }, 3)) << "the bomb still goes off";
  Get<TrapBoomLv80>("Chain")->OnTriggerEnter(*Get<Collider2D>("Bomb"));  // not a setter: nothing
  Frames(30);
  EXPECT_FALSE(level()->isWin || level()->isLose);
}

}  // namespace
