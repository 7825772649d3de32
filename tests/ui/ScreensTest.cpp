// The screens of the game scene: where a launch starts, the level select's
// looks, the rate popup's offers, the settings that survive a restart and the
// repair of stored levels out of range.
#include "ui/UIController.h"

#include <map>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <fstream>

#include <nlohmann/json.hpp>

#include "audio/SoundManager.h"
#include "ui/Backdrop.h"
#include "platform/core/Screen.h"
#include "platform/ui/UILayout.h"
#include "foundations/SectionSettings.h"
#include "support/GameFixture.h"
#include "ui/GamePlay.h"
#include "ui/InkMeter.h"
#include "ui/InputHelpers.h"
#include "ui/ListLevel.h"
#include "ui/RatePopup.h"
#include "ui/ResultPopups.h"

using namespace lw;
using lw::testing::GameFixture;

namespace {

// The contrast ratio of two opaque colours, as the web's accessibility rules define it.
double Contrast(Color a, Color b) {
  auto lin = [](float c) { return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto lum = [&](Color c) { return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b); };
  const double la = lum(a), lb = lum(b);
  // The lighter colour goes on top, so the order of the arguments does not matter: black and white
  // give 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color ParseColor(const std::string& hex) {
  // Reads two hex digits at offset i; offset 0 is the "#". "#ff0000" gives 1, 0, 0, and alpha is 1
  // unless the text has a fourth pair.
  auto byte = [&](size_t i) { return static_cast<float>(std::stoi(hex.substr(i, 2), nullptr, 16)) / 255.0f; };
  return {byte(1), byte(3), byte(5), hex.size() >= 9 ? byte(7) : 1.0f};
}

class ScreensTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    for (int n : {1, 2, 5, 6, 15, 16, 50, 51, 79, 80}) WriteLevel(n, PlainLevel(n));
  }
  // Looked up on each call, because a test may end the session and start another, which would
  // leave a kept pointer dangling.
  UIController* ui() const { return UIController::instance; }
  bool MenuShown() const { return ui()->menuObj->activeSelf(); }
  // The look of level `id` among the cells the list shows now.
  LevelCellView::Look LookOf(int id) {
    // Only the cells the scroller holds now are searched. A level scrolled out of reach reads
    // Hidden, just like one that does not exist, so a test must scroll to it first.
    for (auto& [index, view] : ui()->listLevel->scroller->activeCells()) {
      for (auto* cell : view->GetComponentsInChildren<LevelCellView>(true)) {
        if (cell->ID == id && cell->look() != LevelCellView::Look::Hidden) return cell->look();
      }
    }
    return LevelCellView::Look::Hidden;
  }
  void ClickChild(GameObject* root, const char* path) {
    GameObject* g = root->FindChild(path);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(g, nullptr) << path;
    g->GetComponent<Button>()->Click();
    // Longer than the 0.1 s bounce, so the button's action has run on return.
    Seconds(0.12);
  }
};

