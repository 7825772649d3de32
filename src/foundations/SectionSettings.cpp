/*
 * Turns the player's progress and switches into integer reads and writes on Store(). Booleans pass
 * through the GetBool and SetBool pair so that they share one encoding, while the two level
 * numbers go through unchanged and unclamped, so callers must keep them in range.
 */
#include "foundations/SectionSettings.h"

#include "platform/store/KeyValueStore.h"

namespace lw {
namespace {

constexpr int kTotalLevel = 80;

// An absent key reads as the default; a stored value counts as true only when
// it is exactly 1.
bool GetBool(const char* key, bool defaultValue) { return Store().GetInt(key, defaultValue ? 1 : 0) == 1; }
void SetBool(const char* key, bool value) { Store().SetInt(key, value ? 1 : 0); }

}  // namespace

int SectionSettings::TotalLevel() { return kTotalLevel; }

int SectionSettings::BiggestPlayLevel() { return Store().GetInt(BiggestPlayLevelKey, 1); }
void SectionSettings::SetBiggestPlayLevel(int value) { Store().SetInt(BiggestPlayLevelKey, value); }

// The fallback is itself a store read and is evaluated on each call, even when the current level
// is stored. With nothing stored under either key this gives 1; with only a furthest level of 7
// stored it gives 7.
int SectionSettings::CurrentLevel() { return Store().GetInt(CurrentLevelkey, BiggestPlayLevel()); }
void SectionSettings::SetCurrentLevel(int value) { Store().SetInt(CurrentLevelkey, value); }

bool SectionSettings::IsWinAll() { return GetBool(WinAll, false); }
void SectionSettings::SetIsWinAll(bool value) { SetBool(WinAll, value); }

bool SectionSettings::FirstOpen() { return GetBool(FirstOpenKey, true); }
void SectionSettings::SetFirstOpen(bool value) { SetBool(FirstOpenKey, value); }

bool SectionSettings::SoundEnable() { return GetBool(SoundKey, true); }
void SectionSettings::SetSoundEnable(bool value) { SetBool(SoundKey, value); }

bool SectionSettings::MusicEnable() { return GetBool(MusicKey, true); }
void SectionSettings::SetMusicEnable(bool value) { SetBool(MusicKey, value); }

bool SectionSettings::IsShowTutorial() { return GetBool(TutorialKey, false); }
void SectionSettings::SetIsShowTutorial(bool value) { SetBool(TutorialKey, value); }

}  // namespace lw
