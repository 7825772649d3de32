/*
 * Checks the game's saved settings through their static accessors and, beside them, the raw values
 * in the key-value store. The fixture installs its store as the current one, so a value set
 * through an accessor can be read back by key, and a raw value planted by key can be read through
 * an accessor. The last test moves the store to a file and reads it through a second handle.
 */
#include "foundations/SectionSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/store/KeyValueStore.h"

namespace lw {
namespace {

// Each test reads and writes a store of its own through lw::Store().
class SectionSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetStore(&store); }
  // Cleared before the fixture is destroyed, so that the global pointer does not outlive the store
  // it points to.
  void TearDown() override { SetStore(nullptr); }
  KeyValueStore store;
};

TEST_F(SectionSettingsTest, FreshInstallDefaults) {
  EXPECT_EQ(SectionSettings::TotalLevel(), 80);
  EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 1);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 1);
  EXPECT_FALSE(SectionSettings::IsWinAll());
  EXPECT_TRUE(SectionSettings::FirstOpen());
  EXPECT_TRUE(SectionSettings::SoundEnable());
  EXPECT_TRUE(SectionSettings::MusicEnable());
  EXPECT_FALSE(SectionSettings::IsShowTutorial());
  // Reading writes nothing.
  for (const char* key : {SectionSettings::BiggestPlayLevelKey, SectionSettings::CurrentLevelkey,
                          SectionSettings::WinAll, SectionSettings::FirstOpenKey, SectionSettings::SoundKey,
                          SectionSettings::MusicKey, SectionSettings::TutorialKey}) {
    // A getter that saved its default would also pin CurrentLevel at 1 and stop it from following
    // the furthest level.
    EXPECT_FALSE(store.HasKey(key)) << key;
  }
}

TEST_F(SectionSettingsTest, CurrentLevelFollowsBiggestUntilWritten) {
  SectionSettings::SetBiggestPlayLevel(5);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 5);
  SectionSettings::SetBiggestPlayLevel(9);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 9);
  EXPECT_FALSE(store.HasKey("CurrentLevelKey"));

  // From this write on the stored 3 wins, so raising the furthest level to 12 no longer moves the
  // current one.
  SectionSettings::SetCurrentLevel(3);
  SectionSettings::SetBiggestPlayLevel(12);
  EXPECT_EQ(SectionSettings::CurrentLevel(), 3);
  EXPECT_EQ(store.GetInt("CurrentLevelKey"), 3);
  EXPECT_EQ(store.GetInt("BiggestPlayLevelKey"), 12);
}

TEST_F(SectionSettingsTest, IntegersAreStoredUnclamped) {
  SectionSettings::SetBiggestPlayLevel(500);
  SectionSettings::SetCurrentLevel(-3);
  EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 500);
  EXPECT_EQ(SectionSettings::CurrentLevel(), -3);
}

TEST_F(SectionSettingsTest, TotalLevelIgnoresTheStore) {
  // Neither key name, nor a furthest level of 200, may move the total from 80.
  store.SetInt("TotalLevel", 3);
  store.SetInt("TotalLevelKey", 3);
  SectionSettings::SetBiggestPlayLevel(200);
  EXPECT_EQ(SectionSettings::TotalLevel(), 80);
}

struct BoolProperty {
  const char* key;
  bool defaultValue;
  bool (*get)();
  void (*set)(bool);
};

// The keys are spelled out instead of taken from the SectionSettings constants, so renaming a
// stored key, which would lose players' saved values, fails the test.
const BoolProperty kBools[] = {
    {"WinAllKey", false, &SectionSettings::IsWinAll, &SectionSettings::SetIsWinAll},
    {"FirstOpenKey", true, &SectionSettings::FirstOpen, &SectionSettings::SetFirstOpen},
    {"SoundKey", true, &SectionSettings::SoundEnable, &SectionSettings::SetSoundEnable},
    {"MusicKey", true, &SectionSettings::MusicEnable, &SectionSettings::SetMusicEnable},
    {"TutorialKey", false, &SectionSettings::IsShowTutorial, &SectionSettings::SetIsShowTutorial},
};

TEST_F(SectionSettingsTest, BooleansAreOneOrZeroAndOnlyOneIsTrue) {
  for (const BoolProperty& p : kBools) {
    SCOPED_TRACE(p.key);
    store.OpenInMemory();
    EXPECT_EQ(p.get(), p.defaultValue);

    p.set(true);
    EXPECT_EQ(store.GetInt(p.key, -1), 1);
    EXPECT_TRUE(p.get());
    p.set(false);
    // The fallback of -1 tells a stored 0 from a key that is missing.
    EXPECT_EQ(store.GetInt(p.key, -1), 0);
    EXPECT_FALSE(p.get());

    // Anything but 1 reads as false, a stored 2 under "SoundKey" included.
    for (int stored : {2, -1, 0, 100}) {
      store.SetInt(p.key, stored);
      // Holds for settings that default to true as well: the default stands in for a missing key,
      // not for an odd value.
      EXPECT_FALSE(p.get()) << stored;
    }
    store.SetInt(p.key, 1);
    EXPECT_TRUE(p.get());
  }
}

TEST_F(SectionSettingsTest, ProgressSurvivesARestart) {
  std::string templ = (std::filesystem::temp_directory_path() / "lumiwen-settings-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so templ holds the real folder name only after
  // this call, and dir must be taken from it afterwards.
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const std::filesystem::path dir = templ;
  const std::string file = (dir / "progress.db").string();
  ASSERT_TRUE(store.Open(file));
  SectionSettings::SetBiggestPlayLevel(17);
  SectionSettings::SetCurrentLevel(16);
  SectionSettings::SetSoundEnable(false);
  SectionSettings::SetIsWinAll(true);
  {
    // Another handle on the same file sees the values without any save.
    KeyValueStore other;
    ASSERT_TRUE(other.Open(file));
    SetStore(&other);
    EXPECT_EQ(SectionSettings::BiggestPlayLevel(), 17);
    EXPECT_EQ(SectionSettings::CurrentLevel(), 16);
    EXPECT_FALSE(SectionSettings::SoundEnable());
    // Never written above, so the second handle gives the default.
    EXPECT_TRUE(SectionSettings::MusicEnable());
    EXPECT_TRUE(SectionSettings::IsWinAll());
    // Put back before other is destroyed at the end of the block, or the accessors would be left
    // with a dangling store.
    SetStore(&store);
  }
  // Moves the store off the file before its folder is deleted.
  store.OpenInMemory();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lw
