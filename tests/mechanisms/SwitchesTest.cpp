// Switches and the traps they release, set off by a "Line" stick poked into
// their triggers or by the drawn line itself.
#include <gtest/gtest.h>

#include "characters/Characters.h"
#include "mechanisms/ObjMove.h"
#include "mechanisms/Switches.h"
#include "platform/core/Engine.h"
#include "platform/render/ParticleEffect.h"
#include "support/MechanismFixture.h"

using namespace lw;

namespace {

// Scenes are written as JSON text, and the helpers below supply its objects, which the tests join
// with commas and hand to StartWith. A component names other objects by path, so a switch called
// "S" finds its looks as "S/On" and "S/Off". The name given to Switch and the paths in its
// component's fields must agree.
class SwitchesTest : public lw::testing::MechanismFixture {
 protected:
  // A weightless stick with the given tag, parked far from everything. It is
  // dynamic: a kinematic body would not meet the switches' static triggers.
  static std::string Stick(const std::string& name = "Stick", const std::string& tag = "Line") {
    // The tag is a parameter because the switches decide by tag whether to react. Zero
    // gravityScale keeps the dynamic body where a test puts it, and as a trigger it overlaps
    // things without pushing them.
    return R"({"name": ")" + name + R"(", "tag": ")" + tag + R"(", "position": [-4, 7],
        "components": [{"type": "Rigidbody2D", "gravityScale": 0}, {"type": "BoxCollider2D", "isTrigger": true, "size": [0.3, 0.3]}]})";
  }
  // Puts the stick into the trigger at `at` for two frames, then takes it out again.
  void Poke(Vec2 at, const std::string& stick = "Stick") {
    // The stick is set down at its target directly, so it crosses no other trigger on the way. The
    // two frames after it leaves let the exit be seen, which makes the next Poke at the same place
    // a new entry. The place it returns to must match the parking position in Stick.
    GameObject* s = Find(stick);
    s->SetPosition({at.x, at.y, 0});
    Frames(2);
    s->SetPosition({-4, 7, 0});
    Frames(2);
  }
  // A switch trigger carrying the component, with its looks "On" and "Off" as children.
  static std::string Switch(const std::string& name, Vec2 at, const std::string& component) {
    // The component is a complete JSON object, pasted in behind the collider. On is shown at the
    // start and Off is hidden, so a test can read the trip from Off becoming active.
    return R"({"name": ")" + name + R"(", "position": [)" + Num(at.x) + ", " + Num(at.y) + R"(],
        "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [0.6, 0.6]}, )" + component + R"(],
        "children": [)" + Look("On") + ", " + Look("Off", false) + "]}";
  }
  // Without gravity, what the arrow gains in speed comes from the shot alone. The mass of 2 is the
  // source of the factor 0.5 in the bow test's expected velocity.
  static std::string Arrow(const std::string& name, Vec2 at) {
    return R"({"name": ")" + name + R"(", "tag": "Dangerous", "position": [)" + Num(at.x) + ", " + Num(at.y) + R"(],
        "components": [{"type": "Rigidbody2D", "bodyType": "Kinematic", "mass": 2, "gravityScale": 0},
                       {"type": "BoxCollider2D", "size": [0.6, 0.1]}]})";
  }
};

