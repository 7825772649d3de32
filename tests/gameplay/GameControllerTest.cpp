// The game controller's level lifecycle, progress bookkeeping and the stroke.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include <fstream>
#include <nlohmann/json.hpp>

#include <box2d/box2d.h>
#include <cmath>

#include "audio/SoundManager.h"
#include "characters/Characters.h"
#include "foundations/SectionSettings.h"
#include "platform/core/EventLog.h"
#include "platform/physics/Rigidbody2D.h"
#include "support/GameFixture.h"
#include "platform/core/Screen.h"
#include "support/CommitGate.h"
#include "support/StoreOnDisk.h"
#include "platform/ui/UILayout.h"
#include "ui/GamePlay.h"
#include "ui/ListLevel.h"
#include "ui/ResultPopups.h"
#include "ui/UIController.h"

using namespace lw;
using lw::testing::GameFixture;

namespace {

class ControllerTest : public GameFixture {};

TEST_F(ControllerTest, LoadLevelSetsLabelFlagsAndHint) {
  WriteLevel(7, PlainLevel(7));
  Start(7);
  UIController* ui = UIController::instance;
  EXPECT_EQ(ui->gamePlay->levelName->text, "Level 7");
  EXPECT_EQ(gc->currentLevelID, 7);
  EXPECT_FALSE(gc->playBeforeLastLevel);
  EXPECT_TRUE(ui->hintObj->activeSelf());
  ASSERT_NE(level(), nullptr);
  EXPECT_FALSE(level()->hint->activeSelf());
  EXPECT_EQ(gc->lineObject()->parent(), gc->currentLevelPrefab.get());  // the line hangs under the level
  EXPECT_EQ(gc->currentLevelPrefab->parent(), gc->levelParent.get());
  Frames(2);
  EXPECT_EQ(CountLines(infos, "Load Level 07"), 1);
  EXPECT_EQ(CountLines(infos, "Done SendEventLoadLevel 07"), 1);
}

TEST_F(ControllerTest, LevelsOneAndTwoShowTheirHintAtOnce) {
  for (int n : {1, 2}) {
    WriteLevel(n, PlainLevel(n));
    Start(n);
    EXPECT_TRUE(level()->hint->activeSelf()) << n;
    EXPECT_FALSE(UIController::instance->hintObj->activeSelf()) << n;
    session.reset();
  }
}

TEST_F(ControllerTest, MissingTemplateOrNumberOutOfRangeShowsNothing) {
  WriteLevel(7, PlainLevel(7));
  Start(7);
  for (int n : {0, 81, -3}) {
    errors.clear();
    gc->LoadLevel(n);
    Frames(1);
    EXPECT_EQ(gc->currentLevelPrefab.get(), nullptr) << n;
    EXPECT_EQ(gc->lineObject()->parent(), gc->lineParent.get()) << n;
    EXPECT_EQ(gc->levelParent->children().size(), 0u) << n;
    ASSERT_EQ(errors.size(), 1u) << n;
    EXPECT_NE(errors[0].find("Levels/Level_" + std::to_string(n)), std::string::npos) << errors[0];
  }
}

TEST_F(ControllerTest, LevelSeventyNineAndEightyBookkeeping) {
  WriteLevel(79, PlainLevel(79));
  WriteLevel(80, PlainLevel(80));
  SectionSettings::SetBiggestPlayLevel(79);
  Start(79);
  EXPECT_TRUE(gc->playBeforeLastLevel);
  gc->DOWin();
  EXPECT_EQ(gc->currentLevelID, 80);
  EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 80);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 80);
  gc->ReplayLevel();
  EXPECT_EQ(gc->currentLevelID, 79);
  gc->DOWin();
  gc->NextLevel();
  EXPECT_EQ(gc->currentLevelID, 80);
  EXPECT_FALSE(gc->playBeforeLastLevel);
  Frames(1);
  // Winning the last level keeps the number at 80; replay loads 80 again.
  gc->DOWin();
  EXPECT_EQ(gc->currentLevelID, 80);
  gc->ReplayLevel();
  EXPECT_EQ(gc->currentLevelID, 80);
  EXPECT_EQ(UIController::instance->gamePlay->levelName->text, "Level 80");
  // A skip from 80 opens the level list scrolled to the top instead of a level.
  Frames(1);
  gc->SkipNewLevel();
  EXPECT_EQ(gc->currentState(), GameController::State::UI);
  EXPECT_TRUE(UIController::instance->listLevel->gameObject()->activeSelf());
  EXPECT_EQ(gc->currentLevelID, 80);
}

