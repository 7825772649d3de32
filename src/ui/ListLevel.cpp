/*
 * Builds the level select from the level count and the player's progress. LoadData makes one data
 * entry per row of levels plus one for the footer; the scroll list then asks back for their
 * number, size and views, and each view's SetData fills in its cells. A click on an unlocked cell
 * loads its level and swaps this screen for the in-game bar. OnOpen does the reverse and scrolls
 * to the row that matters.
 */
#include "ui/ListLevel.h"

#include "services/CrossAds.h"

#include <algorithm>
#include <cstdio>

#include "audio/SoundManager.h"
#include "foundations/SectionSettings.h"
#include "gameplay/GameController.h"
#include "platform/core/EventLog.h"
#include "platform/core/GameObject.h"
#include "platform/data/Template.h"
#include "platform/ui/SceneActions.h"
#include "ui/GamePlay.h"
#include "ui/UIController.h"

namespace lw {

ListLevel* ListLevel::instance = nullptr;

namespace {
// Label colours of the three looks.
constexpr Color kLabelPass{65 / 255.0f, 90 / 255.0f, 26 / 255.0f, 1};
constexpr Color kLabelLocked{119 / 255.0f, 131 / 255.0f, 152 / 255.0f, 1};
constexpr Color kLabelPlaying{174 / 255.0f, 107 / 255.0f, 35 / 255.0f, 1};
constexpr Color kRingLight{1, 0.99f, 0.96f, 1};
constexpr Color kRingDark{0, 0, 0, 1};

void SetActive(const Ref<GameObject>& g, bool on) {
  if (g) g->SetActive(on);
}
}  // namespace

// --- one button ------------------------------------------------------------

void LevelCellView::SetData(const std::vector<std::shared_ptr<Data>>&, int idCell) {
  const int total = SectionSettings::TotalLevel();
  // The last row may have more cells than levels left: with 10 levels in rows of 4, the third row
  // covers 9 to 12, and 11 and 12 are hidden. A hidden cell keeps its old ID, so the click handler
  // has to check the look.
  SetActive(container, idCell <= total);
  if (idCell > total) {
    look_ = Look::Hidden;
    return;
  }
  ID = idCell;
  char label[16];
  std::snprintf(label, sizeof label, "%02d", ID);
  if (itemLevelIdText) itemLevelIdText->text = label;
  // The furthest level, kept within the levels there are (the store is
  // repaired on start; this keeps a damaged value from showing nonsense).
  const int b = ClampInt(SectionSettings::BiggestPlayLevel(), 1, total);
  Color bg = spriteNotPass, text = kLabelLocked;
  // With 50 levels and the furthest at 7, levels 1 to 6 are passed, 7 is playing and 8 onwards are
  // locked. Level 50 has no successor to move the furthest level past it, so it counts as passed
  // only once IsWinAll says so.
  if (ID < b || (ID == b && b == total && SectionSettings::IsWinAll())) {
    look_ = Look::Passed;
    bg = spritePass;
    text = kLabelPass;
  } else if (ID > b) {
    look_ = Look::Locked;
  } else {
    look_ = Look::Playing;
    bg = spritePlaying;
    text = kLabelPlaying;
  }
  if (bgImage) bgImage->color = bg;
  if (itemLevelIdText) {
    itemLevelIdText->color = text;
    // The passed colour reads on a light ring, the other two on a dark one.
    itemLevelIdText->outlineColor = look_ == Look::Passed ? kRingLight : kRingDark;
  }
  SetActive(objQuestion, look_ == Look::Playing);
  SetActive(objPassed, look_ == Look::Passed);
  SetActive(objLock, look_ == Look::Locked);
  if (button) button->interactable = look_ != Look::Locked;
}

void LevelCellView::OnLevelButtonClick() {
  // Checked here as well as through `interactable`, since the button reference is optional and the
  // action can be invoked by name.
  if (look_ == Look::Locked || look_ == Look::Hidden) return;
  auto* sm = SoundManager::instance;
  if (sm) sm->PlayAudioClip(sm->choiceLevel);
  GameController* gc = GameController::instance;
  if (!gc) return;
  gc->SetCurrentState(GameController::State::Play);
  // Has to come before the bar's OnOpen, which returns without showing anything when the
  // controller has no currentLevelPrefab.
  gc->LoadLevel(ID);
  UIController* ui = UIController::instance;
  if (ui && ui->listLevel) ui->listLevel->OnClose();
  if (ui && ui->gamePlay) ui->gamePlay->OnOpen();
  if (sm) sm->PlayBackgroundSound(sm->listMusicGamePlay);
}

// --- a row and the footer ----------------------------------------------------

void LevelRowCellView::SetData(const std::vector<std::shared_ptr<Data>>& data, int k) {
  dataIndex_ = k;
  const int n = static_cast<int>(rowCellViews.size());
  for (int i = 0; i < n; ++i) {
    // Level numbers start at 1: row 2 with 4 cells gets 2 * 4 + 0 + 1 = 9 up to 12. The number of
    // cells in the row template has to equal numberOfCellsPerRow, which LoadData uses to count the
    // rows; with fewer cells the last levels would not appear.
    if (rowCellViews[static_cast<size_t>(i)]) rowCellViews[static_cast<size_t>(i)]->SetData(data, k * n + i + 1);
  }
}

void CrossAdsCellView::SetData(const std::vector<std::shared_ptr<Data>>&, int k) { dataIndex_ = k; }

void CrossAdsCellView::OnFirstFrame() {
  if (auto* e = GetComponent<CrossAdsEvent>()) e->ShowCrossAds();
}

// --- the screen ----------------------------------------------------------------

void ListLevel::OnCreate() { instance = this; }

void ListLevel::OnDestroy() {
  // Leaves the pointer alone if another ListLevel has taken it over in the meantime.
  if (instance == this) instance = nullptr;
}

void ListLevel::OnFirstFrame() { LoadData(); }

void ListLevel::LoadData() {
  // Both OnFirstFrame and OnOpen call this, and whichever comes first does the work. Without a
  // scroller loaded_ stays false, so a later call can still succeed.
  if (loaded_ || !scroller) return;
  loaded_ = true;
  scroller->SetDelegate(this);
  Ref<ListLevel> self = this;
  scroller->onBeginDrag = [self] {
    if (self) self->OnBeginDrag();
  };
  const int p = std::max(1, numberOfCellsPerRow);
  const int total = SectionSettings::TotalLevel();
  // Rounds up, so 10 levels in rows of 4 give 2 + 1 = 3 rows. The footer entry follows them at
  // index 3.
  const int rows = total / p + (total % p != 0 ? 1 : 0);
  _data.clear();
  for (int r = 0; r < rows; ++r) _data.push_back(std::make_shared<RowData>());
  _data.push_back(std::make_shared<FooterData>());
  scroller->ReloadData(0);
}

int ListLevel::GetNumberOfCells(ScrollList&) { return static_cast<int>(_data.size()); }

float ListLevel::GetCellViewSize(ScrollList&, int) { return kCellSize; }

GameObject* ListLevel::GetCellView(ScrollList& list, int dataIndex, int) {
  if (dataIndex < 0 || dataIndex >= static_cast<int>(_data.size())) return nullptr;
  // The type of the data entry alone decides between row and footer template, so a new kind of
  // entry would be shown as a footer unless it is handled here.
  const bool row = dynamic_cast<RowData*>(_data[static_cast<size_t>(dataIndex)].get()) != nullptr;
  const std::string& tpl = row ? rowCellTemplate : footerCellTemplate;
  GameObject* view = list.GetCellView(tpl, [&tpl](GameObject* parent) { return Assets::Instantiate(tpl, parent); });
  if (!view) return nullptr;
  if (row) {
    const int p = std::max(1, numberOfCellsPerRow);
    // The name counts cells from 0, unlike the labels: row 2 of 4 is "Cell 8 to 11" but shows
    // levels 9 to 12.
    view->name = "Cell " + std::to_string(dataIndex * p) + " to " + std::to_string(dataIndex * p + p - 1);
    if (auto* r = view->GetComponent<LevelRowCellView>()) r->SetData(_data, dataIndex);
  } else {
    view->name = "[Cross Ads]";
    if (auto* c = view->GetComponent<CrossAdsCellView>()) c->SetData(_data, dataIndex);
  }
  return view;
}

void ListLevel::OnOpen(bool scrollToFirst, bool firstOpen) {
  if (container) {
    container->SetActive(true);
    container->SetLocalPosition({0, 0, 0});
  }
  GameController* gc = GameController::instance;
  if (gc) gc->SetCurrentState(GameController::State::UI);
  if (auto* ui = UIController::instance; ui && ui->gamePlay) ui->gamePlay->OnClose();
  // The screen may be opened before its first frame, when the data isn't built yet. On later opens
  // this does nothing, which is why the list is reloaded separately below.
  LoadData();
  const int p = std::max(1, numberOfCellsPerRow);
  const int total = SectionSettings::TotalLevel();
  const int lastRow = (total - 1) / p;
  int jumped = 0;
  if (scroller) {
    scroller->ReloadData(0);
    int r = -1;
    // firstOpen wins over scrollToFirst and goes to the furthest level; with neither set, the
    // controller's current level is the target. Level 23 in rows of 4 is row 22 / 4 = 5.
    if (firstOpen) {
      r = (ClampInt(SectionSettings::BiggestPlayLevel(), 1, total) - 1) / p;
    } else if (scrollToFirst) {
      scroller->JumpToDataIndex(0, 0.5f, 0.5f);
    } else {
      r = (ClampInt(gc ? gc->currentLevelID : 1, 1, total) - 1) / p;
    }
    if (r >= 0) {
      // Rows close to the end share one position at the last row. With 50 levels in rows of 4,
      // lastRow is 12, so rows up to 8 are jumped to directly and 9 to 12 go to row 12. The logged
      // row is the one jumped to, not the one asked for.
      if (lastRow - r > p - 1) {
        scroller->JumpToDataIndex(r, 0.5f, 0.5f);
        jumped = r;
      } else {
        scroller->JumpToDataIndex(lastRow, 1.0f, 1.0f);
        jumped = lastRow;
      }
    }
  }
  EventLog::Emit("screen", {{"screen", "levels"}, {"scrollToFirst", scrollToFirst}, {"firstOpen", firstOpen},
                            {"row", jumped}});
}

void ListLevel::OnClose() {
  if (container) container->SetActive(false);
}

void ListLevel::OnClickBackToMainMenu() {
  UIController* ui = UIController::instance;
  if (!ui) return;
  Ref<ListLevel> self = this;
  // The switch happens in the fade's callback, which looks up the singletons again and holds this
  // screen by Ref, because they may be gone by then.
  ui->StartFadeScreen([self] {
    if (auto* u = UIController::instance) u->BackToMain();
    if (auto* sm = SoundManager::instance) sm->PlayBackgroundSound(sm->listMusicMainMenu);
    if (self) self->OnClose();
  });
}

void ListLevel::OnBeginDrag() {
  if (auto* sm = SoundManager::instance) sm->PlayNextPageLevel();
}

LW_REGISTER_ACTIONS(ListLevel, {"OnClickBackToMainMenu", [](ListLevel& l) { l.OnClickBackToMainMenu(); }},
                    {"OnBeginDrag", [](ListLevel& l) { l.OnBeginDrag(); }})
LW_REGISTER_ACTIONS(LevelCellView, {"OnLevelButtonClick", [](LevelCellView& c) { c.OnLevelButtonClick(); }})
LW_REGISTER_COMPONENT(ListLevel, Component)
LW_REGISTER_COMPONENT(LevelCellView, Component)
LW_REGISTER_COMPONENT(LevelRowCellView, Component)
LW_REGISTER_COMPONENT(CrossAdsCellView, Component)

}  // namespace lw