// Each row runs in a scene of its own and is poked twice, to show that a bow is not used up by its
// first shot.
TEST_F(SwitchesTest, BowSwitchesShootTheirArrowAgainOnEveryEntryOfTheLine) {
  struct Case {
    const char* cls;
    std::string fields;
    Vec2 force;
    int soundsPerEntry;
  };
  // The second row sets no force in its fields and so expects the class's own kForce. The third
  // has no looks and makes no sound, and it names the same arrow under two fields.
  const Case cases[] = {
      {"TrapSwitchBowLevel61",
       R"("switchOn": "S/On", "switchOff": "S/Off", "lineOn": "S/On", "lineOff": "S/Off", "arrow": "Arrow", "forceArrow": [300, 60])",
       {300, 60}, 1},
      {"TrapBowLevel30", R"("switchOn": "S/On", "switchOff": "S/Off", "lineOn": "S/On", "lineOff": "S/Off", "arrow": "Arrow")",
       TrapBowLevel30::kForce, 1},
      {"TrapBowLevel60", R"("arrow": "Arrow", "objArrow": "Arrow", "targetArrow": [-120, 240])", {-120, 240}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    StartWith(Stick() + ", " + Arrow("Arrow", {0, 4}) + ", " +
              Switch("S", {2, 0}, std::string(R"({"type": ")") + c.cls + R"(", )" + c.fields + "}"));
    auto* arrow = Get<Rigidbody2D>("Arrow");
    const int before = Sounds();
    Poke({2, 0});
    // The arrow starts Kinematic, and Box2D applies forces to dynamic bodies only, so the shot has
    // to change the type for the force to count.
    EXPECT_EQ(arrow->bodyType, RigidbodyType2D::Dynamic);
    // A force for one step: velocity gained = force x step / mass.
    const Vec2 once = c.force * (1.0f / 60) * 0.5f;
    // For the force (300, 60) this is 300 / 60 * 0.5 = 2.5 and 60 / 60 * 0.5 = 0.5. For (-120,
    // 240) it is -1 and 2.
    EXPECT_NEAR(arrow->velocity().x, once.x, 0.02f);
    EXPECT_NEAR(arrow->velocity().y, once.y, 0.02f);
    // The second shot adds to the speed the arrow already has instead of replacing it, so (2.5,
    // 0.5) becomes (5, 1). The tolerance doubles along with it.
    Poke({2, 0});
    EXPECT_NEAR(arrow->velocity().x, 2 * once.x, 0.04f);
    EXPECT_NEAR(arrow->velocity().y, 2 * once.y, 0.04f);
    EXPECT_EQ(Sounds() - before, 2 * c.soundsPerEntry);
    // The row that expects no sounds has no looks set in its fields either, so there is nothing to
    // compare for it.
    if (c.soundsPerEntry) {
      EXPECT_FALSE(Find("S/On")->activeSelf());
      EXPECT_TRUE(Find("S/Off")->activeSelf());
    }
    // The next round builds its scene under the same object names, so this one has to be gone
    // first. The arrow pointer belongs to this round and is fetched anew.
    session.reset();
  }
}

// The stick stays parked throughout, so the loss of the level alone makes the arrow vanish.
TEST_F(SwitchesTest, ArrowOfTheSilentTripVanishesOnTheFrameTheLevelIsLost) {
  StartWith(Stick() + ", " + Arrow("Arrow", {0, 4}) + ", " +
            Switch("S", {2, 0}, R"({"type": "TrapBowLevel60", "arrow": "Arrow", "objArrow": "Arrow", "targetArrow": [0, 0]})"));
  // These frames are the control: the arrow must still be there while the level is undecided, or
  // the check after the loss would prove nothing.
  Frames(3);
  EXPECT_TRUE(Find("Arrow")->activeSelf());
  gc->DOLose();
  Frames(1);
  EXPECT_FALSE(Find("Arrow")->activeSelf());
  EXPECT_TRUE(Get<TrapBowLevel60>("S")->check);
}

// No stick is used here. The drawn line itself comes down into the trigger, which spans y from
// -2.3 to -1.7.
TEST_F(SwitchesTest, BarsCatchTheLineOnlyAfterThePhysicsStepAndHoldItFixed) {
  StartWith(R"({"name": "Bars", "position": [0, -2],
      "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [3, 0.6]},
                     {"type": "Bars", "switchOn": "Bars/SwitchOn", "switchOff": "Bars/SwitchOff",
                      "barsOff": "Bars/Up", "barsOn": "Bars/Down", "isBlockLine": true}],
      "children": [)" + Look("SwitchOn") + ", " + Look("SwitchOff", false) + ", " + Look("Up") + ", " + Look("Down", false) +
            "]}");
  Stroke(HorizontalStroke(-1, 1, 1));
  GameObject* line = gc->lineObject();
  auto* lineCollider = line->GetComponent<Collider2D>();
  ASSERT_NE(lineCollider, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Find("Bars/Down")->activeSelf(); }, 2));
  // The frame of the entry: the reports are over but nothing of the line changed yet.
  EXPECT_FALSE(lineCollider->isTrigger);
  EXPECT_NE(line->GetComponent<Rigidbody2D>(), nullptr);
  EXPECT_FALSE(Find("Bars/SwitchOn")->activeSelf());
  EXPECT_FALSE(Find("Bars/Up")->activeSelf());
  Frames(1);
  EXPECT_TRUE(lineCollider->isTrigger);
  EXPECT_EQ(line->GetComponent<Rigidbody2D>(), nullptr);
  // The position is taken after the Rigidbody2D has gone. From here on gravity has no body to
  // pull, so a full second must leave the line exactly where it was caught.
  const Vec3 at = line->position();
  Seconds(1);
  EXPECT_FLOAT_EQ(line->position().y, at.y);
  EXPECT_FLOAT_EQ(line->position().x, at.x);
}

