/*
 * Plays the game's ad, analytics and link services through Bridge and ShowAds in a running scene
 * with a test ad provider. Rewards and level events are only queued by the call and handled by an
 * update in a later frame, so the tests look right after the call, advance with Frames and look
 * again. Results are read from the provider's counters in rewards, the list of recent analytics
 * events and the captured log lines in infos and errors. MakeRuntime comes before Start, and both
 * before Bridge::instance is used. The event list and the link opener are static, so the fixture
 * resets them.
 */
#include "services/Bridge.h"

#include <gtest/gtest.h>

#include "platform/core/Analytics.h"
#include "platform/services/LinkOpener.h"
#include "platform/ui/UIElements.h"
#include "services/ShowAds.h"
#include "support/ServicesFixture.h"

namespace lw::testing {
namespace {

class BridgeTest : public ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    WriteLevel(7, PlainLevel(7));
    Analytics::ClearRecent();
  }
  void TearDown() override {
    // The opener is static and a test's lambda holds references to locals that are gone by now, so
    // it must not stay installed.
    services::LinkOpener::SetOpener(nullptr);
    ServicesFixture::TearDown();
  }
  int CountEvents(const std::string& name) const {
    int n = 0;
    for (auto& e : Analytics::recent()) n += e.name == name ? 1 : 0;
    return n;
  }
};

TEST_F(BridgeTest, TheRewardGoesThroughTheQueuesAndNeverRunsDuringTheCall) {
  MakeRuntime();
  Start(7);
  int granted = 0;
  Bridge::instance->ShowReward([&] { ++granted; });
  EXPECT_EQ(granted, 0) << "not during the call";
  EXPECT_EQ(rewards->shows, 0) << "the ad controller shows it in its next update";
  Frames(1);
  EXPECT_EQ(rewards->shows, 1);
  // Provider → ad controller's queue → bridge's queue: the bridge's update of
  // this frame came before the ad controller's, so the grant runs in the next.
  EXPECT_EQ(granted, 0);
  Frames(1);
  EXPECT_EQ(granted, 1);
  Frames(5);
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(CountEvents("ad_impression"), 1);
}

TEST_F(BridgeTest, OnlyTheLatestCallerIsGrantedAndARepeatedRewardGrantsItAgain) {
  MakeRuntime();
  Start(7);
  rewards->autoReward = false;
  int first = 0, second = 0;
  Bridge::instance->ShowReward([&] { ++first; });
  // The second call replaces the stored callback but does not cancel the first show, so two shows
  // can end in one grant.
  Bridge::instance->ShowReward([&] { ++second; });
  Frames(1);
  EXPECT_EQ(rewards->shows, 2);
  Frames(3);
  EXPECT_EQ(first + second, 0) << "no reward was earned: nothing runs, nothing is said";
  rewards->RewardAgain();
  Frames(2);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // The callback stays stored after it ran, so one more reward raises second from 1 to 2.
  rewards->RewardAgain();  // a second notification without a new show
  Frames(2);
  EXPECT_EQ(second, 2);
}

TEST_F(BridgeTest, NoFillGrantsNothing) {
  MakeRuntime();
  Start(7);
  // The provider is asked once and has nothing; no fill ends the request without another try in
  // the five frames.
  rewards->fill = false;
  int granted = 0;
  Bridge::instance->ShowReward([&] { ++granted; });
  Frames(5);
  EXPECT_EQ(rewards->shows, 1);
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(CountEvents("ad_impression"), 0);
}

TEST_F(BridgeTest, ImpressionsWithoutRevenueAreNotSentAndPauseIsPassedOn) {
  nlohmann::json params;
  EXPECT_FALSE(ShowAds::ImpressionParams({"net", "unit", "inst", std::nullopt}, "p", params));
  // A missing revenue made the call above fail, since an impression is reported only with a value.
  // With 0.25 the four fields map in order to ad_source, ad_unit_name, ad_format and value, and
  // the second argument becomes ad_platform.
  ASSERT_TRUE(ShowAds::ImpressionParams({"net", "unit", "inst", 0.25}, "p", params));
  EXPECT_EQ(params, (nlohmann::json{{"ad_platform", "p"}, {"ad_source", "net"}, {"ad_unit_name", "unit"},
                                    {"ad_format", "inst"}, {"value", 0.25}, {"currency", "USD"}}));
  MakeRuntime();
  Start(7);
  ShowAds::Instance()->OnApplicationPause(true);
  EXPECT_TRUE(rewards->paused);
  ShowAds::Instance()->OnApplicationPause(false);
  EXPECT_FALSE(rewards->paused);
}

TEST_F(BridgeTest, LevelEventsAndTheirText) {
  MakeRuntime();
  Start(7);
  Frames(2);
  // Whatever starting level 7 has queued gets two frames to go out and is then cleared, so the
  // counts below begin at zero.
  Analytics::ClearRecent();
  // The text pads the level to two digits, 5 to "05"; 10 and above stay as they are.
  const struct {
    int level;
    const char* text;
  } cases[] = {{1, "01"}, {5, "05"}, {9, "09"}, {10, "10"}, {12, "12"}, {80, "80"}};
  for (const auto& c : cases) {
    infos.clear();
    Bridge::instance->SendEventLoadLevel(c.level);
    EXPECT_EQ(CountEvents(std::string("LevelLoaded_") + c.text), 0) << "sent in the next update, not now";
    EXPECT_EQ(CountLines(infos, std::string("Load Level ") + c.text), 1);
    Frames(1);
    EXPECT_EQ(CountEvents(std::string("LevelLoaded_") + c.text), 1) << c.level;
    EXPECT_EQ(CountLines(infos, std::string("Done SendEventLoadLevel ") + c.text), 1);
  }
  // Winning, losing and hints are log lines only.
  const size_t before = Analytics::recent().size();
  Bridge::instance->SendEventCompleteLevel(5);
  Bridge::instance->SendEventFailLevel(5);
  Bridge::instance->SendEventWatchHintLevel(5);
  Frames(2);
  EXPECT_EQ(Analytics::recent().size(), before);
  EXPECT_EQ(CountLines(infos, "Complete 05"), 1);
  EXPECT_EQ(CountLines(infos, "Fail 05"), 1);
  EXPECT_EQ(CountLines(infos, "Watch Hint 05"), 1);
  // And the level event reached the persistent queue.
  EXPECT_GE(runtime->analyticsQueue().size(), 6u);
}