// A first launch goes straight into the current level. Later launches show the menu, except when
// the current level is 80, which opens the level select; having 80 unlocked with 50 current is not
// enough.
TEST_F(ScreensTest, FirstScreenDecision) {
  enum Screen { Level, Select, Menu };
  const struct {
    const char* name;
    bool firstOpen;
    int furthest, current;
    Screen expected;
    // The level expected to be loaded, 0 for none.
    int loaded;
  } cases[] = {{"first launch", true, 1, 1, Level, 1},
               {"first launch after a reinstall kept progress", true, 6, 6, Level, 6},
               {"a later launch", false, 6, 6, Menu, 0},
               {"a launch on the last level", false, 80, 80, Select, 0},
               {"the last level unlocked, an older one current", false, 80, 50, Menu, 0}};
  for (const auto& c : cases) {
    // The store is detached while it is reopened, so nothing reaches it through the global pointer
    // meanwhile. The cases count on the new in-memory store to be without the previous case's
    // progress.
    SetStore(nullptr);
    store.OpenInMemory();
    SetStore(&store);
    // Progress is written before Start, as the launch decides its screen from it.
    SectionSettings::SetFirstOpen(c.firstOpen);
    SectionSettings::SetBiggestPlayLevel(c.furthest);
    SectionSettings::SetCurrentLevel(c.current);
    Start(0);
    Frames(1);
    EXPECT_EQ(MenuShown(), c.expected == Menu) << c.name;
    EXPECT_EQ(ui()->listLevel->isOpen(), c.expected == Select) << c.name;
    EXPECT_EQ(ui()->gamePlay->gameObject()->activeSelf(), c.expected == Level) << c.name;
    // The ID can name a level while none is loaded, so the level object is checked first.
    EXPECT_EQ(gc->currentLevelPrefab ? gc->currentLevelID : 0, c.loaded) << c.name;
    // Holds for every case: the launch itself clears the flag, so a second one is no longer a
    // first launch.
    EXPECT_FALSE(SectionSettings::FirstOpen()) << c.name;
    const auto& wanted = c.expected == Level    ? SoundManager::instance->listMusicGamePlay
                         : c.expected == Select ? SoundManager::instance->listMusicSelectLevel
                                                : SoundManager::instance->listMusicMainMenu;
    // Each screen has a list of tracks, so the test asks only that the current one belongs to the
    // right list.
    EXPECT_NE(std::find(wanted.begin(), wanted.end(), SoundManager::instance->currentMusic()), wanted.end()) << c.name;
    if (c.expected == Select) {
      EXPECT_EQ(ui()->listLevel->scroller->ScrollPosition(), 0) << c.name;
    }
    // Ends this case's scene before the next pass swaps the store under it.
    session.reset();
  }
}

TEST_F(ScreensTest, MenuToLevelSelectToLevelThroughTheCover) {
  SectionSettings::SetFirstOpen(false);
  SectionSettings::SetBiggestPlayLevel(2);
  Start(0);
  ClickChild(ui()->menuObj.get(), "Levels");
  // With the 0.12 s inside ClickChild this is 0.42 s after the click, just before the change; the
  // next wait reaches 0.62 s, after it, and the last 1.12 s, when the cover has gone.
  Seconds(0.3);
  EXPECT_TRUE(MenuShown()) << "the change waits for full cover";
  EXPECT_TRUE(ui()->fadeScreen->gameObject()->activeSelf());
  Seconds(0.2);
  EXPECT_FALSE(MenuShown());
  EXPECT_TRUE(ui()->listLevel->isOpen());
  Seconds(0.5);
  EXPECT_FALSE(ui()->fadeScreen->gameObject()->activeSelf()) << "the cover is gone 0.9 s after the click";
  // Level 2's button starts it at once.
  for (auto& [index, view] : ui()->listLevel->scroller->activeCells()) {
    for (auto* cell : view->GetComponentsInChildren<LevelCellView>(true)) {
      // Calls the cell's handler directly, past the button's bounce, so a single frame is enough
      // below.
      if (cell->ID == 2) cell->OnLevelButtonClick();
    }
  }
  Frames(1);
  EXPECT_FALSE(ui()->listLevel->isOpen());
  EXPECT_TRUE(ui()->gamePlay->gameObject()->activeSelf());
  EXPECT_EQ(gc->currentLevelID, 2);
  EXPECT_EQ(gc->currentState(), GameController::State::Play);
}

// Two taps on a bouncing button: one sound, one bounce, one action 0.1 s later.
TEST_F(ScreensTest, ButtonBounceTakesOnePressAtATime) {
  SectionSettings::SetFirstOpen(false);
  Start(0);
  SoundManager* sm = SoundManager::instance;
  Button* play = ui()->menuObj->FindChild("Play")->GetComponent<Button>();
  // Counted from here, so sounds played while the scene started do not matter.
  const int before = sm->playedCount();
  play->Click();
  Frames(2);
  // Only two frames after the first press, so the bounce is still running and this press must be
  // dropped.
  play->Click();
  EXPECT_EQ(sm->playedCount(), before + 1);
  EXPECT_EQ(sm->lastClip(), sm->mainButton);
  EXPECT_FALSE(ui()->fadeScreen->gameObject()->activeSelf()) << "the action waits for the bounce";
  // Together with the two frames this passes the end of the bounce; the action then opens the
  // cover and plays its own sound.
  Seconds(0.1);
  EXPECT_TRUE(ui()->fadeScreen->gameObject()->activeSelf());
  EXPECT_EQ(sm->lastClip(), sm->playButton);
  Seconds(1);
  EXPECT_EQ(sm->playedCount(), before + 2) << "one button sound and one play sound";
  // A press taken during the bounce could leave the button at a wrong size; it must come back to
  // its full scale.
  EXPECT_NEAR(play->gameObject()->localScale().x, 1.0f, 1e-4);
}