// The ball is untagged and simply falls from y = 1 onto the switch at y = -1, which shows that
// this switch asks for no tag.
TEST_F(SwitchesTest, AnythingEnteringTheBoxSwitchSlidesBothBoxesInHalfASecond) {
  StartWith(Box("Ball", {2, 1}, {0.3f, 0.3f}, "Untagged", "Dynamic") + ", " +
            R"({"name": "S", "position": [2, -1],
                "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [1, 0.4]},
                               {"type": "TrapSwitchMoveBox", "switch_on": "S/On", "switch_off": "S/Off",
                                "box_move_1": "Box1", "box_move_2": "Box2", "target_box_1": "T1", "target_box_2": "T2"}],
                "children": [)" + Look("On") + ", " + Look("Off", false) + R"(]},
               {"name": "Box1", "position": [-3, 3]}, {"name": "T1", "position": [-1, 3]},
               {"name": "Box2", "position": [3, 5]}, {"name": "T2", "position": [3, 2]})");
  ASSERT_TRUE(RunUntil([&] { return Find("S/Off")->activeSelf(); }, 2));
  // Half of the half second has passed, so an even slide is halfway: Box1 from -3 to -1 is at -2,
  // and Box2 from 5 to 2 is at 3.5. The tolerances are a frame and a half of travel, since Box1
  // covers 4 units a second and Box2 covers 6.
  Seconds(0.25);
  EXPECT_NEAR(Find("Box1")->position().x, -2, 0.1f);
  EXPECT_NEAR(Find("Box2")->position().y, 3.5f, 0.15f);
  // This makes 0.55 seconds in total, just past the end of the slide. The exact comparison holds
  // only if the boxes finish on their targets without overshooting.
  Seconds(0.3);
  EXPECT_FLOAT_EQ(Find("Box1")->position().x, -1);
  EXPECT_FLOAT_EQ(Find("Box2")->position().y, 2);
}

// The blasts fall at 0, 0.2, 0.4 and 0.6 seconds after the entry and take one, two, two and one of
// the six kegs.
TEST_F(SwitchesTest, KegChainBlastsFourTimesInSixTenthsOfASecondAndArmsTheBlastWithTheLast) {
  std::string kegs, effects, kegList, effectList;
  for (int i = 0; i < 6; ++i) {
    // The object texts carry a leading comma because they are appended behind the stick. The name
    // lists stand alone inside brackets, so their first entry must have none.
    kegs += ", " + Look("Keg" + std::to_string(i));
    kegList += std::string(i ? ", " : "") + "\"Keg" + std::to_string(i) + "\"";
  }
  for (int i = 0; i < 4; ++i) {
    effects += R"(, {"name": "Fx)" + std::to_string(i) + R"(", "components": [{"type": "ParticleEffect"}]})";
    effectList += std::string(i ? ", " : "") + "\"Fx" + std::to_string(i) + "\"";
  }
  StartWith(Stick() + kegs + effects + R"(, {"name": "Dead", "active": false}, )" +
            Switch("S", {2, 0}, R"({"type": "TrapSwitchBoomLv73", "switch_on": "S/On", "switch_off": "S/Off",
                "boxDead": "Dead", "lstEffect": [)" + effectList + R"(], "objTnt": [)" + kegList + "]}"));
  const int before = Sounds();
  // The stick is left inside instead of using Poke, which would run four frames and blur the
  // moment of entry that t0 has to record.
  Find("Stick")->SetPosition({2, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return Find("S/Off")->activeSelf(); }, 1));
  const double t0 = Now();
  EXPECT_EQ(Sounds() - before, 2);  // the switch, then the first blast
  EXPECT_FALSE(Find("Keg0")->activeSelf());
  EXPECT_TRUE(Find("Keg1")->activeSelf());
  EXPECT_TRUE(Get<ParticleEffect>("Fx0")->isPlaying());
  struct Step {
    double at;
    int sounds;
    int kegsGone;
    bool dead;
  };
  // The times lie 0.02 seconds to either side of a blast, a little more than one frame of 1/60. So
  // 0.18 still shows one keg gone and 0.22 shows three. The sound counts include the switch's own,
  // which is why four blasts end at 5.
  const Step steps[] = {{0.18, 2, 1, false}, {0.22, 3, 3, false}, {0.42, 4, 5, false}, {0.58, 4, 5, false}, {0.62, 5, 6, true}};
  for (const Step& s : steps) {
    while (Now() - t0 < s.at) Frames(1);
    SCOPED_TRACE("at " + std::to_string(s.at));
    EXPECT_EQ(Sounds() - before, s.sounds);
    int gone = 0;
    for (int i = 0; i < 6; ++i) gone += Find("Keg" + std::to_string(i))->activeSelf() ? 0 : 1;
    EXPECT_EQ(gone, s.kegsGone);
    EXPECT_EQ(Find("Dead")->activeSelf(), s.dead);
  }
  EXPECT_EQ(SoundManager::instance->lastClip(), SoundManager::instance->boomExplode);
}