TEST_F(ControllerTest, WinningAnOlderLevelNeverLowersProgress) {
  WriteLevel(5, PlainLevel(5));
  SectionSettings::SetBiggestPlayLevel(12);
  Start(5);
  gc->DOWin();
  EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 12);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 6);
}

// A win moves the furthest and the current level together: a kill after any
// commit leaves both as they were or both advanced, never a resume on the
// level just won with the next one unlocked.
TEST_F(ControllerTest, AWinStoresItsProgressInOneCommit) {
  std::string templ = (std::filesystem::temp_directory_path() / "lumiwen-progress-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::string file = templ + "/progress.db";
  const std::vector<std::string> keys = {"BiggestPlayLevelKey", "CurrentLevelKey"};
  WriteLevel(3, PlainLevel(3));
  lw::testing::CommitGate gate;
  for (int allowed : {0, 1}) {
    SCOPED_TRACE("commits before the kill: " + std::to_string(allowed));
    std::filesystem::remove_all(templ);
    std::filesystem::create_directories(templ);
    ASSERT_TRUE(store.Open(file));
    SectionSettings::SetBiggestPlayLevel(3);
    SectionSettings::SetCurrentLevel(3);
    Start(3);
    gate.Allow(allowed);
    gc->DOWin();
    const std::string disk = lw::testing::OnDisk(file, keys);
    EXPECT_TRUE(disk == "BiggestPlayLevelKey=3 CurrentLevelKey=3" || disk == "BiggestPlayLevelKey=4 CurrentLevelKey=4")
        << disk;
    gate.Open();
    EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 4);
    EXPECT_EQ(SectionSettings::CurrentLevel(), 4);
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(lw::testing::OnDisk(file, keys), "BiggestPlayLevelKey=4 CurrentLevelKey=4");
    session.reset();
  }
  store.OpenInMemory();
  std::filesystem::remove_all(templ);
}

TEST_F(ControllerTest, FirstDecisionStandsAndPopupsFollowOnTime) {
  WriteLevel(7, PlainLevel(7));
  Start(7);
  const double t0 = Now();
  gc->DOLose();
  gc->DOWin();
  gc->DOLose();
  EXPECT_TRUE(level()->isLose);
  EXPECT_FALSE(level()->isWin);
  EXPECT_EQ(CountLines(infos, "Fail 07"), 1);
  EXPECT_EQ(CountLines(infos, "Complete 07"), 0);
  auto* lose = UIController::instance->losePopup.get();
  while (!lose->isOpen() && Now() - t0 < 2) Frames(1);
  EXPECT_NEAR(Now() - t0, 0.2, 1.5 / 60);
  EXPECT_EQ(gc->currentState(), GameController::State::UI);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 1);  // a loss changes no progress
}

TEST_F(ControllerTest, WinPopupOpensTwoSecondsAfterTheWin) {
  WriteLevel(7, PlainLevel(7));
  Start(7);
  const double t0 = Now();
  gc->DOWin();
  auto* win = UIController::instance->winPopup.get();
  while (!win->isOpen() && Now() - t0 < 4) Frames(1);
  EXPECT_NEAR(Now() - t0, 2.0, 1.5 / 60);
}