// Levels below the furthest are passed, the furthest is the one being played and those above are
// locked: with 40 reached, 39, 40 and 41 show all three. Level 80 has no successor to move the
// furthest on, so only the win-all flag turns it to passed. 81 is past the end and has no visible
// cell.
TEST_F(ScreensTest, LevelSelectLooksForProgress) {
  using L = LevelCellView::Look;
  const struct {
    int furthest;
    bool winAll;
    int id;
    L look;
  } cases[] = {{1, false, 1, L::Playing}, {1, false, 2, L::Locked},  {1, false, 3, L::Locked},
               {40, false, 39, L::Passed}, {40, false, 40, L::Playing}, {40, false, 41, L::Locked},
               {80, false, 79, L::Passed}, {80, false, 80, L::Playing}, {80, true, 80, L::Passed},
               {80, true, 81, L::Hidden}};
  for (const auto& c : cases) {
    SetStore(nullptr);
    store.OpenInMemory();
    SetStore(&store);
    SectionSettings::SetFirstOpen(false);
    SectionSettings::SetBiggestPlayLevel(c.furthest);
    SectionSettings::SetCurrentLevel(c.furthest);
    SectionSettings::SetIsWinAll(c.winAll);
    Start(0);
    ui()->listLevel->OnOpen(false, true);  // scrolled to the furthest level
    Frames(1);
    EXPECT_EQ(LookOf(c.id), c.look) << "furthest " << c.furthest << ", level " << c.id;
    // The look is told by more than the colour: a badge, a star or a lock.
    for (auto& [index, view] : ui()->listLevel->scroller->activeCells()) {
      for (auto* cell : view->GetComponentsInChildren<LevelCellView>(true)) {
        // For level 81 this skips every cell, so that case rests on LookOf alone.
        if (cell->ID != c.id || cell->look() == L::Hidden) continue;
        EXPECT_EQ(cell->objLock->activeSelf(), c.look == L::Locked);
        EXPECT_EQ(cell->objPassed->activeSelf(), c.look == L::Passed);
        EXPECT_EQ(cell->objQuestion->activeSelf(), c.look == L::Playing);
        // Passed levels can be replayed, so only locked ones refuse the click.
        EXPECT_EQ(cell->button->interactable, c.look != L::Locked);
        EXPECT_GE(Contrast(cell->itemLevelIdText->color, cell->itemLevelIdText->outlineColor), 4.5);
      }
    }
    session.reset();
  }
}

// Checks that the wanted row is among the live ones, not its exact place. With 76 reached, row 26
// is in view while row 27, the footer, is not; asking for the first row shows row 0 in spite of
// the same progress.
TEST_F(ScreensTest, LevelSelectJumpsToTheRightRow) {
  SectionSettings::SetFirstOpen(false);
  ListLevel* list = nullptr;
  const struct {
    int furthest;
    bool scrollToFirst, firstOpen;
    int visibleRow;
  } cases[] = {{10, false, true, 3}, {76, false, true, 26}, {76, true, false, 0}};
  for (const auto& c : cases) {
    // The store is kept between the cases, since each one overwrites both levels.
    SectionSettings::SetBiggestPlayLevel(c.furthest);
    SectionSettings::SetCurrentLevel(c.furthest);
    Start(0);
    list = ui()->listLevel.get();
    list->OnOpen(c.scrollToFirst, c.firstOpen);
    EXPECT_TRUE(list->scroller->activeCells().count(c.visibleRow)) << c.furthest;
    EXPECT_EQ(list->scroller->activeCells().count(27), 0u) << "the footer stays out of sight";
    session.reset();
  }
}

