// The clip library, the music per screen and effect playback. Clips are
// named; the audio output plays them (a silent output in headless runs,
// which still reports every clip to the event file).
#pragma once

#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"

namespace lw {

class SoundManager : public Component {
 public:
  static SoundManager* instance;
  std::vector<std::string> listMusicGamePlay, listMusicMainMenu, listMusicSelectLevel;
  std::vector<std::string> listDialogWin, listDialogLose;
  std::string mainButton, hintButton, playButton, choiceLevel, settingOpenButton, settingCloseButton;
  std::vector<std::string> winSound, loseSound;
  std::string drawingLine = "draw", dropLine = "drop";
  std::vector<std::string> girlLoseCray, girlLosePain;
  std::string girlScare, girlWinLaugh;
  std::string enemyLaugh, enemyPain, zombieDie, zombieGroan, enemyDienGiat;
  std::string wookBroken, seeSaw, switchTrap, boomExplode;
  float volSound = 1;
  bool soundEnable = true;
  bool musicEnable = true;
  bool haveSound = true;
  float clipSeconds = 0.35f;  // how long an effect keeps the output busy
  std::string currentMusic;

  void OnCreate() override;
  void OnDestroy() override;

  void PlayAudioClip(const std::string& clip);
  void PlayRandomAudioClip(const std::vector<std::string>& list);
  void PlaySoundDraw();
  void PlayBackgroundSound(const std::vector<std::string>& list);
  bool effectsPlaying() const;
  int playedCount() const { return played_; }
  const std::string& lastClip() const { return last_; }

  static void Fields(FieldList<SoundManager>& f);

 private:
  double busyUntil_ = -1;
  int played_ = 0;
  std::string last_;
};

}  // namespace lw