// The event file names the level that goes, also when the controller has
// already moved on to the next number (after a win or a skip).
TEST_F(ControllerTest, LevelDestroyEventNamesTheDestroyedLevel) {
  enum How { NextAfterWin, Skip, ReloadAfterLoss };
  const struct {
    How how;
    const char* name;
  } cases[] = {{NextAfterWin, "next after a win"}, {Skip, "skip"}, {ReloadAfterLoss, "reload after a loss"}};
  WriteLevel(7, PlainLevel(7));
  WriteLevel(8, PlainLevel(8));
  const auto file = std::filesystem::temp_directory_path() / ("lumiwen-destroy-" + std::to_string(::getpid()) + ".jsonl");
  for (const auto& c : cases) {
    ASSERT_TRUE(EventLog::Open(file.string()));
    Start(7);
    Frames(1);
    if (c.how == NextAfterWin) {
      gc->DOWin();
      gc->NextLevel();
    } else if (c.how == Skip) {
      gc->SkipNewLevel();
      Seconds(0.5);  // the next level loads under the cover
    } else {
      gc->DOLose();
      gc->ReloadLevel();
    }
    Frames(1);
    EventLog::Close();
    std::vector<int> destroyed;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      const auto j = nlohmann::json::parse(line);
      if (j["kind"] == "level" && j["action"] == "destroy") destroyed.push_back(j["level"].get<int>());
    }
    EXPECT_EQ(destroyed, std::vector<int>{7}) << c.name;
    session.reset();
  }
  std::filesystem::remove(file);
}

// A rewarded video's grant comes later, through the bridge that outlives the
// scene: when the controller is gone by then (its scene replaced), the grant
// does nothing. It once ran on the destroyed controller.
TEST_F(ControllerTest, RewardGrantedAfterTheControllerIsGoneDoesNothing) {
  WriteLevel(7, PlainLevel(7));
  WriteLevel(8, PlainLevel(8));
  for (bool skip : {true, false}) {
    Start(7);
    Frames(1);
    const int stored = SectionSettings::CurrentLevel();
    if (skip) {
      gc->OnSkipLevelButtonClick();
    } else {
      gc->WatchHintVideo();
    }
    infos.clear();
    session->engine.DestroyImmediate(gc->gameObject());
    ASSERT_EQ(GameController::instance, nullptr);
    Frames(3);  // the bridge hands the grant over on its next update
    EXPECT_EQ(SectionSettings::CurrentLevel(), stored) << skip;
    EXPECT_EQ(CountLines(infos, "Watch Hint 07"), 0) << skip;
    EXPECT_EQ(CountLines(infos, "Load Level 08"), 0) << skip;
    session.reset();
  }
}

TEST_F(ControllerTest, ScreenShapeDecidesTheCanvasMatch) {
  struct Case {
    int w, h;
    float match;
    float hintMove;
  } cases[] = {{540, 960, 0.5f, 0}, {500, 1000, 0, 125}, {750, 1000, 1, 0}};
  WriteLevel(7, PlainLevel(7));
  for (auto& c : cases) {
    session = std::make_unique<GameSession>(1);
    Screen::Set(c.w, c.h);
    ASSERT_TRUE(session->Start(7));
    UIController* ui = UIController::instance;
    const float y0 = ui->hintObj->localPosition().y;
    session->engine.Frame();
    gc = GameController::instance;
    EXPECT_FLOAT_EQ(gc->canvasScaler->matchWidthOrHeight, c.match) << c.w << "x" << c.h;
    EXPECT_NEAR(ui->hintObj->localPosition().y - y0, c.hintMove, 1e-3) << c.w << "x" << c.h;
    session.reset();
  }
  Screen::Set(540, 960);
}

// --- the stroke -----------------------------------------------------------

class StrokeTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    WriteLevel(7, PlainLevel(7));
    Start(7);
    Frames(1);
  }
};

