// How a level is decided: the completion routine, the settle watchers, the
// enemies' check and the girl's loss, on small fixture levels.
#include <gtest/gtest.h>

#include "characters/Characters.h"
#include "gameplay/ActionWait.h"
#include "gameplay/OtherAction.h"
#include "mechanisms/ObjMove.h"
#include "platform/physics/Rigidbody2D.h"
#include "support/GameFixture.h"
#include "ui/Tutorial.h"

using namespace lw;
using lw::testing::GameFixture;

namespace {

// Builds one child object as bare JSON text without a comma at either end, so a caller that lists
// several children has to join them with ", " itself. The name goes in unescaped and must match
// the one given in otherCharacters.
std::string kThugAt(const char* name, float x, float y = -6) {
  return std::string(R"({"name": ")") + name + R"(", "template": "Prefabs/Thug", "position": [)" + std::to_string(x) + ", " +
         std::to_string(y) + "]}";
}

// Base of the tests below. Each one writes level 7, starts it and then steps frames by hand, so no
// time passes except through the helpers.
class OutcomeTest : public GameFixture {
 protected:
  // Runs until the level is decided or the time is up; returns the time taken.
  double RunUntilDecided(double limit) {
    // The limit is tested before each frame, so the run can go past it by part of a frame.
    // Reaching the limit is not reported as a failure, so callers have to check isWin or isLose
    // afterwards.
    const double t0 = Now();
    while (!level()->isWin && !level()->isLose && Now() - t0 < limit) Frames(1);
    return Now() - t0;
  }
  // The stroke's height sets how long the line falls: -4 is a short drop, while 2 or more leaves
  // it in the air for longer.
  void DrawAndRelease(float y = 2) { Stroke(HorizontalStroke(-1, 1, y)); }
};

TEST_F(OutcomeTest, LineThatSettlesWithNoEnemyWinsOnTheFirstQuietFrameAfterTheWait) {
  WriteLevel(7, PlainLevel(7));
  Start(7);
  DrawAndRelease(-4);  // a short drop onto the ground
  // Read once the stroke is finished, so the waits below are counted from the release and not from
  // the press.
  const double released = Now();
  auto* watcher = gc->lineObject()->GetComponent<LineScroll>();
  ASSERT_NE(watcher, nullptr);
  // The level lists no watchers of its own, so the one entry is the drawn line's, added by drawing
  // it.
  ASSERT_EQ(level()->actionWait.size(), 1u);
  EXPECT_EQ(level()->actionWait[0].get(), watcher);
  RunUntilDecided(10);
  EXPECT_TRUE(level()->isWin);
  // Armed 2 s after release; at rest by then, so it passes at once.
  EXPECT_NEAR(Now() - released, 2.0, 2.5 / 60);
  EXPECT_TRUE(watcher->passAction);
}

TEST_F(OutcomeTest, LineComingToRestWithAnEnemyStandingLoses) {
  WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"Thug\"]", kThugAt("Thug", 3.5f)));
  Start(7);
  // Same drop as in the winning test above. The standing thug is what turns the settled line into
  // a loss.
  DrawAndRelease(-4);
  RunUntilDecided(10);
  EXPECT_TRUE(level()->isLose);
}