// An offer needs one of the three levels, a stored rate level below it and no rating yet. So 16
// after an offer at 6 is offered, 6 after 6 or 16 is not, and 51 is not once the player has rated.
TEST_F(ScreensTest, RatePopupIsOfferedAtSixSixteenAndFiftyOneOnly) {
  const struct {
    int current, rateLevel;
    bool hasRate, offered;
  } cases[] = {{6, 0, false, true},   {16, 6, false, true},  {51, 16, false, true}, {6, 6, false, false},
               {6, 16, false, false}, {51, 16, true, false}, {7, 0, false, false},  {80, 0, false, false}};
  for (const auto& c : cases) {
    SetStore(nullptr);
    store.OpenInMemory();
    SetStore(&store);
    Start(1);
    RateController::SetRateLevel(c.rateLevel);
    RateController::SetHasRate(c.hasRate);
    // Set by hand in place of a win. A win moves the ID to the next level, so 6, 16 and 51 stand
    // for having just won 5, 15 and 50.
    gc->currentLevelID = c.current;
    RateController::instance->CheckRateStatus();
    // Waited out in the refused cases too, so a popup that comes up late would be caught.
    Seconds(0.6);
    RatePopup* popup = RateController::instance->ratePopup.get();
    EXPECT_EQ(popup->isOpen(), c.offered) << c.current;
    // An offer stores its level, which keeps the same level from offering again; a refusal leaves
    // the stored value alone.
    EXPECT_EQ(RateController::RateLevel(), c.offered ? c.current : c.rateLevel) << c.current;
    session.reset();
  }
}

TEST_F(ScreensTest, RatePopupClosesOnlyAfterASecondAndRatingIsStored) {
  Start(1);
  RatePopup* popup = RateController::instance->ratePopup.get();
  popup->OnOpen();
  Seconds(0.5);
  popup->OnClose();
  EXPECT_TRUE(popup->isOpen()) << "no close during the first second";
  // Rating does not close the popup, and the one-second rule for closing still holds after it.
  popup->OnRateButtonClick();
  EXPECT_TRUE(RateController::HasRate());
  EXPECT_TRUE(popup->isOpen());
  // Brings the popup's age to 1.1 s, past the first second, so the same call now closes it.
  Seconds(0.6);
  popup->OnClose();
  EXPECT_FALSE(popup->isOpen());
  EXPECT_EQ(popup->container->localScale().x, 0);
  // Winning level 15 now offers nothing.
  gc->currentLevelID = 16;
  // Level 16 would otherwise be one of the offers, so it is the stored rating that has to hold it
  // back.
  RateController::instance->CheckRateStatus();
  Seconds(1);
  EXPECT_FALSE(popup->isOpen());
}

TEST_F(ScreensTest, TogglesSurviveARestartAndTheSettingsButtonLocksHalfASecond) {
  SectionSettings::SetFirstOpen(false);
  Start(0);
  ClickChild(ui()->menuObj.get(), "Settings");
  EXPECT_TRUE(ui()->settingGroupShowing);
  // Called directly about 0.12 s after the first click, without a bounce that would use up the
  // lock's time.
  ui()->OnSettingButtonClick();  // inside the 0.5 s lock
  EXPECT_TRUE(ui()->settingGroupShowing);
  Seconds(0.5);
  ClickChild(ui()->menuObj.get(), "Music");
  ClickChild(ui()->menuObj.get(), "Sound");
  EXPECT_EQ(ui()->musicImage->icon, "music-off");
  EXPECT_EQ(ui()->soundImage->icon, "sound-off");
  // Drops the whole scene but keeps the store, so the toggles found after the next Start can only
  // come from what was saved.
  session.reset();
  Start(0);
  Frames(1);
  EXPECT_FALSE(SoundManager::instance->MusicEnable());
  EXPECT_FALSE(SoundManager::instance->SoundEnable());
  EXPECT_EQ(ui()->musicImage->icon, "music-off");
  EXPECT_EQ(ui()->soundImage->icon, "sound-off");
  // Back on the menu the group is collapsed.
  ui()->BackToMain();
  EXPECT_FALSE(ui()->settingGroupShowing);
  EXPECT_EQ(ui()->listSettingButton[0]->localScale().x, 0);
}

