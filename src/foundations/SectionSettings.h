// The player's progress and settings: the one place that reads and writes
// them. A static facade over the game's store (lw::Store()); it keeps no copy,
// so every read asks the store and every write goes straight to it, and the
// store commits each write on its own (nothing here asks for a flush).
// Values that change together (a win moves the furthest and the current level)
// are written inside one Transaction, so they reach the disk together.
//
// Every value is an integer under a fixed key. A boolean is stored as 1 or 0
// and reads as true exactly when the stored integer is 1. Integers are stored
// as given: callers keep levels within 0..TotalLevel().
#pragma once

#include "platform/store/KeyValueStore.h"
namespace lw {

class SectionSettings {
 public:
  // Every value written while one is alive reaches the disk in one commit
  // when the outermost ends; reads see the values at once.
  class Transaction {
   public:
    Transaction() : transaction_(Store()) {}

   private:
    KeyValueStore::Transaction transaction_;
  };

  static constexpr const char* BiggestPlayLevelKey = "BiggestPlayLevelKey";
  static constexpr const char* CurrentLevelkey = "CurrentLevelKey";
  static constexpr const char* WinAll = "WinAllKey";
  static constexpr const char* FirstOpenKey = "FirstOpenKey";
  static constexpr const char* SoundKey = "SoundKey";
  static constexpr const char* MusicKey = "MusicKey";
  static constexpr const char* TutorialKey = "TutorialKey";

  // The number of levels (numbered 1..80); not stored.
  static int TotalLevel();

  // The highest unlocked level; 1 on a fresh install.
  static int BiggestPlayLevel();
  static void SetBiggestPlayLevel(int value);

  // The level the game resumes at; until first written it follows
  // BiggestPlayLevel() as it is at the time of reading.
  static int CurrentLevel();
  static void SetCurrentLevel(int value);

  static bool IsWinAll();  // default false
  static void SetIsWinAll(bool value);

  static bool FirstOpen();  // default true
  static void SetFirstOpen(bool value);

  static bool SoundEnable();  // default true
  static void SetSoundEnable(bool value);

  static bool MusicEnable();  // default true
  static void SetMusicEnable(bool value);

  static bool IsShowTutorial();  // default false
  static void SetIsShowTutorial(bool value);
};

}  // namespace lw