TEST_F(OutcomeTest, LineThatNeverSettlesLosesSevenSecondsAfterRelease) {
  // No ground: the line falls for ever.
  WriteLevel(7, R"({"name": "Level_7", "components": [{"type": "Level", "girl": "Girl"}],
    "children": [
      {"name": "DrawArea", "layer": "Drawable", "components": [{"type": "BoxCollider2D", "isTrigger": true, "size": [9, 10]}]},
      {"name": "Shelf", "tag": "Platform", "position": [-3.5, -6.5], "components": [{"type": "BoxCollider2D", "size": [1, 1]}]},
      {"name": "Girl", "template": "Prefabs/Girl", "position": [-3.5, -6]}]})");
  Start(7);
  DrawAndRelease(2);
  const double released = Now();
  // The wait before arming takes 2 s, as the info line checked below shows, and the loss follows 5
  // s after that. The limit of 10 leaves room to see a late loss as a wrong time.
  RunUntilDecided(10);
  EXPECT_TRUE(level()->isLose);
  EXPECT_NEAR(Now() - released, 7.0, 2.5 / 60);
  // The delay is reported on one info line holding the number alone; a level
  // that plays as designed logs no error.
  EXPECT_EQ(CountLines(infos, "2"), 1);
  // The message after << is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(OutcomeTest, LineHideLosesAfterTheDelayWithoutArmingTheWatchers) {
  // The delay of 1.5 s replaces the 2 s seen in the tests that leave it out, so the time measured
  // below also shows that the level's own value is used.
  WriteLevel(7, PlainLevel(7, "\"lineHide\": true, \"timeDelayCheckCompleteLevel\": 1.5"));
  Start(7);
  DrawAndRelease(-4);
  const double released = Now();
  RunUntilDecided(10);
  EXPECT_TRUE(level()->isLose);
  EXPECT_NEAR(Now() - released, 1.5, 2.5 / 60);
  // The line's watcher is still registered in the list. It was just never told to start waiting.
  EXPECT_FALSE(level()->actionWait[0]->isWaitAction);
}

TEST_F(OutcomeTest, RockThatSettlesFirstLeavesTheDecisionToTheLine) {
  WriteLevel(7, PlainLevel(7, "\"actionWait\": [\"Rock\"], \"timeDelayCheckCompleteLevel\": 0.3",
                           R"({"name": "Rock", "position": [2, -5.5],
                               "components": [{"type": "Rigidbody2D"}, {"type": "CircleCollider2D", "radius": 0.4}, {"type": "RockScoll"}]})"));
  Start(7);
  Frames(60);  // the rock rests on the ground before the stroke
  // Drawn at y 6 so that the line is still in the air when the short 0.3 s delay ends. A lower
  // stroke could settle in time and hide the difference between the two watchers.
  Stroke(HorizontalStroke(-1, 1, 6));
  auto* rock = level()->gameObject()->FindChild("Rock")->GetComponent<RockScoll>();
  auto* line = gc->lineObject()->GetComponent<LineScroll>();
  const double released = Now();
  while (!rock->passAction && Now() - released < 4) Frames(1);
  EXPECT_TRUE(rock->passAction);
  // Armed at 0.3 s: the rock passes at once, while the line is still falling.
  EXPECT_NEAR(Now() - released, 0.3, 2.5 / 60);
  // One passed watcher must not decide the level: the rock is done, but the line's result is still
  // open.
  EXPECT_FALSE(line->passAction);
  EXPECT_FALSE(level()->isWin || level()->isLose);
  // The line now lands and passes as well, and with no enemy in the level that gives the win.
  RunUntilDecided(6);
  EXPECT_TRUE(level()->isWin);
  EXPECT_TRUE(line->passAction);
}

TEST_F(OutcomeTest, TwoEnemiesTheFirstCheckWaitsAndTheSecondDefeatWins) {
  WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"A\", \"B\"], \"timeDelayCheckCompleteLevel\": 1",
                           kThugAt("A", 2) + ", " + kThugAt("B", 3.5f)));
  Start(7);
  auto* a = level()->otherCharacters[0].get();
  auto* b = level()->otherCharacters[1].get();
  // On an enemy, ShowPoseWin is its defeat: it sets isDead at once and starts the delayed check
  // for a win. No line is drawn in this test, so that check alone can decide the level.
  a->ShowPoseWin();
  EXPECT_TRUE(a->isDead);
  Seconds(0.5 + 1 + 0.2);  // a's check: 0.5 s, a frame, then the 1 s wait, finds b standing
  EXPECT_FALSE(level()->isWin);
  const double t0 = Now();
  b->ShowPoseWin();
  RunUntilDecided(3);
  EXPECT_TRUE(level()->isWin);
  // The last defeat does not go through the 1 s wait again. The win comes after 0.5 s and one
  // frame, about 0.517 s, give or take a frame and a half.
  EXPECT_NEAR(Now() - t0, 0.5 + 1.0 / 60, 1.5 / 60);
}

