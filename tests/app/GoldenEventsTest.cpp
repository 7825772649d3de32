// Every level plays as it did when the golden files were written: the event
// file of each reference replay and each stroke that must not win, byte for
// byte, and screenshots of three levels within a small tolerance. The files
// come from scripts/golden-events (run it again after a change that is meant
// to change a level, and commit what it writes).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameSession.h"
#include "app/LevelVerifier.h"
#include "platform/data/Template.h"
#include "platform/store/KeyValueStore.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(LUMIWEN_TEST_FIXTURES).parent_path().parent_path();
const fs::path kGoldenEvents = fs::path(LUMIWEN_TEST_FIXTURES) / "golden-events";
const fs::path kGoldenShots = fs::path(LUMIWEN_TEST_FIXTURES) / "golden-shots";

std::map<std::string, fs::path> FilesIn(const fs::path& dir, const std::string& ext) {
  std::map<std::string, fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ext) out[e.path().filename().string()] = e.path();
  }
  return out;
}

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
};

bool ReadPng(const fs::path& file, Image& out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  out.w = static_cast<int>(img.width);
  out.h = static_cast<int>(img.height);
  out.rgba.assign(PNG_IMAGE_SIZE(img), 0);
  const bool ok = png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

// Runs scripts/golden-events into a fresh folder; "" when it failed.
fs::path RunGoldenScript(const std::string& name, const std::string& options) {
  const fs::path out = fs::temp_directory_path() / ("lumiwen-goldens-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(out);
  const std::string cmd = "python3 " + (kSource / "scripts/golden-events").string() + " --binary " + LUMIWEN_BINARY +
                          " --out " + (out / "events").string() + " --shots " + (out / "shots").string() + " " +
                          options + " >/dev/null";
  return std::system(cmd.c_str()) == 0 ? out : fs::path();
}

// The levels with a solution file, in shards of every kShards-th level so
// that ctest runs the replays side by side.
constexpr int kShards = 8;
std::vector<int> LevelsOfShard(int shard) {
  std::vector<int> out;
  for (const auto& [name, path] : FilesIn(kSource / "assets/Levels", ".json")) {
    const std::string suffix = ".solution.json";
    if (name.rfind("Level_", 0) != 0 || name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const int n = std::atoi(name.c_str() + 6);
    if (n > 0 && n % kShards == shard) out.push_back(n);
  }
  return out;
}

bool OfLevels(const std::string& file, const std::vector<int>& levels) {
  for (int n : levels) {
    if (file.rfind("Level_" + std::to_string(n) + ".", 0) == 0) return true;
  }
  return false;
}

class GoldenEvents : public ::testing::TestWithParam<int> {};

TEST_P(GoldenEvents, EveryLevelsEventFileIsByteIdentical) {
  const std::vector<int> levels = LevelsOfShard(GetParam());
  if (levels.empty()) GTEST_SKIP() << "no level in this shard";
  std::string list;
  for (int n : levels) {
    list += ' ';
    list += std::to_string(n);
  }
  std::string shard = "events-";
  shard += std::to_string(GetParam());
  const fs::path fresh_dir = RunGoldenScript(shard, "--no-shots --jobs 2" + list);
  ASSERT_FALSE(fresh_dir.empty()) << "scripts/golden-events failed for levels" << list;
  std::map<std::string, fs::path> golden;
  for (const auto& entry : FilesIn(kGoldenEvents, ".jsonl")) {
    if (OfLevels(entry.first, levels)) golden.insert(entry);
  }
  const auto fresh = FilesIn(fresh_dir / "events", ".jsonl");
  ASSERT_FALSE(fresh.empty());
  for (const auto& [name, path] : fresh) {
    SCOPED_TRACE(name);
    auto g = golden.find(name);
    if (g == golden.end()) {
      ADD_FAILURE() << "no golden file; run scripts/golden-events and commit tests/fixtures/golden-events";
      continue;
    }
    if (Bytes(path) == Bytes(g->second)) continue;
    const auto want = Lines(g->second), got = Lines(path);
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    ADD_FAILURE() << "first difference at line " << i + 1 << "\n  golden: "
                  << (i < want.size() ? want[i] : "(end)") << "\n  now:    " << (i < got.size() ? got[i] : "(end)");
  }
  for (const auto& entry : golden) {
    EXPECT_TRUE(fresh.count(entry.first)) << entry.first << ": golden file of a replay that no longer exists";
  }
  fs::remove_all(fresh_dir);
}

INSTANTIATE_TEST_SUITE_P(Shards, GoldenEvents, ::testing::Range(0, kShards));

// Every golden file belongs to a level that still has a solution file.
TEST(GoldenFiles, BelongToLevelsWithASolution) {
  std::vector<int> all;
  for (int k = 0; k < kShards; ++k) {
    const auto shard = LevelsOfShard(k);
    all.insert(all.end(), shard.begin(), shard.end());
  }
  for (const auto& entry : FilesIn(kGoldenEvents, ".jsonl")) {
    EXPECT_TRUE(OfLevels(entry.first, all)) << entry.first << ": its level has no solution file any more";
  }
}

// The tolerance: a channel off by at most 2 of 255 counts as the same; at most
// 0.1 % of the pixels may differ by more, and none by more than 64.
TEST(Goldens, ScreenshotsMatchWithinTolerance) {
  const fs::path fresh_dir = RunGoldenScript("shots", "--shots-only");
  ASSERT_FALSE(fresh_dir.empty()) << "scripts/golden-events failed";
  const auto golden = FilesIn(kGoldenShots, ".png");
  const auto fresh = FilesIn(fresh_dir / "shots", ".png");
  ASSERT_EQ(fresh.size(), golden.size());
  for (const auto& [name, path] : golden) {
    SCOPED_TRACE(name);
    Image want, got;
    ASSERT_TRUE(ReadPng(path, want));
    ASSERT_TRUE(fresh.count(name));
    ASSERT_TRUE(ReadPng(fresh.at(name), got));
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    int differing = 0, worst = 0;
    for (size_t p = 0; p < want.rgba.size(); p += 4) {
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(want.rgba[p + c]) - int(got.rgba[p + c])));
      if (d > 2) ++differing;
      worst = std::max(worst, d);
    }
    EXPECT_LE(differing, want.w * want.h / 1000) << "pixels off by more than 2 levels";
    EXPECT_LE(worst, 64);
  }
  fs::remove_all(fresh_dir);
}

}  // namespace

