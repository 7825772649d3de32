// The sound output of the game: clips loaded from OGG Vorbis files and
// channels that play them. Two backends: MixerAudio (a sound card, through
// SDL2_mixer) and HeadlessAudio (no sound card; it plays nothing but keeps
// the same account of what is playing, from each clip's length and the game
// clock, so "is this channel playing" answers alike in tests and on a device).
//
// A channel is one output: a main clip (played once or looping; playing
// another replaces it) and any number of overlapping one-shots on top. Its
// volume applies to all of them; a one-shot also has its own scale. Playing
// anything on a paused channel resumes it first.
//
// Volumes are applied once per frame: SetVolume records the value, Volume()
// reads it back at once, and the device hands it to the mixer at the end of
// the frame (EngineSystem::EndFrame), so a channel whose volume several
// routines write in one frame reaches the mixer once, with the last value.
//
// The sound library is a folder with sounds.index.json (clip name -> file, length)
// beside the OGG files; LoadLibrary loads every clip it lists, outside the
// frame loop. A missing or damaged file is one error line naming the file and
// that clip plays as silence.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/core/Engine.h"

namespace lw {

using ClipId = int;     // -1: no clip (unknown, or its file could not be read)
using ChannelId = int;  // -1: no channel

class AudioDevice : public EngineSystem {
 public:
  ~AudioDevice() override = default;
  // A device that works per frame overrides EndFrame and says so here.
  unsigned steps() const override { return 0; }

  // Loads one OGG Vorbis file. Logs one error line naming the file and returns
  // -1 when it is missing or cannot be decoded.
  virtual ClipId LoadClip(const std::string& path) = 0;
  // The clip's length in seconds; 0 for -1.
  virtual double ClipSeconds(ClipId clip) const = 0;

  virtual ChannelId OpenChannel() = 0;
  // Stops what the channel plays and gives it up.
  virtual void CloseChannel(ChannelId channel) = 0;
  // Makes the clip the channel's main clip and starts it from its beginning
  // (once, or looping); what the main clip played before stops. Clip -1 only
  // stops the main clip.
  virtual void Play(ChannelId channel, ClipId clip, bool loop) = 0;
  // Plays the clip once on top of whatever the channel plays, at the channel's
  // volume times `volumeScale`.
  virtual void PlayOneShot(ChannelId channel, ClipId clip, float volumeScale) = 0;
  // Stops everything on the channel (main clip and one-shots).
  virtual void Stop(ChannelId channel) = 0;
  // Something on the channel is sounding: a looping main clip, or a clip that
  // started less than its length ago. A paused channel is not playing.
  virtual bool IsPlaying(ChannelId channel) const = 0;
  // Clamped to [0, 1].
  virtual void SetVolume(ChannelId channel, float volume) = 0;
  virtual float Volume(ChannelId channel) const = 0;
  virtual void Pause(ChannelId channel) = 0;
  virtual void Resume(ChannelId channel) = 0;
  // Whether the device makes no sound at all (no sound card).
  virtual bool silent() const = 0;

  // Loads every clip listed in <folder>/sounds.index.json. Returns false (and logs)
  // when the index cannot be read; clips whose files fail are logged and play
  // as silence. Calling it again for the same folder does nothing.
  bool LoadLibrary(const std::string& folder);
  bool libraryLoaded() const { return !libraryFolder_.empty(); }
  // The clip of that name; -1 if the library has none (logged once per name)
  // or its file could not be read. An empty name is -1 without a message.
  ClipId Find(const std::string& name);

  // The device the game's outputs play on: the one installed, or a silent
  // headless device kept for runs that install none.
  static AudioDevice& Current();
  // Installs a device (nullptr: none); returns the one installed before.
  static AudioDevice* Install(AudioDevice* device);

 private:
  std::string libraryFolder_;
  std::map<std::string, ClipId> clips_;
  std::set<std::string> reported_;
};

}  // namespace lw