TEST_F(OutcomeTest, FallingObjectHoldsTheWinUntilItLandsOnAPlatform) {
  WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"Thug\"], \"otherActions\": [\"Crate\"]",
                           kThugAt("Thug", 3) + R"(, {"name": "Crate", "position": [0, 5],
                              "components": [{"type": "Rigidbody2D"}, {"type": "BoxCollider2D", "size": [0.6, 0.6]}, {"type": "OtherAction"}]})"));
  Start(7);
  level()->otherCharacters[0]->ShowPoseWin();
  auto* crate = level()->otherActions[0].get();
  // A defeat with nothing else pending wins after about 0.517 s. At 0.7 s that moment has passed,
  // so the missing win is due to the crate still falling from y 5.
  Seconds(0.7);
  EXPECT_FALSE(crate->doneAction);
  EXPECT_FALSE(level()->isWin);
  // The earlier check does not have to be started again by hand: landing on the ground is enough
  // to let the win through.
  RunUntilDecided(4);
  EXPECT_TRUE(crate->doneAction);
  EXPECT_TRUE(level()->isWin);
}

TEST_F(OutcomeTest, ObjectLandingOnSomethingElseStaysNotDone) {
  WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"Thug\"], \"otherActions\": [\"Crate\"]",
                           kThugAt("Thug", 3) + R"(, {"name": "Crate", "position": [0, -4],
                              "components": [{"type": "Rigidbody2D"}, {"type": "BoxCollider2D", "size": [0.6, 0.6]}, {"type": "OtherAction"}]},
                              {"name": "Table", "position": [0, -5], "components": [{"type": "BoxCollider2D", "size": [2, 0.3]}]})"));
  Start(7);
  level()->otherCharacters[0]->ShowPoseWin();
  // The crate's underside starts at -4.3 and the table's top is at -4.85, so it lands early in
  // these 3 s. The table has no Platform tag, so doneAction stays false and the win stays blocked.
  Seconds(3);
  EXPECT_FALSE(level()->otherActions[0]->doneAction);
  EXPECT_FALSE(level()->isWin);
}

TEST_F(OutcomeTest, GirlHitInsideTheHalfSecondAfterTheLastDefeatLoses) {
  WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"Thug\"]", kThugAt("Thug", 3)));
  Start(7);
  level()->otherCharacters[0]->ShowPoseWin();
  // Falls inside the 0.5 s between the last defeat and the win, while the level is still
  // undecided.
  Seconds(0.2);
  // Pose numbers start at 1, so this shows the first losing pose.
  level()->girl->ShowPoseLose(1);
  RunUntilDecided(3);
  EXPECT_TRUE(level()->isLose);
}

TEST_F(OutcomeTest, FallingLineOnTheGirlKillsHerAndLosesHalfASecondLater) {
  WriteLevel(7, PlainLevel(7));
  Start(7);
  Stroke(HorizontalStroke(-4, -3, -3));  // right above her
  Girl* girl = level()->girl.get();
  const double t0 = Now();
  while (!girl->isDead && Now() - t0 < 2) Frames(1);
  // Stops the test here if the line missed her, since the time measured from the hit would then
  // mean nothing.
  ASSERT_TRUE(girl->isDead);
  EXPECT_EQ(girl->anim->currentAnimation(), "lose-1");
  const double hit = Now();
  RunUntilDecided(2);
  EXPECT_TRUE(level()->isLose);
  EXPECT_NEAR(Now() - hit, 0.5, 1.5 / 60);
}

TEST_F(OutcomeTest, GirlIgnoresEverythingAfterAnUntaggedFirstContact) {
  WriteLevel(7, PlainLevel(7, "",
                           R"({"name": "Pebble", "position": [-3.5, -3],
                               "components": [{"type": "Rigidbody2D"}, {"type": "CircleCollider2D", "radius": 0.15}]},
                              {"name": "Spike", "tag": "Dangerous", "position": [-3.5, 0],
                               "components": [{"type": "Rigidbody2D"}, {"type": "BoxCollider2D", "size": [0.3, 0.3]}]})"));
  Start(7);
  // Both objects share the girl's x. The pebble starts at y -3 and the spike at 0, so the untagged
  // pebble reaches her first and sets isDetected, and the Dangerous spike that follows is ignored.
  Seconds(2.5);
  EXPECT_TRUE(level()->girl->isDetected);
  EXPECT_FALSE(level()->girl->isDead);
  EXPECT_FALSE(level()->isLose);
}

