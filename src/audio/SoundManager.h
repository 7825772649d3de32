// The game's one audio service. A single manager lives for the whole run (its
// object survives scene changes; a second one destroys itself) and everyone
// reaches it through `instance`. It holds the clip library the scene sets up,
// three outputs (effects, music, the level list's page turn), the two player
// toggles, kept in the progress store, the music of each screen with a 2 s
// cross-fade when the screen changes, and a dip of the music (a duck) under
// the win and lose jingles.
//
// Callers name one of the clip fields or lists and call a play operation;
// they never touch the outputs, except that a voice still sounding on
// `audioSourceCheck` may be cut before another is played (see the characters).
// Each clip played is also reported to the event file ("sound", and "music"
// when a tune starts).
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

class SoundManager : public Component {
 public:
  static SoundManager* instance;  // the live manager, set when the first one is created

  // Music of each screen and the jingles of the result popups.
  std::vector<AudioClip> listMusicGamePlay, listMusicMainMenu, listMusicSelectLevel;
  std::vector<AudioClip> listDialogWin, listDialogLose;
  // Effects (overlapping one-shots), music (at most one clip) and the page
  // turn of the level list (its clip set up with it).
  Ref<AudioSource> audioSource, backgroundSound, nextPageLevelAudioSource;
  // The effects output, so that a character can cut a voice still sounding.
  Ref<AudioSource> audioSourceCheck;
  AudioClip mainButton, hintButton, playButton, choiceLevel, settingOpenButton, settingCloseButton;
  std::vector<AudioClip> winSound, loseSound;
  AudioClip drawingLine, dropLine;
  std::vector<AudioClip> girlLoseCray, girlLosePain;
  AudioClip girlScare, girlWinLaugh;
  AudioClip enemyLaugh, enemyPain, zombieDie, zombieGroan, enemyDienGiat;
  AudioClip wookBroken, seeSaw, switchTrap, boomExplode;
  float volSound = 1;       // effects scale and the music's full volume
  bool soundEnable = true;  // effects toggle
  bool musicEnable = true;  // music toggle
  bool haveSound = true;    // master switch of the scene: false starts no effect and no music
  RoutineHandle coFadeBackgroundSound;  // the cross-fade now running, if any

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  // The toggles; setting one also stores it. Neither starts or stops what
  // already plays: after the music toggle the caller calls UpdateSoundBG().
  bool SoundEnable() const { return soundEnable; }
  void SetSoundEnable(bool value);
  bool MusicEnable() const { return musicEnable; }
  void SetMusicEnable(bool value);

  // Effects: once on the effects output at volume volSound, on top of what
  // sounds; nothing when haveSound or soundEnable is off.
  void PlayAudioClip(const AudioClip& clip);
  // A clip of the list chosen uniformly; nothing for an empty list.
  void PlayRandomAudioClip(const std::vector<AudioClip>& list);
  // The drawing scratch, only while no effect is sounding (so it never stacks).
  void PlaySoundDraw();
  // The page turn, if effects are on and it is not already sounding.
  void PlayNextPageLevel();
  void PlayWin();   // duck, then a win jingle
  void PlayLose();  // duck, then a lose jingle
  void PlaySoundWin();
  void PlaySoundLose();
  // The duck: the music falls to silence over 1 s, and 3 s after the call
  // rises back to volSound over 1 s.
  void ControlBGM();

  // Music: the first tune starts at once; later calls cross-fade over 2 s,
  // choosing the new tune at the silent midpoint. Nothing while music is off.
  void PlayBackgroundSound(const std::vector<AudioClip>& list);
  // Fades the music out over 1 s, stops it and clears it.
  void StopBackgroundSound();
  // After the music toggle changed: main-menu music when on, a fade-out when off.
  void UpdateSoundBG();
  void SoundBackground();  // the music output's volume = volSound
  void UpdateVolume();     // volSound = 1, then SoundBackground()
  // The game's sound is left as it is while a rewarded video plays.
  void MuteSoundWhenAdsOpen() {}
  void PlaySoundWhenAdsClose() {}

  // The cross-fade on an output: down from volSound to 0 over half the
  // duration, the callback at the silent midpoint, up to volSound, then 1.
  Routine IEFadeInSound(Ref<AudioSource> output, float duration, std::function<void()> callback);

  // For tests and tools: effects played so far and the last one.
  int playedCount() const { return played_; }
  const AudioClip& lastClip() const { return last_; }
  // The tune the music output holds (empty when none).
  AudioClip currentMusic() const;

  static void Fields(FieldList<SoundManager>& f);

 private:
  Routine VolumeDown();
  Routine VolumeUp();
  void StartMusic(const std::vector<AudioClip>& list);
  size_t PickIndex(size_t count);
  void SetMusicVolume(float volume);

  // The manager's own random stream, so that what plays never shifts the
  // game's seeded randomness (a run is the same with sound on or off).
  std::mt19937_64 rng_{0x5eed50d};
  int played_ = 0;
  AudioClip last_;
};

}  // namespace lw