// Three switches meet the same stick after the level is won. The first two must stay as they were,
// while the bow still trips and releases its arrow.
TEST_F(SwitchesTest, GuardedSwitchesIgnoreTheLineOnceTheLevelIsDecidedOthersStillReact) {
  StartWith(Stick() + ", " + Arrow("Arrow", {0, 4}) + R"(, {"name": "Dead", "active": false},
      {"name": "Walker", "template": "Prefabs/Thug", "position": [3, -6]}, )" +
            Switch("Punch", {-2, 0}, R"({"type": "TrapPunchSpring", "switchOn": "Punch/On", "switchOff": "Punch/Off",
                "punchSpringOff": "Punch/On", "punchSpringOn": "Punch/Off"})") + ", " +
            Switch("Stop", {0, 0}, R"({"type": "TrapSwitchLv56", "switch_on": "Stop/On", "switch_off": "Stop/Off",
                "result_on": "Stop/On", "result_off": "Stop/Off", "otherCharacterFllow": "Walker"})") + ", " +
            Switch("Bow", {2, 0}, R"({"type": "TrapSwitchBowLevel61", "switchOn": "Bow/On", "switchOff": "Bow/Off",
                "lineOn": "Bow/On", "lineOff": "Bow/Off", "arrow": "Arrow", "forceArrow": [100, 0]})"),
            "\"otherCharacters\": [\"Walker\"]");
  // The flag is set directly, before the first poke, so that it is what the guarded switches see
  // on their first entry.
  level()->isWin = true;
  for (Vec2 at : {Vec2{-2, 0}, Vec2{0, 0}, Vec2{2, 0}}) Poke(at);
  EXPECT_TRUE(Find("Punch/On")->activeSelf());
  EXPECT_TRUE(Find("Stop/On")->activeSelf());
  // The bow is also the control: it shows that the stick does trip switches in this scene, so the
  // two that did nothing were really holding back.
  EXPECT_FALSE(Find("Bow/On")->activeSelf());
  EXPECT_EQ(Get<Rigidbody2D>("Arrow")->bodyType, RigidbodyType2D::Dynamic);
}

// The walker's ObjMove names the walker itself as the object it moves, between B and A.
TEST_F(SwitchesTest, EnemyStopSwitchHaltsItsWalkerAQuarterSecondLater) {
  StartWith(Stick() + R"(, {"name": "A", "position": [-2, -6]}, {"name": "B", "position": [4, -6]},
      {"name": "Walker", "template": "Prefabs/Ghoul", "position": [4, -6],
       "components": [{"type": "ObjMove", "pos1": "B", "pos2": "A", "trapMove": "Walker", "speed": 0.5}]}, )" +
            Switch("Stop", {0, 0}, R"({"type": "TrapSwitchLv56", "switch_on": "Stop/On", "switch_off": "Stop/Off",
                "result_on": "Stop/On", "result_off": "Stop/Off", "otherCharacterFllow": "Walker"})"),
            "\"otherCharacters\": [\"Walker\"]");
  Find("Stick")->SetPosition({0, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return Find("Stop/Off")->activeSelf(); }, 1));
  const double t0 = Now();
  auto* mover = Get<ObjMove>("Walker");
  // The halt shows as the mover losing its trapMove. It is polled frame by frame, so the tolerance
  // below is a frame and a half: 0.225 to 0.275 seconds pass.
  ASSERT_TRUE(RunUntil([&] { return !mover->trapMove; }, 1));
  EXPECT_NEAR(Now() - t0, 0.25, 1.5 / 60);
}

