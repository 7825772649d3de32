// An audio output on a scene object: one channel of the audio device with a
// clip of its own (played once or looping by Play) and overlapping one-shots
// (PlayOneShot). Its volume scales everything it plays. The output stops when
// its component is disabled or its object deactivated, and is given up when
// it is destroyed.
#pragma once

#include "platform/core/ComponentRegistry.h"
#include "platform/audio/AudioClip.h"

namespace lw {

class AudioDevice;

class AudioSource : public Component {
 public:
  AudioClip clip;    // played by Play()
  bool loop = false; // whether Play() repeats the clip
  float volume = 1;  // the starting volume, 0..1

  void OnCreate() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Starts `clip` from its beginning, replacing what Play started before.
  void Play();
  // Plays the clip once on top of what sounds, at volume × volumeScale.
  void PlayOneShot(const AudioClip& oneShot, float volumeScale = 1);
  void Stop();
  void Pause();
  void UnPause();
  bool isPlaying() const;
  float GetVolume() const { return volume; }
  // Takes effect on the device at the end of the frame.
  void SetVolume(float value);

  static void Fields(FieldList<AudioSource>& f);

 private:
  AudioDevice* Device() const;
  AudioDevice* device_ = nullptr;
  int channel_ = -1;
};

}  // namespace lw
