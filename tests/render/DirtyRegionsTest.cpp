#include "platform/render/DirtyRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace lw {
namespace {

auto Key(const SDL_Rect& r) { return std::make_tuple(r.x, r.y, r.w, r.h); }

std::vector<SDL_Rect> Sorted(std::vector<SDL_Rect> v) {
  std::sort(v.begin(), v.end(), [](const SDL_Rect& a, const SDL_Rect& b) { return Key(a) < Key(b); });
  return v;
}

bool Overlap(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The plain way: merge the first overlapping pair, start again, until none is left.
std::vector<SDL_Rect> MergeByPairs(std::vector<SDL_Rect> v) {
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < v.size() && !merged; ++i) {
      for (size_t j = i + 1; j < v.size(); ++j) {
        if (!Overlap(v[i], v[j])) continue;
        const int x0 = std::min(v[i].x, v[j].x), y0 = std::min(v[i].y, v[j].y);
        const int x1 = std::max(v[i].x + v[i].w, v[j].x + v[j].w), y1 = std::max(v[i].y + v[i].h, v[j].y + v[j].h);
        v[i] = {x0, y0, x1 - x0, y1 - y0};
        v.erase(v.begin() + static_cast<long>(j));
        merged = true;
        break;
      }
    }
  }
  return v;
}

TEST(DirtyRegions, MergesChainsAndWhatAMergedBoxGrowsInto) {
  struct Case {
    const char* what;
    std::vector<SDL_Rect> in, out;
  } cases[] = {
      {"apart, touching edges do not overlap", {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 10, 3, 3}},
       {{0, 0, 10, 10}, {0, 10, 3, 3}, {10, 0, 5, 5}}},
      {"a chain given from both ends", {{0, 0, 10, 10}, {20, 0, 10, 10}, {8, 0, 14, 2}},
       {{0, 0, 30, 10}}},
      // The first two meet; their box reaches the third, which neither did.
      {"the union reaches a box neither part met", {{0, 0, 10, 2}, {8, 0, 2, 10}, {0, 8, 2, 2}},
       {{0, 0, 10, 10}}},
      // The last box joins two merged ones after the earlier ones were kept apart.
      {"a late box bridges merged ones", {{0, 0, 4, 4}, {10, 0, 4, 4}, {30, 30, 2, 2}, {3, 1, 8, 1}},
       {{0, 0, 14, 4}, {30, 30, 2, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<SDL_Rect> got = c.in;
    MergeOverlapping(got);
    const auto want = Sorted(c.out);
    got = Sorted(got);
    ASSERT_EQ(got.size(), want.size()) << c.what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Key(got[i]), Key(want[i])) << c.what;
  }
}

// Whatever the order, the same set as the pairwise merge: a frame's regions,
// and so what is drawn again, do not depend on how they were merged.
TEST(DirtyRegions, SameRegionsAsMergingPairByPair) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + static_cast<int>(rng() % 120);
    const int side = 40 + static_cast<int>(rng() % 400);  // small screens crowd the boxes together
    std::vector<SDL_Rect> in;
    for (int i = 0; i < n; ++i) {
      in.push_back({static_cast<int>(rng() % side), static_cast<int>(rng() % side), 1 + static_cast<int>(rng() % 30),
                    1 + static_cast<int>(rng() % 30)});
    }
    std::vector<SDL_Rect> got = in;
    MergeOverlapping(got);
    const auto want = Sorted(MergeByPairs(in));
    got = Sorted(got);
    ASSERT_EQ(got.size(), want.size()) << "round " << round;
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(Key(got[i]), Key(want[i])) << "round " << round;
    for (size_t i = 0; i < got.size(); ++i)
      for (size_t j = i + 1; j < got.size(); ++j) ASSERT_FALSE(Overlap(got[i], got[j]));
  }
}

}  // namespace
}  // namespace lw
