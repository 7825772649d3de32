// The per-level characters: each variant's reaction table, fed the contacts
// directly on a small fixture level, and the pain-voice swap.
#include <gtest/gtest.h>

#include "characters/CharacterVariants.h"
#include "mechanisms/ObjMove.h"
#include "mechanisms/PropFixture.h"

using namespace lw;
using lw::testing::PropFixture;

namespace {

// Runs one character variant at a time on a small level. StartVariant writes the level as JSON,
// puts the variant's class on a girl or thug prefab and keeps the resulting character in who.
// Trigger and Solid then call its contact handlers directly with one of the tagged objects, so no
// physics step has to bring the two together, and Anim reads the outcome. The helpers work on who
// and on objects of the current level, so a test that calls TearDown and SetUp midway must call
// StartVariant again before using them.
class CharacterVariantsTest : public PropFixture {
 protected:
  // A variant on the thug (an enemy) or on a second girl (a girl variant is
  // the level's girl), with one touching object of each tag at a distance.
  void StartVariant(const std::string& cls, bool girl, const std::string& extraFields = "") {
    std::string cast;
    // A solid body shape beside the prefab's trigger, for the solid-collision reactions.
    const std::string comp = R"("components": [{"type": ")" + cls + R"(", "replace": true)" + extraFields +
                             R"(}, {"type": "CircleCollider2D", "radius": 0.3, "offset": [0, 0.4]}])";
    // Only the name, the prefab and the place differ between the two casts. Both are called Who,
    // so the lookups below and in the tests work for either kind.
    if (girl) {
      cast = R"({"name": "Who", "template": "Prefabs/Girl", "position": [0, -6], )" + comp + "}";
    } else {
      cast = R"({"name": "Who", "template": "Prefabs/Thug", "position": [2, -6], )" + comp + "}";
    }
    std::string touchers;
    for (const char* tag : {"Line", "Dangerous", "Girl", "OtherCharacter", "Platform", "Untagged"}) {
      // The x position follows from the length of the JSON text so far, modulo 7, so it lands on a
      // half-unit step from -4 to -1; the first object, with no text before it, stands at -4. At
      // height 7 they are all far from the character at -6, and a contact happens only when a test
      // feeds it.
      touchers += ", " + Box(std::string("T_") + tag, {-4.0f + 0.5f * static_cast<float>(touchers.size() % 7), 7}, {0.2f, 0.2f},
                             tag, "Kinematic");
    }
    // Arrow and DeadBox are in every level for the variants whose fields name them. DeadBox starts
    // inactive, so that a reaction which shows it can be observed.
    StartWith(cast + touchers + R"(, {"name": "Arrow"}, {"name": "DeadBox", "active": false})",
              girl ? R"("girl": "Who")" : "");
    // A failed ASSERT in a helper leaves only the helper, not the calling test. The type name is
    // compared as well, because a prefab that kept its own character class would otherwise be
    // tested in the variant's place.
    who = Get<Characters>("Who");
    ASSERT_NE(who, nullptr);
    ASSERT_EQ(who->type()->name, cls);
  }
  void Trigger(const char* tag) { who->OnTriggerEnter(*Get<Collider2D>(std::string("T_") + tag)); }
  // Fills in just the collider and the object of the collision; the remaining fields keep their
  // defaults, so a reaction that reads more of them needs more set here.
  void Solid(const char* tag) {
    Collision2D c;
    c.collider = Get<Collider2D>(std::string("T_") + tag);
    c.gameObject = Find(std::string("T_") + tag);
    who->OnCollisionBegin(c);
  }
  std::string Anim() const { return who->anim->currentAnimation(); }
  Characters* who = nullptr;
};

// One contact on a freshly started variant and the state expected right after it. A row with both
// flags false and "idle" states that the contact is ignored, which matters as much as the
// reactions do.
struct Row {
  const char* cls;
  bool girl;
  bool solid;       // a solid collision, else a trigger entry
  const char* tag;  // of the other collider (and its body)
  // The two flags are independent: GirlLv25 dies of a solid hit with isDetected still false, while
  // an enemy that attacks the girl is detected and stays alive.
  bool detected, dead;
  const char* anim;  // the animation afterwards
};

// Girl poses: lose-1, lose-2; thug: defeated (win pose), attack (lose pose 2).
const Row kRows[] = {
    {"GirlLv25", true, true, "Line", false, true, "lose-1"},
    {"GirlLv25", true, true, "Dangerous", false, true, "lose-1"},
    {"GirlLv25", true, true, "OtherCharacter", false, true, "lose-2"},
    {"GirlLv25", true, true, "Platform", false, false, "idle"},
    {"GirlLv25", true, false, "Line", true, true, "lose-1"},  // the girl's own rule
    {"GirlLv53", true, false, "Line", false, true, "lose-1"},
    {"GirlLv53", true, false, "OtherCharacter", false, true, "lose-2"},
    {"GirlLv53", true, true, "Untagged", true, false, "idle"},
    {"GirlLv53", true, true, "Dangerous", true, true, "lose-1"},
    {"GirlLv53", true, true, "Platform", true, false, "ngo-ngac-1"},
    {"GirlLv55", true, false, "Line", true, true, "bi-de"},
    {"GirlLv55", true, false, "Dangerous", true, false, "idle"},
    {"GirlLv55", true, false, "OtherCharacter", true, false, "idle"},
    {"GirlLv55", true, true, "Line", false, false, "idle"},
    {"OtherCharacterLevel31", false, true, "Platform", true, true, "defeated"},
    {"OtherCharacterLevel31", false, true, "Line", false, false, "idle"},
    {"OtherCharacterLevel31", false, false, "Line", true, true, "defeated"},
    {"OtherCharacterLevel69", false, true, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLevel69", false, true, "Line", false, false, "idle"},
    {"OtherCharacterLevel69", false, false, "Girl", true, false, "attack"},
    {"OtherCharacterLv33", false, false, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLv33", false, false, "Line", true, true, "bi-da-de"},
    {"OtherCharacterLv33", false, false, "Girl", false, false, "idle"},
    {"OtherCharacterLv41", false, true, "Line", true, true, "defeated"},
    {"OtherCharacterLv41", false, true, "Dangerous", false, false, "idle"},
    {"OtherCharacterLv48", false, true, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLv48", false, true, "Line", true, true, "defeated"},
    {"OtherCharacterLv48", false, false, "Girl", true, false, "attack"},
    {"OtherCharacterLv53", false, false, "Girl", true, true, "defeated"},
    {"OtherCharacterLv53", false, false, "Line", true, true, "defeated"},
    {"OtherCharacterLv53", false, false, "Dangerous", false, false, "idle"},
    {"OtherCharacterLv53", false, true, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLv54", false, false, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLv54", false, false, "Line", false, false, "idle"},
    {"OtherCharacterLv54", false, false, "Girl", false, false, "idle"},
    {"OtherCharacterLv54", false, true, "Dangerous", false, false, "idle"},
    {"OtherCharacterLv54", false, true, "Line", true, true, "bi-da-de"},
    {"OtherCharacterLv56", false, false, "Girl", true, true, "defeated"},
    {"OtherCharacterLv56", false, false, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLv56", false, false, "OtherCharacter", false, false, "idle"},
    {"OtherCharacterLv59", false, false, "Line", true, true, "defeated"},
    {"OtherCharacterLv59", false, false, "Girl", true, false, "attack"},
    {"OtherCharacterLv77", false, false, "Line", true, true, "defeated"},
    {"OtherCharacterLv77", false, false, "Girl", true, false, "attack"},
    {"OtherCharacterLv80", false, false, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLv80", false, false, "Girl", true, false, "attack"},
    {"OtherCharacterLv80_2", false, false, "Dangerous", true, true, "defeated"},
    {"OtherCharacterLv80_2", false, false, "Girl", false, false, "idle"},
    {"OtherCharacterLv80_2", false, false, "Line", true, true, "bi-da-de"},
};

// Plays every row on a level of its own, since flags and animation left by one contact would
// change the answer to the next.
TEST_F(CharacterVariantsTest, EachVariantReactsAsItsTableSays) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.cls) + (r.solid ? " solid " : " trigger ") + r.tag);
    // The framework has already called SetUp for the test, so each pass first takes that level
    // down and then builds a new one. The level of the last row is left for the framework's own
    // TearDown.
    TearDown();
    errors.clear();
    SetUp();
    std::string fields;
    // These fields refer to objects of the level. OtherCharacterLv59 without its objArrow reports
    // "not set", which would fail the check for errors at the end of the pass.
    if (std::string(r.cls) == "OtherCharacterLv59") fields = R"(, "objArrow": "Arrow")";
    if (std::string(r.cls) == "OtherCharacterLv80") fields = R"(, "boxOtherDead": "DeadBox")";
    StartVariant(r.cls, r.girl, fields);
    // Rows that expect "idle" afterwards prove something only if the character was idle before the
    // contact.
    const std::string idle = Anim();
    ASSERT_EQ(idle, "idle");
    r.solid ? Solid(r.tag) : Trigger(r.tag);
    EXPECT_EQ(who->isDetected, r.detected);
    EXPECT_EQ(who->isDead, r.dead);
    EXPECT_EQ(Anim(), r.anim);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
}

// Feeds several contacts in a row to one character, which the single-contact table can't cover:
// what a first contact blocks, and what still gets through.
TEST_F(CharacterVariantsTest, LaterContactsFollowEachVariantsOwnGuard) {
  // GirlLv25: hurt once by a solid hit; a later enemy contact only asks for pose 2 while dead.
  StartVariant("GirlLv25", true);
  Solid("Line");
  // The variant keeps its own flag for this hit; the table shows that the common isDetected stays
  // false here.
  EXPECT_TRUE(Get<GirlLv25>("Who")->isDetectedGirlLv25);
  // On a fresh girl this contact gives "lose-2". The pose staying at "lose-1" shows that the first
  // defeat is kept.
  Solid("OtherCharacter");
  EXPECT_EQ(Anim(), "lose-1");

  // GirlLv53: any first solid contact sets her off; her trigger still hurts her afterwards.
  TearDown();
  SetUp();
  StartVariant("GirlLv53", true);
  Solid("Untagged");
  Solid("Line");
  EXPECT_FALSE(who->isDead) << "later solid contacts are ignored";
  Trigger("Line");
  EXPECT_TRUE(who->isDead);

  // GirlLv55: a hazard first leaves her unharmed and the line can no longer hurt her.
  TearDown();
  SetUp();
  StartVariant("GirlLv55", true);
  Trigger("Dangerous");
  // As a first contact the line would kill her, so her survival comes from the hazard before it.
  Trigger("Line");
  EXPECT_FALSE(who->isDead);

  // OtherCharacterLv77, alive, replays its attack at every entry of the girl, and reacts after it is decided.
  TearDown();
  SetUp();
  StartVariant("OtherCharacterLv77", false);
  Trigger("Girl");
  // Put back to idle by hand; otherwise the "attack" checked below could simply be left over from
  // the first entry.
  who->anim->SetAnimation(0, "idle", true);
  Trigger("Girl");
  EXPECT_EQ(Anim(), "attack");
  Trigger("Line");
  EXPECT_TRUE(who->isDead);
  // The defeat has set the flag already, so it is cleared to make a second reaction visible. The
  // animation must stay "defeated" all the same.
  who->isDetected = false;
  Trigger("Girl");
  EXPECT_TRUE(who->isDetected) << "reacts even after its defeat";
  EXPECT_EQ(Anim(), "defeated");

  // A standard guard: a decided level stops the enemy from reacting.
  TearDown();
  SetUp();
  StartVariant("OtherCharacterLv56", false);
  level()->isLose = true;
  Trigger("Line");
  EXPECT_FALSE(who->isDetected);
}

// Checks the side effects of a defeat on other objects and on the body, which the table's flags
// and animation don't show.
TEST_F(CharacterVariantsTest, DefeatsHideTheArrowShowTheDeadBoxAndLevel31StopsDeadAsAKinematicTrigger) {
  StartVariant("OtherCharacterLv59", false, R"(, "objArrow": "Arrow")");
  Trigger("Line");
  EXPECT_FALSE(Find("Arrow")->activeSelf());

  TearDown();
  SetUp();
  StartVariant("OtherCharacterLv80", false, R"(, "boxOtherDead": "DeadBox")");
  Trigger("Dangerous");
  EXPECT_TRUE(Find("DeadBox")->activeSelf());

  // Falling onto the ground for real.
  TearDown();
  SetUp();
  // Here the level is written out without StartVariant, because the collision has to come from the
  // physics: gravity is switched on and the box is made solid, so the thug drops from -3 until it
  // meets the ground.
  StartWith(R"({"name": "Who", "template": "Prefabs/Thug", "position": [2, -3],
               "components": [{"type": "OtherCharacterLevel31", "replace": true}, {"type": "Rigidbody2D", "gravityScale": 1},
                              {"type": "BoxCollider2D", "isTrigger": false}]})");
  auto* c = Get<OtherCharacterLevel31>("Who");
  ASSERT_NE(c, nullptr);
  // The limit makes a fall that never ends in a defeat fail the test instead of looping forever.
  ASSERT_TRUE(RunUntil([&] { return c->isDead; }, 2));
  auto* rb = Get<Rigidbody2D>("Who");
  EXPECT_TRUE(rb->isKinematic());
  EXPECT_EQ(rb->velocity().y, 0);
  EXPECT_TRUE(Get<BoxCollider2D>("Who")->isTrigger);
}

// Counts clips around a single contact with the line, to tell a swapped voice from one that was
// never started.
TEST_F(CharacterVariantsTest, PainVoiceSwapCutsOnlyAVoiceThatStillSounds) {
  // [class, a voice sounding before, clips played by the reaction, the last one]
  struct Case {
    const char* cls;
    bool sounding;
    int clips;
    const char* last;
  } cases[] = {
      {"OtherCharacterLv33", false, 0, ""},
      {"OtherCharacterLv33", true, 1, "enemy-pain"},
      {"OtherCharacterLv80_2", false, 1, "enemy-pain"},  // enemyPain starts, and then sounds: swapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + (c.sounding ? " over a voice" : " in silence"));
    TearDown();
    SetUp();
    StartVariant(c.cls, false);
    SoundManager* sm = SoundManager::instance;
    // Sounds from the start of the level would pass for a voice still sounding, so they must have
    // ended before the silent cases mean anything.
    Seconds(1);  // the start's sounds are over
    ASSERT_FALSE(sm->audioSourceCheck->isPlaying());
    // Played before the count is taken, so the laugh itself isn't counted among the reaction's
    // clips.
    if (c.sounding) sm->PlayAudioClip(sm->enemyLaugh);
    const int before = sm->playedCount();
    Trigger("Line");
    EXPECT_TRUE(who->isDead);
    // This variant starts a voice of its own and then cuts it, so even from silence the count
    // grows by two, for example from 3 to 5, and the last clip is the replacement.
    if (std::string(c.cls) == "OtherCharacterLv80_2") {
      EXPECT_EQ(sm->playedCount() - before, 2) << "enemyPain, then the swap to zombieDie";
      EXPECT_EQ(sm->lastClip().name, "zombie-die");
    } else {
      EXPECT_EQ(sm->playedCount() - before, c.clips);
      // With no clip played, the last one would date from before the contact and says nothing
      // about the reaction.
      if (c.clips) {
        EXPECT_EQ(sm->lastClip().name, c.last);
      }
    }
  }
}

// Bare has a tag and a script but no prefab, so it lacks both colliders and animation; Archer has
// the full prefab and lacks only its arrow. Each gap must be reported by class, object path and
// problem, and the level must still run.
TEST_F(CharacterVariantsTest, AVariantWithoutTheComponentsItNeedsIsReportedAndTheLevelPlays) {
  StartWith(R"({"name": "Bare", "tag": "OtherCharacter", "position": [2, -6], "components": [{"type": "OtherCharacterLv41"}]},
              {"name": "Archer", "template": "Prefabs/Thug", "position": [-2, -6], "components": [{"type": "OtherCharacterLv59", "replace": true}]})");
  EXPECT_TRUE(HasError("OtherCharacterLv41 on Game/LevelParent/Level_7/Bare: needs a collider"));
  EXPECT_TRUE(HasError("OtherCharacterLv41 on Game/LevelParent/Level_7/Bare: anim: not set"));
  EXPECT_TRUE(HasError("OtherCharacterLv41 on Game/LevelParent/Level_7/Bare: needs a solid collider"));
  EXPECT_TRUE(HasError("OtherCharacterLv59 on Game/LevelParent/Level_7/Archer: objArrow: not set"));
  auto* archer = Get<OtherCharacterLv59>("Archer");
  Collision2D none;
  Get<OtherCharacterLv41>("Bare")->OnCollisionBegin(none);  // nothing touched: nothing happens
  // The stroke is drawn above the archer and spans its x of -2, so the finished line comes down on
  // it and causes the defeat through a real contact.
  Stroke(HorizontalStroke(-2.5f, -1.5f, -3));
  ASSERT_TRUE(RunUntil([&] { return archer->isDead; }, 3)) << "the archer still goes down";
}

}  // namespace