TEST_F(SwitchesTest, StoneArmFiresOnceAndTheStoneTurnsSolidAfterTheStep) {
  // The stone begins as a trigger on a kinematic body, so it neither falls nor collides until the
  // arm lets it go.
  StartWith(Stick() + R"(, {"name": "Stone", "tag": "Dangerous", "position": [1, -3],
        "components": [{"type": "Rigidbody2D", "bodyType": "Kinematic"},
                       {"type": "BoxCollider2D", "isTrigger": true, "size": [0.6, 0.6]}]}, )" +
            R"({"name": "Arm", "position": [-1, 0],
        "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [0.6, 0.6]},
                       {"type": "TrapStoneLevel9", "ArmHold": "Arm/On", "ArmDrop": "Arm/Off", "stone": "Stone"}],
        "children": [)" + Look("On") + ", " + Look("Off", false) + "]}");
  auto* stoneCol = Get<Collider2D>("Stone");
  Find("Stick")->SetPosition({-1, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return Find("Arm/Off")->activeSelf(); }, 1));
  EXPECT_TRUE(stoneCol->isTrigger);  // not inside the report
  // The arm's own trigger is switched off on the trip, so no later entry can reach it. This is
  // what makes it fire once.
  EXPECT_FALSE(Get<Collider2D>("Arm")->enabled());
  Frames(1);
  EXPECT_FALSE(stoneCol->isTrigger);
  Seconds(1.5);
  // The stone is 0.6 high, so its centre rests 0.3 above the ground at y = -6, which gives -5.7.
  EXPECT_NEAR(Find("Stone")->position().y, -5.7f, 0.1f);  // landed on the ground instead of falling through
}

TEST_F(SwitchesTest, ChargesGoOffOnlyForTheirOwnTags) {
  struct Case {
    const char* cls;
    const char* tag;
    bool fires;
  };
  // The two classes answer to different tags: Girl sets off the first and not the second, and Line
  // does the reverse. The rows that must not fire matter as much as the others.
  const Case cases[] = {{"TrapTNTLevel25", "Girl", true},      {"TrapTNTLevel25", "Line", false},
                        {"TrapTNTLv50", "Dangerous", true},   {"TrapTNTLv50", "Line", true},
                        {"TrapTNTLv50", "Girl", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.tag);
    StartWith(Stick("Stick", c.tag) + R"(, {"name": "Keg", "position": [1, 1], "components": [{"type": "ShapeRenderer"}]},
        {"name": "Blast", "components": [{"type": "ParticleEffect"}]},
        {"name": "Area", "tag": "Dangerous", "position": [1, 1],
         "components": [{"type": "BoxCollider2D", "enabled": false, "isTrigger": true, "size": [2, 2]}]}, )" +
              Switch("S", {-1, 0}, std::string(R"({"type": ")") + c.cls + R"(", "switchOn": "S/On", "switchOff": "S/Off",
                  "TNT": "Keg", "effect": "Blast", "boxExplode": "Area"})"));
    // Poke returns after the stick has left again, so what the checks find has outlasted the
    // contact.
    Poke({-1, 0});
    EXPECT_EQ(!Find("Keg")->activeSelf(), c.fires);
    EXPECT_EQ(Get<Collider2D>("Area")->enabled(), c.fires);
    EXPECT_EQ(Get<ParticleEffect>("Blast")->isPlaying(), c.fires);
    // The blast has no position in the scene text, so x = 1 means that it was moved to where the
    // keg stands.
    if (c.fires) {
      EXPECT_FLOAT_EQ(Find("Blast")->position().x, 1);
    }
    session.reset();
  }
}

TEST_F(SwitchesTest, WoodSwitchPlacesTheBreakAtOnceAndBreaksTheBlockATenthLater) {
  StartWith(Stick() + R"(, {"name": "Block", "position": [2, -4], "components": [{"type": "BoxCollider2D", "size": [1, 1]}]},
      {"name": "Splinters", "components": [{"type": "ParticleEffect"}]}, )" +
            Switch("S", {-1, 0}, R"({"type": "TrapSwitchLv54", "switch_on": "S/On", "switch_off": "S/Off",
                "result_on": "S/On", "result_off": "S/Off", "objWook": "Block", "effect": "Splinters"})"));
  Find("Stick")->SetPosition({-1, 0, 0});
  ASSERT_TRUE(RunUntil([&] { return Find("S/Off")->activeSelf(); }, 1));
  const double t0 = Now();
  auto* fx = Get<ParticleEffect>("Splinters");
  // The splinters have no position of their own in the scene. Standing at x = 2 already, but not
  // yet playing, shows that placing and starting the effect are two steps with the delay between
  // them.
  EXPECT_FLOAT_EQ(Find("Splinters")->position().x, 2);
  EXPECT_FALSE(fx->isPlaying());
  ASSERT_TRUE(RunUntil([&] { return !Find("Block")->activeSelf(); }, 1));
  EXPECT_NEAR(Now() - t0, 0.1, 1.5 / 60);
  EXPECT_TRUE(fx->isPlaying());
  EXPECT_EQ(SoundManager::instance->lastClip(), SoundManager::instance->wookBroken);
}

