// The game's components that sleep their updates while they have nothing to
// do, each with what wakes it, in the running game scene: asleep once the
// scene settles, awake after the event, and acting in the frame it acted in
// when it was updated every frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/core/Camera.h"
#include "platform/core/Screen.h"
#include "services/Bridge.h"
#include "services/CrossAds.h"
#include "services/ServiceControl.h"
#include "services/ShowAds.h"
#include "support/ServicesFixture.h"
#include "ui/Backdrop.h"
#include "ui/InkMeter.h"
#include "ui/InputHelpers.h"

using namespace lw;

namespace {

class SleepersTest : public lw::testing::ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    WriteLevel(7, PlainLevel(7));
    WriteLevel(21, PlainLevel(21));
  }
  template <class T>
  T* Find() const {
    for (auto& root : session->engine.roots()) {
      if (T* t = root->GetComponentInChildren<T>(true)) return t;
    }
    return nullptr;
  }
};

// Each queue's drain: asleep while its queue is empty; a push from the main
// thread (between frames here) or from another thread runs in the next frame.
TEST_F(SleepersTest, QueueDrainsSleepUntilAPush) {
  MakeRuntime();
  Start(7);
  Frames(3);
  struct Case {
    const char* name;
    Component* drain;
    MainThreadQueue* queue;
  } cases[] = {
      {"Bridge", Bridge::instance, &Bridge::instance->ExecuteOnMainThread},
      {"Bridge analytics", Bridge::instance, &Bridge::instance->QueueAnalyticsEvent},
      {"ShowAds", ShowAds::Instance(), ShowAds::Instance()->ExecuteOnMainThread.get()},
      {"ServiceControl", ServiceControl::Instance(), ServiceControl::Instance()->ExecuteOnMainThread.get()},
      {"BXcrossinstall", BXcrossinstall::instance, BXcrossinstall::instance->ExecuteOnMainThread.get()},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.drain, nullptr) << c.name;
    EXPECT_TRUE(c.drain->updatesAsleep()) << c.name;
    for (bool fromAnotherThread : {false, true}) {
      int ran = 0;
      auto push = [&] { c.queue->Enqueue([&] { ++ran; }); };
      if (fromAnotherThread) {
        std::thread(push).join();
      } else {
        push();
      }
      EXPECT_EQ(ran, 0) << c.name;
      Frames(1);
      EXPECT_EQ(ran, 1) << c.name << (fromAnotherThread ? " from another thread" : "");
      EXPECT_TRUE(c.drain->updatesAsleep()) << c.name;
    }
  }
}

// The camera fit: asleep until the screen changes size, then fitted in the
// next frame's update; setting the same size again wakes nothing.
TEST_F(SleepersTest, CameraFitSleepsUntilTheScreenChangesSize) {
  Start(7);
  Frames(2);
  auto* fit = Find<ScaleScreen>();
  ASSERT_NE(fit, nullptr);
  Camera* cam = fit->c.get();
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(fit->updatesAsleep());
  const float tall = cam->orthographicSize;
  Screen::Set(Screen::width, Screen::height);
  EXPECT_TRUE(fit->updatesAsleep());
  Screen::Set(432, 960);  // narrower than 9:16: a wider view
  EXPECT_FALSE(fit->updatesAsleep());
  EXPECT_EQ(cam->orthographicSize, tall) << "fitted in its update, not at the call";
  Frames(1);
  EXPECT_FLOAT_EQ(cam->orthographicSize, ScaleScreen::FittedSize(tall, 432.0f / 960.0f));
  EXPECT_TRUE(fit->updatesAsleep());
  Screen::Set(540, 960);
  Frames(1);
  EXPECT_FLOAT_EQ(cam->orthographicSize, tall);
}

// The controller sleeps outside the Play state and once the stroke is done;
// the Play state (a level loaded, the bar opened) wakes it, in time for a
// press in that same frame.
TEST_F(SleepersTest, ControllerSleepsWhenNothingCanBeDrawn) {
  Start(7);
  Frames(1);
  EXPECT_FALSE(gc->updatesAsleep()) << "a level in play, no stroke yet";
  gc->SetCurrentState(GameController::State::UI);
  Frames(1);
  EXPECT_TRUE(gc->updatesAsleep());
  gc->SetCurrentState(GameController::State::Play);
  EXPECT_FALSE(gc->updatesAsleep());
  Stroke(HorizontalStroke(-1, 1, 2));
  EXPECT_TRUE(gc->doneDraw());
  Frames(1);
  EXPECT_TRUE(gc->updatesAsleep());
  // A press now draws nothing, as before; a new level wakes the controller.
  Down({0, 3});
  EXPECT_FALSE(gc->isMousePressed);
  Up({0, 3});
  gc->LoadLevel(7);
  EXPECT_FALSE(gc->updatesAsleep());
  Frames(1);
  Down({-1, 3});
  EXPECT_TRUE(gc->isMousePressed);
}

// The scenery sleeps while a level is on screen and takes the next level's
// theme in the update after it comes.
TEST_F(SleepersTest, ScenerySleepsWhileALevelIsOnScreen) {
  Start(7);
  Frames(1);
  auto* backdrop = Find<Backdrop>();
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(backdrop->updatesAsleep());
  EXPECT_EQ(backdrop->appliedLevelTheme(), 0);
  gc->LoadLevel(21);
  EXPECT_FALSE(backdrop->updatesAsleep());
  EXPECT_EQ(backdrop->appliedLevelTheme(), 0) << "applied in its update";
  Frames(1);
  EXPECT_EQ(backdrop->appliedLevelTheme(), 2);
  EXPECT_TRUE(backdrop->updatesAsleep());
  // No level on screen: awake, following the level the player is at.
  gc->DestroyLevel();
  gc->currentLevelID = 7;
  Frames(1);
  EXPECT_FALSE(backdrop->updatesAsleep());
  EXPECT_EQ(backdrop->appliedLevelTheme(), 0);
}

// The ink meter sleeps while no stroke is drawn; the press that starts one
// shows it in that frame, the release hides it.
TEST_F(SleepersTest, InkMeterSleepsBetweenStrokes) {
  Start(7);
  Frames(2);
  auto* meter = Find<InkMeter>();
  ASSERT_NE(meter, nullptr);
  ASSERT_TRUE(meter->bar);
  EXPECT_TRUE(meter->updatesAsleep());
  EXPECT_FALSE(meter->bar->activeSelf());
  Down({-1, 3});
  ASSERT_TRUE(gc->isMousePressed);
  EXPECT_TRUE(meter->bar->activeSelf()) << "shown in the frame of the press";
  for (Vec2 p : HorizontalStroke(-1, 2, 3)) Move(p);
  EXPECT_FALSE(meter->updatesAsleep());
  Up({2, 3});
  ASSERT_TRUE(gc->doneDraw());
  EXPECT_FALSE(meter->bar->activeSelf());
  Frames(1);
  EXPECT_TRUE(meter->updatesAsleep());
}

}  // namespace