TEST_F(StrokeTest, FinishedStrokeBecomesABodyWithTwoNOutlinePoints) {
  auto pts = HorizontalStroke(-1, 1, 2, 0.25f);  // 9 points
  const int sounds = SoundManager::instance->playedCount();
  Stroke(pts);
  EXPECT_TRUE(gc->doneDraw());
  EXPECT_TRUE(gc->isCheckStateLevel);
  ASSERT_EQ(gc->pointsList.size(), pts.size());
  EXPECT_EQ(gc->polCollider->pointCount(), 2 * static_cast<int>(pts.size()));
  auto* body = gc->lineObject()->GetComponent<Rigidbody2D>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->mass, 1);
  EXPECT_EQ(body->gravityScale, 2);
  EXPECT_EQ(body->collisionDetection, CollisionDetectionMode2D::Continuous);
  ASSERT_TRUE(body->sharedMaterial.has_value());
  EXPECT_FLOAT_EQ(body->sharedMaterial->friction, 0.15f);
  EXPECT_FALSE(level()->drawable[0]->activeSelf());
  EXPECT_GT(SoundManager::instance->playedCount(), sounds);
  EXPECT_EQ(SoundManager::instance->lastClip(), SoundManager::instance->dropLine);
  EXPECT_TRUE(gc->coroutineCompleteLevel.IsRunning());
  const float y = gc->lineObject()->position().y;
  Frames(20);
  EXPECT_LT(gc->lineObject()->position().y, y - 0.5f);  // it falls
}

// The stroke's points are world points under the level's transform: a level
// moved or scaled far at run time (before the stroke or after it) must not
// carry the stroke's body, or anything else, beyond what Box2D can take.
TEST_F(StrokeTest, StrokeUnderAFarLevelTransformNeverReachesBox2D) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "spoiled before the stroke" : "spoiled after the stroke");
    gc->LoadLevel(7);
    Frames(1);
    errors.clear();
    GameObject* lvl = gc->currentLevelPrefab.get();
    ASSERT_NE(lvl, nullptr);
    auto spoil = [lvl] {
      lvl->SetPosition({1e19f, -1e19f});
      lvl->SetLocalScale({1e19f, 1e19f, 1});
    };
    if (before) spoil();
    Stroke(HorizontalStroke(-1, 1, 2));
    if (!before) spoil();
    Frames(60);
    EXPECT_FALSE(errors.empty());
    for (b2Body* b = session->physics.world().GetBodyList(); b; b = b->GetNext()) {
      const b2Vec2 p = b->GetPosition();
      ASSERT_TRUE(std::fabs(p.x) <= 2 * kMaxPhysicsCoordinate && std::fabs(p.y) <= 2 * kMaxPhysicsCoordinate)
          << p.x << ", " << p.y;
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        const b2AABB box = f->GetAABB(0);
        ASSERT_TRUE(box.IsValid() && box.upperBound.x - box.lowerBound.x <= 4 * kMaxPhysicsCoordinate);
      }
    }
  }
}

TEST_F(StrokeTest, TwoPointStrokeOutlineOrder) {
  Down({0, 0});
  Move({0, 0});
  Move({1, 0});
  Move({1, 0});
  Up({1, 0});
  ASSERT_EQ(gc->pointsList.size(), 2u);
  const auto& o = gc->polCollider->points;
  ASSERT_EQ(o.size(), 4u);
  const float h = gc->line->startWidth * 0.5f;
  const Vec2 p0 = gc->pointsList[0].xy(), p1 = gc->pointsList[1].xy();
  const Vec2 m{0, -1};  // right of a stroke drawn to +x
  auto near = [](Vec2 a, Vec2 b) { return (a - b).Magnitude() < 1e-4f; };
  EXPECT_TRUE(near(o[0], p1 - m * h));
  EXPECT_TRUE(near(o[1], p0 - m * h));
  EXPECT_TRUE(near(o[2], p0 + m * h));
  EXPECT_TRUE(near(o[3], p1 + m * h));
}

TEST_F(StrokeTest, SmallMovesAreMeasuredFromTheLastAcceptedPoint) {
  Down({0, 0});
  Move({0, 0});
  Move({0.02f, 0});
  Move({0.03f, 0});  // 0.03 from the accepted point: still too close
  EXPECT_EQ(gc->pointsList.size(), 1u);
  Move({0.05f, 0});
  EXPECT_EQ(gc->pointsList.size(), 2u);
  EXPECT_EQ(gc->line->positionCount(), 2);
  EXPECT_EQ(gc->pointsList[1].z, 90);
}

