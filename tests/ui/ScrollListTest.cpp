// The level select's list under the finger and the wheel: a drag scrolls it
// and is no click, a release coasts and slows down, the wheel moves it a row
// a notch, and the views are recycled rather than made anew.
#include "platform/ui/ScrollList.h"

#include <gtest/gtest.h>

#include "foundations/SectionSettings.h"
#include "platform/core/Screen.h"
#include "support/GameFixture.h"
#include "ui/GamePlay.h"
#include "ui/ListLevel.h"
#include "ui/UIController.h"

using namespace lw;
using lw::testing::GameFixture;

namespace {

class ScrollListTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    SectionSettings::SetFirstOpen(false);
    SectionSettings::SetBiggestPlayLevel(80);
    Start(0);
    UIController::instance->listLevel->OnOpen(true, false);
    list = UIController::instance->listLevel->scroller.get();
    Frames(1);
  }
  // Screen pixels from the bottom, in the middle of the list's view.
  Vec2 Mid() const { return {Screen::width * 0.5f - 80, Screen::height * 0.5f}; }
  ScrollList* list = nullptr;
};

TEST_F(ScrollListTest, DragScrollsAndIsNoClick) {
  const Vec2 p = Mid();
  Input::pointer().QueueDown(p);
  Frames(1);
  for (int i = 1; i <= 10; ++i) {
    Input::pointer().QueueMove({p.x, p.y + 10.0f * i});
    Frames(1);
  }
  Input::pointer().QueueUp({p.x, p.y + 100});
  Frames(1);
  // 100 pixels up at a canvas scale of 0.5: 200 units, plus what the release's speed adds.
  EXPECT_GE(list->ScrollPosition(), 199.0f);
  EXPECT_FALSE(UIController::instance->gamePlay->gameObject()->activeSelf()) << "the release started no level";
  EXPECT_TRUE(UIController::instance->listLevel->isOpen());
}

TEST_F(ScrollListTest, AReleasedDragCoastsThenStops) {
  const Vec2 p = Mid();
  Input::pointer().QueueDown(p);
  Frames(1);
  for (int i = 1; i <= 6; ++i) {
    Input::pointer().QueueMove({p.x, p.y + 30.0f * i});
    Frames(1);
  }
  Input::pointer().QueueUp({p.x, p.y + 180});
  Frames(1);
  const float released = list->ScrollPosition();
  EXPECT_GT(list->velocity(), 0);
  Seconds(0.5);
  const float coasted = list->ScrollPosition();
  EXPECT_GT(coasted, released + 100) << "it keeps the drag's speed for a while";
  Seconds(5);
  EXPECT_EQ(list->velocity(), 0);
  const float stopped = list->ScrollPosition();
  Seconds(0.5);
  EXPECT_EQ(list->ScrollPosition(), stopped);
}

TEST_F(ScrollListTest, WheelMovesARowANotchWithinTheEnds) {
  Input::pointer().QueueMove(Mid());
  Input::pointer().QueueWheel(-1);  // towards the user: further down the list
  Frames(1);
  EXPECT_GE(list->ScrollPosition(), 275.0f);
  Input::pointer().QueueWheel(50);  // far past the top
  Seconds(1);
  EXPECT_EQ(list->ScrollPosition(), 0);
  Input::pointer().QueueWheel(-500);
  Seconds(1);
  EXPECT_EQ(list->ScrollPosition(), list->ScrollSize());
  EXPECT_TRUE(list->activeCells().count(27)) << "the footer at the bottom";
}

TEST_F(ScrollListTest, ViewsAreRecycled) {
  const size_t made = UIController::instance->listLevel->container->GetComponentsInChildren<LevelRowCellView>(true).size();
  for (int i = 0; i < 10; ++i) list->SetScrollPosition(i % 2 ? 0 : list->ScrollSize());
  EXPECT_LE(UIController::instance->listLevel->container->GetComponentsInChildren<LevelRowCellView>(true).size(), made + 1)
      << "at most one more row than the first screen needed";
}

}  // namespace