// Here On is the look at rest and Off the pressed one. Poke would not do, because the looks must
// be read while the stick is still inside.
TEST_F(SwitchesTest, SpringLooksPressedOnlyWhileTheLineIsInside) {
  StartWith(Stick() + R"(, {"name": "Spring", "position": [0, 0],
      "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [1, 0.4]},
                     {"type": "SpringScriptLv37", "springOn": "Spring/On", "springOff": "Spring/Off"}],
      "children": [)" + Look("On") + ", " + Look("Off", false) + "]}");
  Find("Stick")->SetPosition({0, 0, 0});
  Frames(2);
  EXPECT_FALSE(Find("Spring/On")->activeSelf());
  EXPECT_TRUE(Find("Spring/Off")->activeSelf());
  Find("Stick")->SetPosition({-4, 7, 0});
  Frames(2);
  EXPECT_TRUE(Find("Spring/On")->activeSelf());
  EXPECT_FALSE(Find("Spring/Off")->activeSelf());
}

TEST_F(SwitchesTest, SpikeDropsAndSparksWhereItLands) {
  // The trigger sits on the child Trip while the component sits on the spike, whose body the
  // child's collider belongs to. Trip is 2 above the spike at (1, -2), which puts it at (1, 0),
  // where the stick is poked in.
  StartWith(Stick() + R"(, {"name": "Spike", "tag": "Dangerous", "position": [1, -2],
      "components": [{"type": "Rigidbody2D", "bodyType": "Kinematic"}, {"type": "BoxCollider2D", "size": [0.4, 0.8]},
                     {"type": "TrapSpikeLevel17", "switchOn": "Spike/Trip/On", "switchOff": "Spike/Trip/Off",
                      "spikeRb": "Spike", "effect": "Dust"}],
      "children": [{"name": "Trip", "position": [0, 2], "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [0.6, 0.6]}],
                    "children": [)" + Look("On") + ", " + Look("Off", false) + R"(]}]},
      {"name": "Dust", "components": [{"type": "ParticleEffect"}]})");
  Poke({1, 0});
  EXPECT_TRUE(Find("Spike/Trip/Off")->activeSelf());
  EXPECT_EQ(Get<Rigidbody2D>("Spike")->bodyType, RigidbodyType2D::Dynamic);
  ASSERT_TRUE(RunUntil([&] { return Get<ParticleEffect>("Dust")->isPlaying(); }, 2));
  // The spike's centre would rest at -5.6, half its height of 0.8 above the ground, so -6 means
  // that the dust is put at the contact point. The spike is 0.4 wide and may touch at either
  // corner, hence the slack in x.
  EXPECT_NEAR(Find("Dust")->position().y, -6, 0.1f);
  EXPECT_NEAR(Find("Dust")->position().x, 1, 0.3f);
}

TEST_F(SwitchesTest, CannonFiresOnce) {
  StartWith(Stick() + R"(, {"name": "Ball", "position": [0, 4],
      "components": [{"type": "Rigidbody2D", "bodyType": "Kinematic", "gravityScale": 0}, {"type": "CircleCollider2D", "radius": 0.2}]},
      {"name": "Cannon", "position": [-2, 0],
       "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [0.6, 0.6]},
                      {"type": "SkeletonAnimation", "skeleton": "Cannon", "animationName": "idle"},
                      {"type": "CannonLevel35", "rbGun": "Ball", "animCannon": "Cannon"}]})");
  const int before = Sounds();
  Poke({-2, 0});
  // The second entry must change nothing: one sound in all, and a speed that comes from a single
  // shot.
  Poke({-2, 0});
  EXPECT_TRUE(Get<CannonLevel35>("Cannon")->isDetection);
  EXPECT_EQ(Sounds() - before, 1);
  EXPECT_EQ(Get<SkeletonAnimation>("Cannon")->currentAnimation(), "ban");
  // A force of 500 for one step of 1/60 on a mass of 1 gives about 8.33. A second shot would have
  // doubled it.
  EXPECT_NEAR(Get<Rigidbody2D>("Ball")->velocity().x, 500.0f / 60, 0.1f);
}

}  // namespace