// The expected factors fit the shorter side of the reference over 720, so portrait and landscape
// agree: 1080 / 720 = 1.5 for both 1080 x 1920 and 1920 x 1080. Without a scaler, or with one in
// constant pixel mode, the factor is 1.
TEST_F(BridgeTest, CrossAdsScaleFollowsTheNearestCanvasScaler) {
  Engine engine;
  const struct {
    bool scaler;
    ScaleMode mode;
    Vec2 reference;
    float k;
  } cases[] = {
      {true, ScaleMode::ScaleWithScreenSize, {720, 1280}, 1.0f},
      {true, ScaleMode::ScaleWithScreenSize, {1080, 1920}, 1.5f},
      {true, ScaleMode::ScaleWithScreenSize, {1920, 1080}, 1.5f},
      {true, ScaleMode::ConstantPixelSize, {1080, 1920}, 1.0f},
      {false, ScaleMode::ScaleWithScreenSize, {}, 1.0f},
  };
  for (const auto& c : cases) {
    GameObject* canvas = engine.CreateObject("Canvas");
    if (c.scaler) {
      auto* s = canvas->AddComponent<CanvasScaler>();
      s->uiScaleMode = c.mode;
      s->referenceResolution = c.reference;
    }
    // The container is two levels below the canvas, so the scaler has to be found by going up
    // through the parents.
    GameObject* screen = engine.CreateObject("Screen", canvas);
    GameObject* container = engine.CreateObject("Container", screen);
    EXPECT_FLOAT_EQ(Bridge::CrossAdsScale(container), c.k) << c.reference.x << "x" << c.reference.y;
    engine.DestroyImmediate(canvas);
  }
}

TEST_F(BridgeTest, ShowCrossAdsScalesTheContainerAndTakesItsPictureAway) {
  MakeRuntime();
  Start(7);
  GameObject* container = Engine::Get().Find("Game/Canvas/WinPopup/CrossContainer");
  ASSERT_NE(container, nullptr);
  ASSERT_NE(container->GetComponent<Image>(), nullptr);
  Bridge::instance->ShowCrossAds(container, 0.5f);
  EXPECT_FLOAT_EQ(container->localScale().x, 1.5f);  // the scene's reference is 1080 x 1920
  EXPECT_EQ(container->GetComponent<Image>(), nullptr) << "gone at once";
  EXPECT_EQ(CountLines(infos, "ShowCrossAds"), 1);
}

TEST_F(BridgeTest, TheServicesSurviveASceneChangeAndTheirDuplicatesGo) {
  MakeRuntime();
  Start(7);
  Bridge* bridge = Bridge::instance;
  ShowAds* ads = ShowAds::Instance();
  GameObject* services = bridge->gameObject();
  EXPECT_EQ(services->parent(), nullptr) << "the services are a root of their own";
  EXPECT_TRUE(services->survivesSceneChange());
  EXPECT_EQ(ads->gameObject(), services);
  GameObject* oldGame = Engine::Get().Find("Game");
  ASSERT_NE(oldGame, nullptr);
  EXPECT_FALSE(oldGame->survivesSceneChange()) << "the scene itself must not be kept";
  // The loaded scene brings its own services; the two frames give the duplicates time to remove
  // themselves.
  ASSERT_TRUE(Engine::Get().LoadScene("Scenes/Game"));
  Frames(2);
  EXPECT_EQ(Bridge::instance, bridge);
  EXPECT_EQ(ShowAds::Instance(), ads);
  int bridges = 0, games = 0;
  for (auto& root : Engine::Get().roots()) {
    bridges += static_cast<int>(root->GetComponentsInChildren<Bridge>(true).size());
    games += root->name == "Game" ? 1 : 0;
  }
  EXPECT_EQ(bridges, 1) << "the new scene's bridge removed itself";
  EXPECT_EQ(games, 1) << "the old scene went";
}

TEST_F(BridgeTest, LinksComeFromTheSettingsAndAMissingOneIsAnInfoLine) {
  services::ServiceSettings s;
  s.storeHost = "https://store.example";
  s.facebook = "https://social.example/brannox";
  s.makerSite = "https://brannox.example";
  MakeRuntime(s);
  Start(7);
  std::vector<std::string> opened;
  services::LinkOpener::SetOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  Bridge& b = *Bridge::instance;
  b.OpenRate();
  b.Facebook();
  b.MoreGame();
  b.OpenInstagram();
  b.Youtube();
  b.Twitter();
  // Six calls give three addresses, in the order of the calls; a setting left empty opens nothing
  // and is logged as info, not as an error.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://store.example/store/apps/details?id=com.brannox.lumiwen",
                                              "https://social.example/brannox", "https://brannox.example/policy"}));
  EXPECT_TRUE(HasLine(infos, "link: no address is set for instagram"));
  EXPECT_TRUE(HasLine(infos, "link: no address is set for twitter"));
  // errors.front() is read only when the check fails, and then errors is not empty.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Never anything but a web address.
  EXPECT_FALSE(services::LinkOpener::Open("file:///etc/passwd"));
  EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
}  // namespace lw::testing
