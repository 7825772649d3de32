#include "services/RewardedVideoOverlay.h"

#include <gtest/gtest.h>

#include "platform/core/Analytics.h"
#include "platform/core/Screen.h"
#include "platform/render/Canvas.h"
#include "services/Bridge.h"
#include "services/CrossAds.h"
#include "services/ShowAds.h"
#include "support/ServicesFixture.h"

namespace lw::testing {
namespace {

// The house ads as the player meets them: a cached promotion clip full
// screen, the reward only at its end, nothing for closing early.
class HouseAdTest : public ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    WriteLevel(7, PlainLevel(7));
    instantRewards = false;
    Analytics::ClearRecent();
  }
  void CacheOneClip() {
    std::filesystem::copy_file(Fixture("clip.mp4"), CacheFile(3));
    store.SetInt("CROSS_TOTAL", 1);
    store.SetString("adsInfor0", AdsInfor(3, "https://v.example/3.mp4", "https://s.example/3", "Clip").ToJson());
  }
  services::HouseAds& ads() { return *runtime->houseAds(); }
  int granted = 0;
  int Impressions() const {
    int n = 0;
    for (auto& e : Analytics::recent()) n += e.name == "ad_impression" ? 1 : 0;
    return n;
  }
  // Screen pixels from the bottom, as the pointer takes them.
  static Vec2 FromBottom(float x, float yFromTop) { return {x, static_cast<float>(Screen::height) - yFromTop}; }
  // A game on level 7 with one cached clip, showing it for a reward that counts into `granted`.
  bool ShowCachedClip() {
    CacheOneClip();
    MakeRuntime();
    Start(7);
    Bridge::instance->ShowReward([this] { ++granted; });
    Frames(1);
    return ads().showing();
  }
  void ExpectTheGameHasThePointer() {
    Down({0, 2});
    EXPECT_TRUE(Input::pointer().GetButton());
    Up({0, 2});
  }
  void Tap(Vec2 p) {
    Input::pointer().QueueDown(p);
    Frames(1);
    Input::pointer().QueueUp(p);
    Frames(1);
  }
};

TEST_F(HouseAdTest, WithoutACachedClipNothingShowsAndNothingIsGranted) {
  MakeRuntime();
  Start(7);
  Bridge::instance->ShowReward([this] { ++granted; });
  Frames(2);
  EXPECT_FALSE(ads().showing());
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(Impressions(), 0);
  ExpectTheGameHasThePointer();
}

TEST_F(HouseAdTest, TheRewardComesAtTheEndAndTheVideoHoldsThePointer) {
  ASSERT_TRUE(ShowCachedClip());
  EXPECT_EQ(Impressions(), 1);
  const auto& imp = Analytics::recent().back().params;
  EXPECT_EQ(imp["ad_platform"], "lumiwen-house");
  EXPECT_EQ(imp["ad_format"], "cache3");
  EXPECT_EQ(imp["currency"], "USD");
  EXPECT_EQ(imp["value"], 0.0);
  // A stroke across the level draws nothing while the video covers it.
  Stroke(HorizontalStroke(-2, 2, 2));
  EXPECT_TRUE(gc->pointsList.empty());
  EXPECT_EQ(granted, 0);
  // Paused (the app in the background): the clip stands still.
  const double left = ads().secondsLeft();
  ShowAds::Instance()->OnApplicationPause(true);
  Seconds(2);
  EXPECT_DOUBLE_EQ(ads().secondsLeft(), left);
  ShowAds::Instance()->OnApplicationPause(false);
  Seconds(left + 0.1);
  EXPECT_FALSE(ads().showing());
  Frames(2);
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(Impressions(), 1);
  ExpectTheGameHasThePointer();  // back
}

TEST_F(HouseAdTest, ClosingEarlyGrantsNothing) {
  ASSERT_TRUE(ShowCachedClip());
  const ScreenRect close = RewardedVideoOverlay::CloseButton(Screen::width, Screen::height);
  EXPECT_GE(close.w, 48.0f);
  EXPECT_GE(close.h, 48.0f);
  // A press elsewhere does not close it; a tap on the button does.
  Tap(FromBottom(Screen::width * 0.5f, Screen::height * 0.5f));
  EXPECT_TRUE(ads().showing());
  Tap(FromBottom(close.x + close.w * 0.5f, close.y + close.h * 0.5f));
  EXPECT_FALSE(ads().showing());
  Seconds(2);
  EXPECT_EQ(granted, 0);
}

TEST_F(HouseAdTest, TheOverlayIsDrawnInScreenshots) {
  CacheOneClip();
  MakeRuntime();
  Start(7);
  Bridge::instance->ShowReward([] {});
  Frames(3);
  ASSERT_TRUE(ads().showing());
  const auto file = dataDir / "shot.png";
  ASSERT_TRUE(session->Screenshot(file.string()));
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
}  // namespace lw::testing