// Values are brought to the nearest valid level: 95 becomes 80, the last one, and -4 becomes 1.
// Each repair logs one error, the furthest level first.
TEST_F(ScreensTest, StoredLevelsOutOfRangeAreRepairedAndLogged) {
  SectionSettings::SetFirstOpen(false);
  SectionSettings::SetBiggestPlayLevel(95);
  SectionSettings::SetCurrentLevel(-4);
  Start(0);
  EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 80);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 1);
  EXPECT_EQ(gc->currentLevelID, 1);
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("furthest level 95"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("current level -4"), std::string::npos) << errors[1];
}

TEST_F(ScreensTest, AMissingLevelSaysSoAndOffersTheLevelSelect) {
  // The game's data with none of its own levels, so that level 3 is missing
  // whichever levels the game ships.
  const auto root = std::filesystem::temp_directory_path() /
                    ("lumiwen-no-levels-" + std::to_string(::getpid()));
  // A destructor does the clean-up, so the folder also goes away when an ASSERT leaves the test
  // early.
  struct Remove {
    std::filesystem::path dir;
    ~Remove() { std::filesystem::remove_all(dir); }  // removes the links, not what they name
  } removeRoot{root};
  std::filesystem::create_directories(root / "Levels");
  for (const auto& entry : std::filesystem::directory_iterator(LUMIWEN_SOURCE_ASSETS)) {
    // Everything but the levels is linked from the real assets, so the scene still loads; Levels
    // stays the empty folder made above.
    if (entry.path().filename() != "Levels") std::filesystem::create_symlink(entry.path(), root / entry.path().filename());
  }
  // Comes before Start, so that the scene is loaded from the new root.
  Assets::SetRoot(root.string());
  // SetUp writes level 2 but not 3, so the win leads to a level that does not exist.
  Start(2);
  gc->DOWin();
  Seconds(2.2);
  ui()->winPopup->OnClickNextLevel();
  Seconds(0.5);
  EXPECT_TRUE(ui()->levelMissing->activeSelf());
  EXPECT_EQ(ui()->levelMissingText->text, "Level 3 is not available yet");
  EXPECT_FALSE(ui()->gamePlay->gameObject()->activeSelf());
  EXPECT_EQ(gc->currentState(), GameController::State::UI);
  ui()->OnClickLevelMissingSelect();
  Seconds(0.5);
  EXPECT_FALSE(ui()->levelMissing->activeSelf());
  EXPECT_TRUE(ui()->listLevel->isOpen());
}

// A won level keeps its scenery under the popup; the next level's theme
// comes with the next level.
TEST_F(ScreensTest, TheSceneryFollowsTheLevelOnScreen) {
  // Levels 10 and 11 have different themes; the last check would fail with two neighbours that
  // share one.
  Start(10);
  const Backdrop* backdrop = nullptr;
  for (auto& root : session->engine.roots()) {
    if (!backdrop) backdrop = root->GetComponentInChildren<Backdrop>(true);
  }
  ASSERT_NE(backdrop, nullptr);
  const int levelTen = backdrop->appliedLevelTheme();
  gc->DOWin();
  Seconds(2.5);
  ASSERT_TRUE(ui()->winPopup->isOpen());
  // The win has already moved the current ID on while the won level is still on screen. The
  // scenery must therefore follow the loaded level, not this ID.
  EXPECT_EQ(gc->currentLevelID, 11);
  EXPECT_EQ(backdrop->appliedLevelTheme(), levelTen) << "the won level's scenery changed under its popup";
  ui()->winPopup->OnClickNextLevel();
  Seconds(1.0);
  EXPECT_EQ(gc->loadedLevelID(), 11);
  EXPECT_NE(backdrop->appliedLevelTheme(), levelTen);
}

