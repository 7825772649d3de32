#include "platform/video/VideoDecoder.h"

#include <gtest/gtest.h>

#include <numeric>

namespace lw::video {
namespace {

std::string Fixture(const char* name) { return std::string(LUMIWEN_TEST_FIXTURES) + "/video/" + name; }

TEST(VideoDecoder, PlaysAClipAtItsOwnPaceAndLoops) {
  VideoDecoder v;
  std::string error;
  ASSERT_TRUE(v.Open(Fixture("clip.mp4"), 80, 45, error)) << error;
  EXPECT_EQ(v.rgba().size(), 80u * 45u * 4u);
  EXPECT_NEAR(v.duration(), 1.0, 0.05);
  // The test pattern is colourful: the first picture is not blank.
  const auto sum = std::accumulate(v.rgba().begin(), v.rgba().end(), 0ull);
  EXPECT_GT(sum, 80ull * 45ull * 100ull);
  const auto first = v.rgba();
  int changes = 0;
  for (int i = 0; i < 150; ++i) changes += v.Advance(1.0 / 60) ? 1 : 0;  // two and a half seconds
  // Ten pictures a second, across the loop's seams.
  EXPECT_NEAR(changes, 25, 1);
  EXPECT_NE(v.rgba(), first);
  // After whole passes the clip shows its first picture again.
  for (int i = 0; i < 30; ++i) v.Advance(1.0 / 60);
  EXPECT_EQ(v.rgba(), first);
}

TEST(VideoDecoder, BadFilesAreErrorsNotCrashes) {
  struct Case {
    std::string path;
    int opens;  // 1 opens, 0 fails, -1 either (but no crash)
  } cases[] = {
      {Fixture("empty.mp4"), 0},
      {Fixture("text.mp4"), 0},
      {Fixture("missing.mp4"), 0},
      {"http://127.0.0.1:1/clip.mp4", 0},  // a name, never fetched
      {Fixture("truncated.mp4"), -1},      // a download cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    VideoDecoder v;
    std::string error;
    const bool opened = v.Open(c.path, 80, 45, error);
    if (c.opens >= 0) {
      EXPECT_EQ(opened, c.opens == 1) << error;
    }
    if (!opened) {
      EXPECT_FALSE(error.empty());
      EXPECT_FALSE(v.isOpen());
      EXPECT_FALSE(v.Advance(1.0));
    } else {
      for (int i = 0; i < 300; ++i) v.Advance(1.0 / 60);
      EXPECT_GE(v.framesShown(), 1);
    }
  }
  VideoDecoder v;
  std::string error;
  EXPECT_FALSE(v.Open(Fixture("clip.mp4"), 0, 45, error));
  EXPECT_FALSE(v.Open(Fixture("clip.mp4"), 100000, 45, error));
}

}  // namespace
}  // namespace lw::video
