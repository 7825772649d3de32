// The level select: a recycling scroll list of the levels, three to a row,
// then one footer cell. Each level button shows its number and one of three
// looks: passed (a star), the level to play next (a question badge) and
// locked (a lock, and it takes no click). Passed and next levels start at once
// when clicked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/UIElements.h"

namespace lw {

// The entries of the list: a row of level buttons, or the footer.
struct Data {
  virtual ~Data() = default;
};
struct RowData : Data {};
struct FooterData : Data {};

class LevelCellView : public Component {
 public:
  int ID = 0;
  Ref<GameObject> container;     // hidden for numbers past the last level
  Ref<Text> itemLevelIdText;
  Ref<Image> bgImage;
  Color spritePass{0.85f, 0.95f, 0.69f, 1};  // backgrounds of the three looks
  Color spritePlaying{1, 0.84f, 0.36f, 1};
  Color spriteNotPass{0.86f, 0.88f, 0.92f, 1};
  Ref<GameObject> objQuestion;   // the badge of the level to play next
  Ref<GameObject> objPassed;     // the star of a passed level
  Ref<GameObject> objLock;       // the lock of a locked level
  Ref<Button> button;

  enum class Look { Hidden, Passed, Playing, Locked };
  // Shows level `idCell` with the look the stored progress gives it.
  void SetData(const std::vector<std::shared_ptr<Data>>& data, int idCell);
  Look look() const { return look_; }
  void OnLevelButtonClick();

  static void Fields(FieldList<LevelCellView>& f) {
    f.Add("container", &LevelCellView::container)
        .Add("itemLevelIdText", &LevelCellView::itemLevelIdText)
        .Add("bgImage", &LevelCellView::bgImage)
        .Add("spritePass", &LevelCellView::spritePass)
        .Add("spritePlaying", &LevelCellView::spritePlaying)
        .Add("spriteNotPass", &LevelCellView::spriteNotPass)
        .Add("objQuestion", &LevelCellView::objQuestion)
        .Add("objPassed", &LevelCellView::objPassed)
        .Add("objLock", &LevelCellView::objLock)
        .Add("button", &LevelCellView::button);
  }

 private:
  Look look_ = Look::Hidden;
};

class LevelRowCellView : public Component {
 public:
  std::vector<Ref<LevelCellView>> rowCellViews;  // left to right
  void SetData(const std::vector<std::shared_ptr<Data>>& data, int startingIndex);
  int dataIndex() const { return dataIndex_; }
  static void Fields(FieldList<LevelRowCellView>& f) { f.Add("rowCellViews", &LevelRowCellView::rowCellViews); }

 private:
  int dataIndex_ = -1;
};

// The footer: hosts the cross-promotion panel.
class CrossAdsCellView : public Component {
 public:
  void SetData(const std::vector<std::shared_ptr<Data>>& data, int startingIndex);
  void OnFirstFrame() override;

 private:
  int dataIndex_ = -1;
};

class ListLevel : public Component, public ScrollListDelegate {
 public:
  static ListLevel* instance;
  Ref<GameObject> container;
  std::vector<std::shared_ptr<Data>> _data;
  Ref<ScrollList> scroller;
  std::string rowCellTemplate = "Prefabs/LevelRow";
  std::string footerCellTemplate = "Prefabs/CrossAdsCell";
  int numberOfCellsPerRow = 3;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  void OnOpen(bool scrollToFirst, bool firstOpen);
  void OnClose();
  void OnClickBackToMainMenu();
  void OnBeginDrag();
  // Whether there is a screen to open (a scene may hold only a placeholder).
  bool HasScreen() const { return container && scroller; }
  bool isOpen() const { return container && container->activeSelf(); }

  int GetNumberOfCells(ScrollList& scroller) override;
  float GetCellViewSize(ScrollList& scroller, int dataIndex) override;
  GameObject* GetCellView(ScrollList& scroller, int dataIndex, int cellIndex) override;

  static constexpr float kCellSize = 275;

  static void Fields(FieldList<ListLevel>& f) {
    f.Add("container", &ListLevel::container)
        .Add("scroller", &ListLevel::scroller)
        .Add("rowCellTemplate", &ListLevel::rowCellTemplate)
        .Add("footerCellTemplate", &ListLevel::footerCellTemplate)
        .Add("numberOfCellsPerRow", &ListLevel::numberOfCellsPerRow);
  }

 private:
  void LoadData();
  bool loaded_ = false;
};

}  // namespace lw
