// The video player decodes only while it plays: stopped, or at the end of a
// clip that does not loop, it waits, and Play starts it again from the top.
#include "services/VideoPlayer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/Engine.h"

namespace lw {
namespace {

std::string Clip() { return std::string(LUMIWEN_TEST_FIXTURES) + "/video/clip.mp4"; }  // 1 s at 10 frames/s

TEST(VideoPlayer, PlaysAgainAfterAStopAndAfterTheEndOfAClip) {
  Engine engine;
  auto* player = engine.CreateObject("video")->AddComponent<VideoPlayer>();
  player->url = Clip();
  player->isLooping = false;
  player->targetTexture = "video-test";
  engine.RunFrames(3);  // never played: nothing written
  EXPECT_EQ(player->framesWritten(), 0);
  ASSERT_TRUE(player->Play());
  EXPECT_EQ(player->framesWritten(), 1);  // the first picture at once
  engine.RunSeconds(0.5);
  const int halfway = player->framesWritten();
  EXPECT_GT(halfway, 3);
  player->Stop();
  engine.RunSeconds(1);
  EXPECT_EQ(player->framesWritten(), halfway);
  ASSERT_TRUE(player->Play());
  engine.RunSeconds(2);  // to the end, and a second past it
  EXPECT_FALSE(player->isPlaying());
  const int ended = player->framesWritten();
  EXPECT_GT(ended, halfway + 8);
  engine.RunSeconds(1);
  EXPECT_EQ(player->framesWritten(), ended);
  ASSERT_TRUE(player->Play());
  engine.RunSeconds(0.5);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_GT(player->framesWritten(), ended + 3);
}

}  // namespace
}  // namespace lw
