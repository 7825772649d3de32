/*
 * Steps the house-ad player by hand through clip files and checks which callbacks come out. The
 * tests give HouseAds a function that lists clip paths, hook a Seen to it, ask for a video and,
 * where time matters, advance it with Play. Listeners are set before ShowRewardedVideo because a
 * failure or an impression is already expected when that call returns.
 */
#include "platform/services/HouseAds.h"

#include <gtest/gtest.h>

#include "platform/core/Log.h"

namespace lw::services {
namespace {

std::string Clip(const char* name) { return std::string(LUMIWEN_TEST_FIXTURES) + "/video/" + name; }

// The callbacks hold `this`, so a Seen must stay in place while they can still fire.
struct Seen {
  int rewarded = 0, closed = 0, opened = 0;
  std::vector<std::string> failures;
  std::vector<AdImpression> impressions;
  RewardedVideoProvider::Listeners Listeners() {
    RewardedVideoProvider::Listeners l;
    l.rewarded = [this] { ++rewarded; };
    l.closed = [this] { ++closed; };
    l.opened = [this] { ++opened; };
    l.showFailed = [this](const std::string& why) { failures.push_back(why); };
    l.impression = [this](const AdImpression& i) { impressions.push_back(i); };
    return l;
  }
};

// Feeds time in steps of a sixtieth of a second without sleeping: Play(ads, 5) is about 300
// updates.
void Play(HouseAds& ads, double seconds) {
  for (double t = 0; t < seconds; t += 1.0 / 60) ads.Update(1.0 / 60);
}

class HouseAdsTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetEchoToStderr(false); }
  void TearDown() override { Log::SetEchoToStderr(true); }
};

TEST_F(HouseAdsTest, NoCachedClipIsNoFill) {
  Seen seen;
  HouseAds ads([] { return std::vector<std::string>{}; }, 90, 160);
  ads.SetListeners(seen.Listeners());
  EXPECT_FALSE(ads.IsAvailable());
  ads.ShowRewardedVideo();
  EXPECT_FALSE(ads.showing());
  ASSERT_EQ(seen.failures.size(), 1u);
  EXPECT_NE(seen.failures[0].find("no fill"), std::string::npos);
  EXPECT_EQ(seen.rewarded + seen.opened + static_cast<int>(seen.impressions.size()), 0);
}

TEST_F(HouseAdsTest, TheRewardComesOnlyWhenTheClipHasPlayedToItsEnd) {
  Seen seen;
  HouseAds ads([] { return std::vector<std::string>{Clip("clip.mp4")}; }, 90, 160);
  ads.SetListeners(seen.Listeners());
  ads.ShowRewardedVideo();
  ASSERT_TRUE(ads.showing());
  ASSERT_EQ(seen.impressions.size(), 1u);
  EXPECT_EQ(seen.impressions[0].instanceName, "clip");
  EXPECT_EQ(seen.impressions[0].revenue, 0.0);
  Play(ads, 0.5);
  EXPECT_EQ(seen.rewarded, 0);
  // Paused, it stands still however long the pause.
  ads.SetPaused(true);
  Play(ads, 5);
  EXPECT_TRUE(ads.showing());
  // The clip lasts about a second: 0.5 was played before the pause, so 0.5 remains, and the 0.6
  // below carries it past its end.
  EXPECT_NEAR(ads.secondsLeft(), 0.5, 0.05);
  ads.SetPaused(false);
  Play(ads, 0.6);
  EXPECT_FALSE(ads.showing());
  EXPECT_EQ(seen.rewarded, 1);
  EXPECT_EQ(seen.closed, 1);
}

TEST_F(HouseAdsTest, ClosedEarlyGrantsNothing) {
  Seen seen;
  HouseAds ads([] { return std::vector<std::string>{Clip("clip.mp4")}; }, 90, 160);
  ads.SetListeners(seen.Listeners());
  ads.ShowRewardedVideo();
  Play(ads, 0.9);
  ads.Close();
  // These two seconds would run past the clip's end, so a closed clip that went on playing would
  // show up as a reward or a second close.
  Play(ads, 2);
  EXPECT_EQ(seen.rewarded, 0);
  EXPECT_EQ(seen.closed, 1);
}

TEST_F(HouseAdsTest, ADamagedClipIsPassedOver) {
  Seen seen;
  HouseAds ads([] { return std::vector<std::string>{Clip("text.mp4"), Clip("empty.mp4"), Clip("clip.mp4")}; }, 90,
               160);
  ads.SetListeners(seen.Listeners());
  ads.ShowRewardedVideo();
  // The two unusable files ahead of the good one cost no showFailed; that is reported only when no
  // clip in the list can play, as with `broken` below.
  EXPECT_TRUE(ads.showing());
  EXPECT_TRUE(seen.failures.empty());
  HouseAds broken([] { return std::vector<std::string>{Clip("text.mp4")}; }, 90, 160);
  Seen none;
  broken.SetListeners(none.Listeners());
  broken.ShowRewardedVideo();
  EXPECT_EQ(none.failures.size(), 1u);
}

}  // namespace
}  // namespace lw::services
