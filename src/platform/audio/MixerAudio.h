// Audio on the sound card through SDL2_mixer. Open() starts the audio
// device; on a machine without one it logs a single info line and hands back
// a HeadlessAudio instead, so the game plays silently with the same timing.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/AudioDevice.h"

struct Mix_Chunk;

namespace lw {

class MixerAudio : public AudioDevice {
 public:
  static std::unique_ptr<AudioDevice> Open();
  ~MixerAudio() override;

  ClipId LoadClip(const std::string& path) override;
  double ClipSeconds(ClipId clip) const override;
  ChannelId OpenChannel() override;
  void CloseChannel(ChannelId channel) override;
  void Play(ChannelId channel, ClipId clip, bool loop) override;
  void PlayOneShot(ChannelId channel, ClipId clip, float volumeScale) override;
  void Stop(ChannelId channel) override;
  bool IsPlaying(ChannelId channel) const override;
  void SetVolume(ChannelId channel, float volume) override;
  float Volume(ChannelId channel) const override;
  void Pause(ChannelId channel) override;
  void Resume(ChannelId channel) override;
  bool silent() const override { return false; }
  // Hands the volumes set during the frame to the mixer.
  void EndFrame() override;
  unsigned steps() const override { return kEndFrame; }

 private:
  MixerAudio(int rate, int channels, int bytesPerSample);
  struct Clip {
    Mix_Chunk* chunk = nullptr;
    double seconds = 0;
  };
  struct Channel {
    bool open = false;
    float volume = 1;
    bool dirty = false;
    bool paused = false;
  };
  // What each mixer channel plays for: the game channel, its one-shot scale,
  // and whether it is that channel's main clip.
  struct Voice {
    ChannelId owner = -1;
    float scale = 1;
    bool main = false;
  };
  Channel* Get(ChannelId channel);
  const Channel* Get(ChannelId channel) const;
  int FreeVoice();
  void StartVoice(ChannelId channel, ClipId clip, float scale, bool main, bool loop);
  void ApplyVolume(int voice) const;

  int rate_, outChannels_, bytesPerSample_;
  std::vector<Clip> clips_;
  std::vector<Channel> channels_;
  std::vector<Voice> voices_;
  bool voicesFullReported_ = false;
};

}  // namespace lw