TEST_F(ScreensTest, WinPopupShrinksTheLevelOntoTheBoardAndScalesInItsButtons) {
  Start(1);
  gc->DOWin();
  // By now the popup is open; the second wait lets the level's shrinking and the buttons' scaling
  // finish.
  Seconds(2.05);
  WinPopup* win = ui()->winPopup.get();
  ASSERT_TRUE(win->isOpen());
  Seconds(1.3);
  EXPECT_NEAR(gc->currentLevelPrefab->localScale().x, 0.9f, 1e-4);
  for (auto* b : {win->replayButton.get(), win->selectLevelButton.get(), win->nextButton.get()})
    EXPECT_NEAR(b->localScale().x, 1.0f, 1e-3);
  // The title is one of several texts, so the test asks only that it comes from the list.
  EXPECT_NE(std::find(win->tittleRandoms.begin(), win->tittleRandoms.end(), win->tittle->text), win->tittleRandoms.end());
}

// Every label of the screens reads at 4.5:1 or better against its outline or,
// without one, against the image it sits on; every button is at least 48 dp
// (144 units at the 1080 x 1920 reference, three pixels a dp).
TEST(ScreenData, LabelsReadAndButtonsAreLargeEnough) {
  // Reads the scene data as plain JSON, without an engine, so each label is judged by its authored
  // colours and each button by its authored size.
  for (const char* file : {"Scenes/Game.json", "Prefabs/LevelRow.json", "Prefabs/CrossAdsCell.json"}) {
    std::ifstream in(std::string(LUMIWEN_SOURCE_ASSETS) + "/" + file);
    const auto root = nlohmann::json::parse(in);
    int labels = 0;
    // The colour under a label: the nearest opaque-enough image on its object or above.
    std::function<void(const nlohmann::json&, std::optional<Color>, const std::string&)> walk =
        [&](const nlohmann::json& node, std::optional<Color> under, const std::string& path) {
          const nlohmann::json components = node.value("components", nlohmann::json::array());
          std::optional<Color> image = under;
          bool button = false;
          for (auto& c : components) {
            // An image at half opacity or less does not count as a background, so what lies behind
            // it stays the reference.
            if (c["type"] == "Image" && ParseColor(c["color"]).a > 0.5f) image = ParseColor(c["color"]);
            button = button || c["type"] == "Button";
          }
          // A second pass, because a component may come before the image or button it depends on:
          // an Image listed ahead of its Button must still be measured.
          for (auto& c : components) {
            if (c["type"] == "Image" && button) {
              // The shorter side decides: 144 x 300 passes, 120 x 300 does not.
              EXPECT_GE(std::min(c["size"][0].get<float>(), c["size"][1].get<float>()), 144.0f) << file << " " << path;
            }
            if (c["type"] != "Text") continue;
            ++labels;
            const Color text = ParseColor(c.value("color", std::string("#ffffff")));
            if (c.value("outlineWidth", 0.0f) > 0) {
              EXPECT_GE(Contrast(text, ParseColor(c["outlineColor"])), 4.5) << file << " " << path;
            } else {
              // Returns from this call of walk only, before the empty colour could be read.
              ASSERT_TRUE(image.has_value()) << file << " " << path << ": a label with nothing known behind it";
              EXPECT_GE(Contrast(text, *image), 4.5) << file << " " << path;
            }
          }
          for (auto& k : node.value("children", nlohmann::json::array()))
            walk(k, image, path + "/" + k.value("name", std::string()));
        };
    walk(root, std::nullopt, root.value("name", std::string()));
    // Without a label found, the checks above would pass on an empty walk.
    EXPECT_GT(labels, 0) << file;
  }
}