TEST_F(StrokeTest, ShortStrokeIsDiscardedAndTheNextTouchDrawsAtOnce) {
  Down({0, 0});
  Move({0, 0});
  Move({0.02f, 0});
  Up({0.02f, 0});
  EXPECT_FALSE(gc->doneDraw());
  EXPECT_TRUE(gc->isMousePressed);
  EXPECT_TRUE(gc->pointsList.empty());
  EXPECT_EQ(gc->lineObject()->GetComponent<Rigidbody2D>(), nullptr);
  Down({1, 1});  // draws in its very first frame
  EXPECT_EQ(gc->pointsList.size(), 1u);
}

TEST_F(StrokeTest, TouchOutsideEveryDrawableAreaIsDiscarded) {
  Down({0, -7});  // in the ground, below the drawing area
  Move({0.5f, -7});
  Move({1, -7});
  Up({1, -7});
  EXPECT_TRUE(gc->pointsList.empty());
  EXPECT_FALSE(gc->doneDraw());
}

TEST_F(StrokeTest, LeavingTheAreaPausesAndComingBackJoinsTheParts) {
  Down({0, 0});
  Move({0, 0});
  Move({0.5f, 0});
  Move({0.5f, -7});  // out of the area
  Move({1, -7});
  EXPECT_EQ(gc->pointsList.size(), 2u);
  Move({1.5f, 0});  // back: the same polyline goes on
  EXPECT_EQ(gc->pointsList.size(), 3u);
}

TEST_F(StrokeTest, PointPastTheLimitIsStillTaken) {
  gc->lengthLineLimit = 10;
  std::vector<Vec2> pts;
  // 9.99 units: 30 steps of 0.27 to the right, then 7 up, inside the area.
  for (int i = 0; i <= 30; ++i) pts.push_back({-4 + 0.27f * i, -3});
  for (int i = 1; i <= 7; ++i) pts.push_back({-4 + 0.27f * 30, -3 + 0.27f * i});
  Down(pts.front());
  for (auto& p : pts) Move(p);
  EXPECT_NEAR(gc->GetLengthLine(), 9.99f, 1e-3);
  Move({pts.back().x, pts.back().y + 0.5f});
  EXPECT_NEAR(gc->GetLengthLine(), 10.49f, 1e-3);
  const size_t n = gc->pointsList.size();
  Move({pts.back().x, pts.back().y + 1.5f});
  EXPECT_EQ(gc->pointsList.size(), n);
}

TEST_F(StrokeTest, HintVideoIsIgnoredOnceTheStrokeIsReleased) {
  Stroke(HorizontalStroke(-1, 1, 2));
  level()->hint->SetActive(false);
  gc->WatchHintVideo();
  Frames(3);
  EXPECT_FALSE(level()->hint->activeSelf());
}

TEST_F(StrokeTest, HintVideoShowsTheHintBeforeTheStroke) {
  gc->WatchHintVideo();
  Frames(2);
  EXPECT_TRUE(level()->hint->activeSelf());
  EXPECT_EQ(CountLines(infos, "Watch Hint 07"), 1);
}

// Where on the screen (pixels from the bottom) a click reaches the bar's button `name`.
Vec2 ScreenPointOfBarButton(const char* name) {
  const Button* button = UIController::instance->gamePlay->gameObject()->FindChild(name)->GetComponent<Button>();
  for (int y = 0; y < Screen::height; y += 4) {
    for (int x = 0; x < Screen::width; x += 4) {
      const Vec2 p{static_cast<float>(x), static_cast<float>(y)};
      if (HitTestUIFromBottom(p).button == button) return p;
    }
  }
  ADD_FAILURE() << "no point of the screen reaches " << name;
  return {};
}

