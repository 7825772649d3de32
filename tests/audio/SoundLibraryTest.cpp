// The committed sound library: its index agrees with the files, every clip
// the game scene names is in it, and each tune loops without a click.
#include "platform/audio/SoundLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/audio/OggFile.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

const std::string kSounds = std::string(LUMIWEN_SOURCE_ASSETS) + "/Sounds";

std::map<std::string, SoundEntry> Index() {
  std::string error;
  auto index = SoundLibrary::ReadIndex(kSounds, error);
  EXPECT_TRUE(index.has_value()) << error;
  // EXPECT does not end the test, so an unreadable index is returned as an empty map and the
  // caller goes on with that.
  return index ? *index : std::map<std::string, SoundEntry>{};
}

TEST(SoundLibrary, IndexAndFilesAgree) {
  const auto index = Index();
  // The loops below would pass on an empty index without checking anything.
  ASSERT_FALSE(index.empty());
  std::set<std::string> listed;
  for (const auto& [name, entry] : index) {
    listed.insert(entry.file);
    OggInfo info;
    std::string error;
    ASSERT_TRUE(ReadOggInfo(kSounds + "/" + entry.file, info, error)) << entry.file << " " << error;
    EXPECT_EQ(info.rate, 44100) << name;
    EXPECT_EQ(info.channels, 1) << name;
    // Half a sample is the tolerance, about 0.000011 s at 44100, so an index that is off by a
    // single sample fails.
    EXPECT_NEAR(info.seconds, entry.seconds, 0.5 / info.rate) << name << ": the index and the file disagree";
    EXPECT_GT(info.seconds, 0.05) << name;
  }
  // The other direction: a sound file added to the folder without an index entry is found here.
  for (const auto& f : fs::directory_iterator(kSounds)) {
    if (f.path().extension() != ".ogg") continue;
    EXPECT_TRUE(listed.count(f.path().filename().string())) << f.path() << " is not indexed";
  }
}

TEST(SoundLibrary, EveryClipOfTheGameSceneIsInTheLibrary) {
  const auto index = Index();
  std::ifstream in(std::string(LUMIWEN_SOURCE_ASSETS) + "/Scenes/Game.json");
  // Unlike a parse with exceptions off, this one throws on a broken scene and so fails the test.
  const auto scene = nlohmann::json::parse(in);
  // This points into the parsed scene, which has to stay alive and unchanged while the pointer is
  // used.
  const nlohmann::json* manager = nullptr;
  for (const auto& child : scene["children"]) {
    // Reading a missing key of a constant JSON object is undefined, so the key is tested first;
    // the field checks below do the same.
    if (!child.contains("components")) continue;
    for (const auto& c : child["components"]) {
      if (c["type"] == "SoundManager") manager = &c;
    }
  }
  ASSERT_NE(manager, nullptr);
  // Every clip and list the manager has, including those no code plays yet.
  const char* clipFields[] = {"mainButton", "hintButton", "playButton", "choiceLevel", "settingOpenButton",
                              "settingCloseButton", "drawingLine", "dropLine", "girlScare", "girlWinLaugh",
                              "enemyLaugh", "enemyPain", "zombieDie", "zombieGroan", "enemyDienGiat",
                              "wookBroken", "seeSaw", "switchTrap", "boomExplode"};
  const char* listFields[] = {"listMusicGamePlay", "listMusicMainMenu", "listMusicSelectLevel", "listDialogWin",
                              "listDialogLose", "winSound", "loseSound", "girlLoseCray", "girlLosePain"};
  for (const char* f : clipFields) {
    ASSERT_TRUE(manager->contains(f)) << f;
    EXPECT_TRUE(index.count((*manager)[f].get<std::string>())) << f;
  }
  for (const char* f : listFields) {
    // An empty list is refused as well, since it would leave nothing to choose a clip from.
    ASSERT_TRUE(manager->contains(f) && (*manager)[f].is_array() && !(*manager)[f].empty()) << f;
    for (const auto& clip : (*manager)[f]) EXPECT_TRUE(index.count(clip.get<std::string>())) << f << ": " << clip;
  }
  EXPECT_GE((*manager)["girlLosePain"].size(), 2u) << "a level's girl plays the second pain voice";
  for (const char* f : {"listMusicGamePlay", "listMusicMainMenu", "listMusicSelectLevel"}) {
    // Music must be marked as looping in the index, and that mark is also what brings a tune into
    // the seam test below.
    for (const auto& clip : (*manager)[f]) EXPECT_TRUE(index.at(clip.get<std::string>()).loop) << clip;
  }
}

// A click is a jump at the seam far larger than the tune's own steps from one
// sample to the next.
TEST(SoundLibrary, TunesLoopWithoutAClick) {
  int tunes = 0;
  for (const auto& [name, entry] : Index()) {
    if (!entry.loop) continue;
    ++tunes;
    std::vector<short> pcm;
    OggInfo info;
    std::string error;
    ASSERT_TRUE(DecodeOgg(kSounds + "/" + entry.file, pcm, info, error)) << name << " " << error;
    // The clips are mono, so there is one decoded value per sample.
    ASSERT_EQ(static_cast<long long>(pcm.size()), info.samples) << name;
    ASSERT_GT(info.seconds, 8.0) << name;
    std::vector<int> steps;
    steps.reserve(pcm.size());
    // The subtraction is done in int, where even the largest jump between two 16-bit samples fits.
    for (size_t i = 1; i < pcm.size(); ++i) steps.push_back(std::abs(pcm[i] - pcm[i - 1]));
    std::sort(steps.begin(), steps.end());
    // The sorted steps make this a percentile: of 440999 steps the one at index 440558 is taken,
    // and 440 lie above it. Using the single largest step instead would let one sharp attack in
    // the tune excuse a bad seam.
    const int p999 = steps[steps.size() * 999 / 1000];
    // When the tune loops, its first sample follows directly on its last.
    const int seam = std::abs(pcm.front() - pcm.back());
    EXPECT_LE(seam, p999) << name << ": the end runs into the start with a jump of " << seam
                          << " where 99.9% of the tune's steps are at most " << p999;
    // and the seam is not a gap: the tune is sounding on both sides of it
    auto rms = [&](size_t from, size_t count) {
      // Squares of 16-bit samples are summed in double, which holds the total of a long stretch
      // without overflow.
      double s = 0;
      for (size_t i = from; i < from + count; ++i) s += double(pcm[i]) * pcm[i];
      return std::sqrt(s / count);
    };
    // A tenth of a second is 4410 samples at 44100. The tune is known to be longer than 8 s, so
    // the subtraction below cannot wrap around.
    const size_t tenth = static_cast<size_t>(info.rate / 10);
    // Pure silence would have a perfect seam and a level of 0, so both ends must also be loud
    // enough.
    EXPECT_GT(rms(0, tenth), 300) << name;
    EXPECT_GT(rms(pcm.size() - tenth, tenth), 300) << name;
  }
  // This keeps the test from passing because no entry is marked as looping.
  EXPECT_GE(tunes, 3);
}

}  // namespace
}  // namespace lw