// A canvas redraws only what changed since its last frame. Drawing every
// frame of a level while a stroke is drawn and bodies fall must end in the
// image one full draw of the last frame gives.
namespace lw_retained {

using lw::GameSession; using lw::KeyValueStore; using lw::LevelSolution; using lw::PointerScript; using lw::Vec2;

std::string DrawLevel(int level, const std::vector<Vec2>& stroke, int frames, bool everyFrame, const fs::path& png) {
  KeyValueStore store;
  store.OpenInMemory();
  lw::SetStore(&store);
  {
    GameSession session(1);
    const double dt = session.engine.deltaTime();
    session.input.SetScript(PointerScript::FromStroke(stroke, 2 * dt, dt));
    EXPECT_TRUE(session.Start(level));
    for (int f = 0; f < frames; ++f) {
      session.engine.Frame();
      if (everyFrame) {
        EXPECT_TRUE(session.DrawHeadless());
      }
    }
    EXPECT_TRUE(session.Screenshot(png.string()));
  }
  lw::SetStore(nullptr);
  return png.string();
}

TEST(RetainedDrawing, EveryFrameDrawnEndsAsOneFullDraw) {
  lw::Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
  const fs::path dir = fs::temp_directory_path() / ("lumiwen-retained-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 64: animated characters under a translucent panel's outline, redrawn
  // in regions that cut through it. 24, 25, 34: a region's edge crossing an
  // outline made of axis-aligned rectangles (each a triangle pair the
  // software fill draws as one rectangle), the pair cut by the region;
  // 38 the same by the screen's right edge, 300 frames in.
  struct Case {
    int level;
    std::vector<int> frames;
  };
  const Case cases[] = {{1, {8, 40, 150}},  {29, {8, 40, 150}}, {64, {8, 40, 150}}, {70, {8, 40, 150}},
                        {24, {97, 150}},    {25, {40, 97}},     {34, {40}},       {38, {300}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    std::string error;
    auto sol = LevelSolution::Load(c.level, error);
    ASSERT_TRUE(sol) << error;
    for (int frames : c.frames) {
      SCOPED_TRACE("frames " + std::to_string(frames));
      ::Image a, b;
      ASSERT_TRUE(ReadPng(DrawLevel(c.level, sol->stroke, frames, true, dir / "every.png"), a));
      ASSERT_TRUE(ReadPng(DrawLevel(c.level, sol->stroke, frames, false, dir / "once.png"), b));
      ASSERT_EQ(a.rgba.size(), b.rgba.size());
      int differing = 0;
      for (size_t p = 0; p < a.rgba.size(); ++p) differing += a.rgba[p] != b.rgba[p] ? 1 : 0;
      EXPECT_EQ(differing, 0);
    }
  }
  fs::remove_all(dir);
}


// The same comparison over every level, for a look by hand:
//   LUMIWEN_RETAINED_FRAMES="8 40 97" LUMIWEN_RETAINED_LEVELS="1 80"
//   lumiwen_tests --gtest_also_run_disabled_tests --gtest_filter='RetainedDrawing.DISABLED_*'
// prints each level and frame count whose images differ, with the box of the
// differing pixels (and keeps both images in $LUMIWEN_RETAINED_KEEP when set).
TEST(RetainedDrawing, DISABLED_SweepAllLevels) {
  lw::Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
  const fs::path dir = fs::temp_directory_path() / ("lumiwen-retained-sweep-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<int> frameCounts;
  {
    const char* env = std::getenv("LUMIWEN_RETAINED_FRAMES");
    std::istringstream in(env ? env : "8 40 97 150 300");
    for (int f; in >> f;) frameCounts.push_back(f);
  }
  int firstLevel = 1, lastLevel = 80;
  if (const char* env = std::getenv("LUMIWEN_RETAINED_LEVELS")) {
    std::istringstream in(env);  // "first last"
    in >> firstLevel >> lastLevel;
  }
  int cases = 0, failing = 0;
  for (int level = firstLevel; level <= lastLevel; ++level) {
    std::string error;
    auto sol = LevelSolution::Load(level, error);
    if (!sol) continue;
    for (int frames : frameCounts) {
      ::Image a, b;
      ASSERT_TRUE(ReadPng(DrawLevel(level, sol->stroke, frames, true, dir / "every.png"), a));
      ASSERT_TRUE(ReadPng(DrawLevel(level, sol->stroke, frames, false, dir / "once.png"), b));
      ASSERT_EQ(a.rgba.size(), b.rgba.size());
      int differing = 0, x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
      for (size_t p = 0; p < a.rgba.size(); p += 4) {
        if (std::memcmp(&a.rgba[p], &b.rgba[p], 4) == 0) continue;
        ++differing;
        const int x = static_cast<int>(p / 4) % a.w, y = static_cast<int>(p / 4) / a.w;
        x0 = std::min(x0, x); x1 = std::max(x1, x); y0 = std::min(y0, y); y1 = std::max(y1, y);
      }
      ++cases;
      if (differing) {
        ++failing;
        std::printf("level %d frames %d: %d pixels differ in [%d,%d]-[%d,%d]\n", level, frames, differing, x0, y0, x1, y1);
        std::fflush(stdout);
        if (const char* keep = std::getenv("LUMIWEN_RETAINED_KEEP")) {  // a folder for the two images
          const std::string name = std::to_string(level) + "_" + std::to_string(frames);
          fs::copy_file(dir / "every.png", fs::path(keep) / (name + "_every.png"), fs::copy_options::overwrite_existing);
          fs::copy_file(dir / "once.png", fs::path(keep) / (name + "_once.png"), fs::copy_options::overwrite_existing);
        }
      }
    }
  }
  std::printf("%d of %d cases differ\n", failing, cases);
  EXPECT_EQ(failing, 0);
  fs::remove_all(dir);
}

}  // namespace lw_retained
