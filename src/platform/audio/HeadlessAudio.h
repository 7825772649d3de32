// Audio without a sound card: nothing is heard, but every channel keeps the
// account a device would: a clip sounds from the moment it is played for
// exactly its length (read from the file's header), a looping clip until it
// is stopped, and time is the game clock, so runs are deterministic.
#pragma once

#include <functional>
#include <vector>

#include "platform/audio/AudioDevice.h"

namespace lw {

class HeadlessAudio : public AudioDevice {
 public:
  // `clock` gives the time in seconds; by default the live engine's game time
  // (0 while there is none).
  explicit HeadlessAudio(std::function<double()> clock = {});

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
  bool silent() const override { return true; }

  // How many clips sound on the channel now (main clip and one-shots).
  int VoiceCount(ChannelId channel) const;

 private:
  struct Voice {
    ClipId clip = -1;
    double start = 0;
    bool loop = false;
  };
  struct Channel {
    bool open = false;
    float volume = 1;
    bool paused = false;
    double pausedAt = 0;
    bool hasMain = false;
    Voice main;
    std::vector<Voice> shots;
  };
  double Now() const;
  bool Sounding(const Voice& v, double now) const;
  Channel* Get(ChannelId channel);
  const Channel* Get(ChannelId channel) const;

  std::function<double()> clock_;
  std::vector<double> clipSeconds_;
  std::vector<Channel> channels_;
};

}  // namespace lw