// On phone shapes from 3:4 to 9:20 the playfield's authored width (9 units)
// is in view, the bar's buttons are inside the screen, the bar keeps its
// distance from the top edge (in canvas units) and the hint button never
// slides under the skip button.
TEST_F(ScreensTest, EveryPhoneShapeShowsThePlayfieldAndTheBar) {
  const struct {
    int w, h;
  } shapes[] = {{540, 960}, {540, 1170}, {540, 1200}, {432, 960}, {720, 960}};
  // Negative until the first shape sets it; the later shapes are compared with that one.
  float authoredTopGap = -1;  // Back's distance from the top on the first (9:16) shape
  for (const auto& s : shapes) {
    Start(1);
    Screen::Set(s.w, s.h);
    session->engine.DestroyImmediate(session->engine.roots().front().get());  // the scene again, on this screen
    session.reset();
    session = std::make_unique<GameSession>(1);
    // Set again once the session is made, because the size must be in force when Start builds and
    // lays out the scene.
    Screen::Set(s.w, s.h);
    ASSERT_TRUE(session->Start(1));
    session->engine.Frame();
    // The old controller went with its session, so the fixture's pointer is renewed.
    gc = GameController::instance;
    Camera* cam = Camera::main();
    // Half the height times the aspect: on 540 x 1170 a size of 9.75 gives 9.75 * 540 / 1170 =
    // 4.5, half of the 9 units.
    const float halfWidth = cam->orthographicSize * static_cast<float>(s.w) / static_cast<float>(s.h);
    EXPECT_GE(halfWidth, 4.5f - 1e-4f) << s.w << "x" << s.h;
    std::map<std::string, ScreenRect> rects;
    for (const char* name : {"Back", "Skip", "Hint"}) {
      GameObject* b = ui()->gamePlay->gameObject()->FindChild(name);
      UIPlacement place;
      ASSERT_TRUE(PlacementOf(*b, place));
      const ScreenRect r = ImageRect(*b->GetComponent<Image>(), place.toScreen);
      rects[name] = r;
      EXPECT_GE(r.x, 0) << name << " " << s.w << "x" << s.h;
      EXPECT_LE(r.x + r.w, static_cast<float>(s.w)) << name << " " << s.w << "x" << s.h;
      EXPECT_GE(r.y, 0) << name << " " << s.w << "x" << s.h;
      if (std::string(name) == "Back") {
        // Dividing pixels by the UI scale gives canvas units, which can be compared between
        // screens of different size.
        const float gap = r.y / UIScale(place.toScreen);
        if (authoredTopGap < 0) authoredTopGap = gap;
        EXPECT_NEAR(gap, authoredTopGap, 1.0f) << s.w << "x" << s.h;
      }
    }
    const ScreenRect& skip = rects["Skip"];
    const ScreenRect& hint = rects["Hint"];
    // y grows downwards, so the hint's top edge has to be at or below the skip button's bottom
    // edge.
    EXPECT_GE(hint.y, skip.y + skip.h) << "the hint button overlaps skip on " << s.w << "x" << s.h;
    session.reset();
  }
  // The screen size is global and outlives the test, so it does not stay at the last shape's.
  Screen::Set(540, 960);
}

// Screens narrower than 9:16 enlarge the size by 0.5625 / aspect: 8 * 0.5625 / 0.45 = 10. At 9:16
// or wider, as with 3:4, it stays as authored.
TEST(InputHelpers, CameraFitKeepsTheAuthoredWidth) {
  EXPECT_NEAR(ScaleScreen::FittedSize(5, 1080.0f / 2340.0f), 6.094f, 1e-3);
  EXPECT_FLOAT_EQ(ScaleScreen::FittedSize(5, 1080.0f / 1920.0f), 5);
  EXPECT_FLOAT_EQ(ScaleScreen::FittedSize(5, 1536.0f / 2048.0f), 5);
  EXPECT_NEAR(ScaleScreen::FittedSize(8, 9.0f / 20.0f), 10.0f, 1e-4);
}

// The share left is 1 - used / limit, so 3 of 12 leaves 0.75. Using 13 of 12 stops at 0, and a
// limit of 0 reads as empty instead of dividing by it.
TEST(InputHelpers, InkMeterShowsWhatIsLeft) {
  EXPECT_FLOAT_EQ(InkMeter::Left(0, 12), 1);
  EXPECT_FLOAT_EQ(InkMeter::Left(3, 12), 0.75f);
  EXPECT_FLOAT_EQ(InkMeter::Left(13, 12), 0);
  EXPECT_FLOAT_EQ(InkMeter::Left(1, 0), 0);
}

}  // namespace
