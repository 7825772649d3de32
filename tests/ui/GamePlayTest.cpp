// The in-game bar's buttons as the scene binds them: Skip and Back act only
// while a level is in play, undecided, and no outcome is awaited.
#include "ui/GamePlay.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/SoundManager.h"
#include "foundations/SectionSettings.h"
#include "support/GameFixture.h"
#include "ui/ListLevel.h"
#include "ui/ResultPopups.h"
#include "ui/UIController.h"

using namespace lw;
using lw::testing::GameFixture;

namespace {

class HudTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    for (int n = 1; n <= 3; ++n) WriteLevel(n, PlainLevel(n));
  }
  // The bar's button as the player clicks it, through its scene binding.
  void Click(const char* name) {
    GameObject* hud = UIController::instance->gamePlay->gameObject();
    GameObject* button = hud->FindChild(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_NE(button->GetComponent<Button>(), nullptr) << name;
    button->GetComponent<Button>()->Click();
    Seconds(0.1);  // the button's bounce, then its action
  }
};

// Reported: won level 1, tapped Skip 1.5 s later; the progress read 3 and
// level 2 was never played.
TEST_F(HudTest, SkipAfterAWinIsIgnoredAndTheNextLevelIsPlayed) {
  Start(1);
  Frames(1);
  gc->DOWin();
  Seconds(1.5);
  Click("Skip");
  Seconds(1);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 2);
  EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 2);
  EXPECT_EQ(gc->currentLevelID, 2);
  auto* win = UIController::instance->winPopup.get();
  ASSERT_TRUE(win->isOpen());
  win->OnClickNextLevel();
  Seconds(0.5);
  EXPECT_EQ(UIController::instance->gamePlay->levelName->text, "Level 2");
  EXPECT_EQ(gc->currentLevelID, 2);
}

TEST_F(HudTest, SkipWorksOnlyWhileTheLevelIsOpen) {
  enum When { BeforeTheStroke, OutcomeAwaited, AfterALoss, InTheUIState };
  const struct {
    When when;
    const char* name;
    bool skips;
  } cases[] = {{BeforeTheStroke, "before the stroke", true},
               {OutcomeAwaited, "while the outcome is awaited", false},
               {AfterALoss, "after a loss", false},
               {InTheUIState, "in the UI state", false}};
  for (const auto& c : cases) {
    SetStore(nullptr);
    store.OpenInMemory();
    SetStore(&store);
    Start(1);
    Frames(1);
    if (c.when == OutcomeAwaited) Stroke(HorizontalStroke(-1, 1, 2));
    if (c.when == AfterALoss) gc->DOLose();
    if (c.when == InTheUIState) gc->SetCurrentState(GameController::State::UI);
    Click("Skip");
    Frames(3);
    EXPECT_EQ(SectionSettings::CurrentLevel(), c.skips ? 2 : 1) << c.name;
    EXPECT_EQ(gc->currentLevelID, c.skips ? 2 : 1) << c.name;
    session.reset();
  }
}

TEST_F(HudTest, BackWithoutALevelSelectKeepsTheLevelAndSaysSo) {
  Start(2);
  Frames(1);
  UIController::instance->listLevel->container.Reset();  // a scene whose level select is a placeholder
  GameObject* levelObj = gc->currentLevelPrefab.get();
  infos.clear();
  Click("Back");
  Frames(3);
  EXPECT_EQ(gc->currentLevelPrefab.get(), levelObj);
  EXPECT_TRUE(UIController::instance->gamePlay->gameObject()->activeSelf());
  EXPECT_EQ(gc->currentState(), GameController::State::Play);
  EXPECT_EQ(CountLines(infos, "Back: this scene has no level select screen; the level goes on"), 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HudTest, BackOpensTheLevelSelectAndRemovesTheLevel) {
  Start(2);
  Frames(1);
  ListLevel* list = UIController::instance->listLevel.get();
  Click("Back");
  Seconds(0.3);
  EXPECT_FALSE(list->isOpen());  // under the cover, 0.45 s after the click
  Seconds(0.2);
  EXPECT_TRUE(list->isOpen());
  EXPECT_FALSE(UIController::instance->gamePlay->gameObject()->activeSelf());
  EXPECT_EQ(gc->currentState(), GameController::State::UI);
  EXPECT_EQ(gc->currentLevelPrefab.get(), nullptr);
  EXPECT_EQ(gc->levelParent->children().size(), 0u);
  Seconds(0.6);  // the select music, at the silent middle of the cross-fade from the gameplay music
  const auto& selectMusic = SoundManager::instance->listMusicSelectLevel;
  EXPECT_NE(std::find(selectMusic.begin(), selectMusic.end(), SoundManager::instance->currentMusic()), selectMusic.end());
}

TEST_F(HudTest, BackIsIgnoredOnceTheLineIsReleased) {
  Start(2);
  Frames(1);
  ListLevel* list = UIController::instance->listLevel.get();
  Stroke(HorizontalStroke(-1, 1, 2));
  Click("Back");
  Seconds(1);
  EXPECT_FALSE(list->isOpen());
  EXPECT_NE(gc->currentLevelPrefab.get(), nullptr);
}

}  // namespace