TEST_F(OutcomeTest, EnemyHitAfterTheWinReactsOnlyWithForceUpdateAnim) {
  for (bool force : {false, true}) {
    // The components given next to the template adjust the thug's OtherCharacter, so the two
    // rounds differ in forceUpdateAnim alone.
    WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"Thug\"]",
                             std::string(R"({"name": "Thug", "template": "Prefabs/Thug", "position": [3, -6],
                                             "components": [{"type": "OtherCharacter", "forceUpdateAnim": )") +
                                 (force ? "true" : "false") + "}]}"));
    Start(7);
    auto* thug = level()->otherCharacters[0].get();
    // Ends the level as won without touching the thug, which leaves it standing to be hit
    // afterwards.
    gc->DOWin();
    // Taken before the stroke to show that the win itself does not mark the thug, so a later
    // change must come from the falling line.
    const bool wasDetected = thug->isDetected;
    Stroke(HorizontalStroke(2.5f, 3.5f, -3));
    Seconds(1.5);
    EXPECT_FALSE(wasDetected);
    EXPECT_EQ(thug->isDetected, force) << force;
    // Ends the running game before the next round writes level 7 again and starts it afresh.
    session.reset();
  }
}

TEST_F(OutcomeTest, SceneryAndForcedLosePose) {
  WriteLevel(7, PlainLevel(7, "\"poseBefore\": \"Before\"", R"({"name": "Before"})"));
  Start(7);
  gc->DOWin();
  EXPECT_TRUE(level()->poseBefore->activeSelf());  // no win scenery: stays shown
  EXPECT_EQ(level()->focus.get(), level()->girl->gameObject());
  session.reset();
  WriteLevel(7, R"({"name": "Level_7", "components": [{"type": "Level", "girl": "Girl"}],
    "children": [{"name": "Girl", "template": "Prefabs/Girl", "components": [{"type": "Girl", "forceLose": true}]}]})");
  Start(7);
  // Nothing has hit the girl here. With forceLose set, the loss itself puts her into the first
  // losing pose and marks her dead.
  gc->DOLose();
  EXPECT_TRUE(level()->girl->isDead);
  EXPECT_EQ(level()->girl->anim->currentAnimation(), "lose-1");
}

TEST_F(OutcomeTest, PoseRecordsFlipAndBadIndexes) {
  WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"Thug\"]",
                           R"({"name": "Thug", "template": "Prefabs/Thug", "position": [3, -6],
                               "components": [{"type": "OtherCharacter",
                                  "animPoseLose": [{"animName": "attack", "flipX": true}, {"animName": "laugh", "flipX": true}]}]})"));
  Start(7);
  auto* thug = level()->otherCharacters[0].get();
  // The flips are compared with the starting state and not with fixed values, because flipX in a
  // pose record toggles the current mirroring: flip0, then its opposite, then flip0 again.
  const bool flip0 = thug->anim->flipX();
  thug->ShowPoseLose(1);
  EXPECT_NE(thug->anim->flipX(), flip0);
  EXPECT_EQ(thug->anim->currentAnimation(), "attack");
  thug->ShowPoseLose(2);
  EXPECT_EQ(thug->anim->flipX(), flip0);  // a second flipping pose mirrors back
  // Drops whatever was logged earlier, so that the count of 1 belongs to the bad index alone.
  errors.clear();
  thug->ShowPoseLose(3);  // beyond the list: logged, nothing else
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(thug->anim->currentAnimation(), "laugh");
  // Unlike ShowPoseWin, a losing pose does not count as the enemy's defeat.
  EXPECT_FALSE(thug->isDead);
}