TEST_F(StrokeTest, PressOnABarButtonIsNoStrokeAndShowsNoPen) {
  const Vec2 back = ScreenPointOfBarButton("Back");
  Input::pointer().QueueDown(back);
  Frames(1);
  EXPECT_FALSE(gc->objPen->activeSelf());
  EXPECT_FALSE(gc->isMousePressed);
  Input::pointer().QueueUp(back);
  Frames(1);
  EXPECT_FALSE(gc->objPen->activeSelf());
  // The next touch in the level draws as ever.
  Stroke(HorizontalStroke(-1, 1, 2));
  EXPECT_TRUE(gc->doneDraw());
}

TEST_F(StrokeTest, PenShownByADiscardedStrokeGoesWithItsLevel) {
  Down({0, 0});
  Move({0.02f, 0});
  Up({0.02f, 0});
  ASSERT_TRUE(gc->objPen->activeSelf());  // kept for the next touch of this level
  gc->SkipNewLevel();
  Seconds(0.5);
  EXPECT_FALSE(gc->objPen->activeSelf());
  EXPECT_FALSE(gc->isMousePressed);
}

TEST_F(StrokeTest, ReloadRemovesTheOldBodyAndResetsTheLine) {
  Stroke(HorizontalStroke(-1, 1, 2));
  Frames(10);
  gc->ReloadLevel();
  Frames(1);
  GameObject* line = gc->lineObject();
  EXPECT_EQ(line->GetComponent<Rigidbody2D>(), nullptr);
  EXPECT_EQ(gc->line->positionCount(), 0);
  EXPECT_NEAR(line->position().x, 0, 1e-5);
  EXPECT_NEAR(line->position().y, 0, 1e-5);
  EXPECT_FALSE(gc->doneDraw());
  EXPECT_FALSE(gc->coroutineCompleteLevel.IsRunning());
  Stroke(HorizontalStroke(-1, 1, 2));
  EXPECT_TRUE(gc->doneDraw());
}

}  // namespace

namespace {

// The scene binds the popups' and the bar's buttons by name; a click goes on to the next level.
TEST_F(ControllerTest, ButtonsBoundInTheSceneRunTheirOperations) {
  WriteLevel(7, PlainLevel(7));
  WriteLevel(8, PlainLevel(8));
  Start(7);
  gc->DOWin();
  Seconds(2.2);
  auto* ui = UIController::instance;
  ASSERT_TRUE(ui->winPopup->isOpen());
  auto* next = ui->winPopup->gameObject()->FindChild("Next")->GetComponent<Button>();
  ASSERT_NE(next, nullptr);
  next->Click();
  Seconds(0.6);  // the bounce (0.1 s), then the change under the cover (0.45 s)
  EXPECT_FALSE(ui->winPopup->isOpen());
  EXPECT_EQ(gc->currentLevelID, 8);
  EXPECT_EQ(gc->currentState(), GameController::State::Play);
  EXPECT_EQ(ui->gamePlay->levelName->text, "Level 8");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

namespace {

// The thug of level 4 ends his walk where the girl stands. Replay builds the
// new level in the frame that marks the old one: the old thug must not touch
// the new girl in the next step (that lost the replayed level 0.5 s later).
TEST_F(ControllerTest, ReplayAfterALossStartsClean) {
  Start(4);
  const double t0 = Now();
  while (!level()->isLose && Now() - t0 < 15) Frames(1);
  ASSERT_TRUE(level()->isLose);
  auto* ui = UIController::instance;
  while (!ui->losePopup->isOpen() && Now() - t0 < 20) Frames(1);
  ASSERT_TRUE(ui->losePopup->isOpen());
  auto* replay = ui->losePopup->gameObject()->FindChild("Replay")->GetComponent<Button>();
  ASSERT_NE(replay, nullptr);
  replay->Click();
  Seconds(0.6);  // the bounce, then the reload under the cover
  ASSERT_NE(level(), nullptr);
  EXPECT_FALSE(ui->losePopup->isOpen());
  Seconds(1.0);
  EXPECT_FALSE(level()->isLose);
  EXPECT_FALSE(level()->girl->isDead);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