TEST_F(OutcomeTest, MoverStopsWhenItsCharacterIsDefeated) {
  WriteLevel(7, PlainLevel(7, "\"otherCharacters\": [\"Thug\"]",
                           R"({"name": "A", "position": [1, -6]}, {"name": "B", "position": [4, -6]},
                              {"name": "Thug", "template": "Prefabs/Thug", "position": [1, -6],
                               "components": [{"type": "ObjMove", "pos1": "A", "pos2": "B", "trapMove": "Thug", "speed": 2,
                                               "timeDelay": 0.1, "isCharacter": true}]})"));
  Start(7);
  GameObject* thug = level()->otherCharacters[0]->gameObject();
  // After the 0.1 s delay about 0.4 s of movement remain, and at speed 2 that is 0.8 units: from x
  // 1 to about 1.8. This is past the 1.5 tested below and well short of B at 4, so the mover has
  // no reason to stop by itself.
  Seconds(0.5);
  const float x = thug->position().x;
  EXPECT_GT(x, 1.5f);
  level()->otherCharacters[0]->ShowPoseWin();
  Seconds(0.5);
  EXPECT_FLOAT_EQ(thug->position().x, x);
  // The mover lets go of its target on the defeat, which is why the position above no longer
  // changes.
  EXPECT_FALSE(thug->GetComponent<ObjMove>()->trapMove);
}

TEST_F(OutcomeTest, TutorialStartsAQuarterSecondAfterTheFirstFrame) {
  WriteLevel(7, PlainLevel(7, "", R"({"name": "Tutorial",
      "components": [{"type": "Tutorial", "hand": "Tutorial/Hand", "handSprite": "Tutorial/Hand", "startPoint": "Tutorial/Start",
                      "pathLine": "Tutorial/Path"}],
      "children": [{"name": "Hand", "components": [{"type": "ShapeRenderer", "shape": "Circle"}]},
                   {"name": "Start", "position": [1, 1]},
                   {"name": "Path", "components": [{"type": "LineRenderer", "positions": [[1, 1], [2, 1], [3, 1]]}]}]})"));
  Start(7);  // the level is made and has its first frame in frame 1 (t = 1/60)
  ASSERT_NE(level()->tutorial.get(), nullptr);
  // The level holds the tutorial under a more general type, so a cast is needed to reach its hand.
  GameObject* hand = static_cast<Tutorial*>(level()->tutorial.get())->hand.get();
  Frames(14);
  EXPECT_EQ(hand->localScale().x, 1);  // 0.233 s after the level's first frame: not yet
  Frames(1);
  EXPECT_GT(hand->localScale().x, 1);  // 0.25 s: the press gesture starts
  Down({0, 0});  // the finger hides it for good
  EXPECT_FALSE(hand->activeSelf());
}

}  // namespace

namespace {

TEST_F(OutcomeTest, EmptyPoseNamesAndMissingSceneryAreSkipped) {
  // No hint object, no scenery; the thug's defeat pose shows nothing.
  WriteLevel(7, R"({"name": "Level_7", "components": [{"type": "Level", "girl": "Girl", "otherCharacters": ["Thug"]}],
    "children": [{"name": "Ground", "template": "Prefabs/Ground", "position": [0, -7]},
                 {"name": "Girl", "template": "Prefabs/Girl", "position": [-3, -6]},
                 {"name": "Thug", "template": "Prefabs/Thug", "position": [3, -6],
                  "components": [{"type": "OtherCharacter", "animPoseWin": {"animName": "", "position": [1, 1]}}]}]})");
  Start(7);
  // Both calls are made with no hint set. The check for an empty error list at the end covers them
  // too.
  level()->UseHint();
  level()->HideHint();
  auto* thug = level()->otherCharacters[0].get();
  const std::string before = thug->anim->currentAnimation();
  const Vec3 where = thug->gameObject()->position();
  // The record has an empty animName but does give a position. The empty name skips the whole
  // record, so the thug is not moved to it either.
  thug->ShowPoseWin();
  EXPECT_TRUE(thug->isDead);  // the flags change all the same
  EXPECT_EQ(thug->anim->currentAnimation(), before);
  EXPECT_EQ(thug->gameObject()->position(), where);  // no move either
  RunUntilDecided(2);
  EXPECT_TRUE(level()->isWin);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
