/*
 * Plays game channels through SDL_mixer's own channels, called voices here. One game channel can
 * own several voices, one main clip plus one-shots, and voices_[i] records what mixer channel i
 * was last started for. Operations on a game channel therefore scan voices_ for its id. A volume
 * change only marks the channel dirty until EndFrame, while a new voice gets its volume at once in
 * StartVoice. Loaded chunks belong to this object and are freed in its destructor.
 */
#include "platform/audio/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/core/Log.h"
#include "platform/audio/HeadlessAudio.h"

namespace lw {
namespace {
constexpr int kFirstVoices = 32;
constexpr int kMaxVoices = 256;
}  // namespace

std::unique_ptr<AudioDevice> MixerAudio::Open() {
  auto silently = [](const std::string& why) -> std::unique_ptr<AudioDevice> {
    Log::Info("no audio device (" + why + "); playing silently");
    return std::make_unique<HeadlessAudio>();
  };
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return silently(SDL_GetError());
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    // The text is copied first because the shutdown calls below may replace SDL's error message.
    std::string why = Mix_GetError();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return silently(why);
  }
  int rate = 0, channels = 0;
  Uint16 format = 0;
  // The device may have opened with another format than requested; LoadClip needs the real one to
  // work out clip lengths.
  Mix_QuerySpec(&rate, &format, &channels);
  const int bytes = std::max(1, static_cast<int>(SDL_AUDIO_BITSIZE(format)) / 8);
  return std::unique_ptr<AudioDevice>(new MixerAudio(rate, channels, bytes));
}

MixerAudio::MixerAudio(int rate, int channels, int bytesPerSample)
    : rate_(rate), outChannels_(channels), bytesPerSample_(bytesPerSample) {
  // Sized by what the mixer reports it allocated, so each index in voices_ is a valid mixer
  // channel.
  voices_.resize(static_cast<size_t>(Mix_AllocateChannels(kFirstVoices)));
}

MixerAudio::~MixerAudio() {
  // -1 halts all mixer channels. This comes before the chunks are freed, since a playing voice
  // still reads from its chunk, and the chunks go before the mixer closes.
  Mix_HaltChannel(-1);
  for (Clip& c : clips_) Mix_FreeChunk(c.chunk);
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

ClipId MixerAudio::LoadClip(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    Log::Error("sound file " + path + " is missing; that clip stays silent");
    return -1;
  }
  Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
  if (!chunk) {
    Log::Error("sound file " + path + " cannot be decoded (" + Mix_GetError() + "); that clip stays silent");
    return -1;
  }
  // Mix_LoadWAV converts to the device format, so the chunk's byte count gives its length. At
  // 44100 Hz, 2 channels and 2 bytes a second takes 176400 bytes, and a chunk of 352800 bytes
  // lasts 2 s.
  const double frameBytes = static_cast<double>(rate_) * outChannels_ * bytesPerSample_;
  clips_.push_back(Clip{chunk, frameBytes > 0 ? chunk->alen / frameBytes : 0});
  return static_cast<ClipId>(clips_.size() - 1);
}

double MixerAudio::ClipSeconds(ClipId clip) const {
  if (clip < 0 || clip >= static_cast<ClipId>(clips_.size())) return 0;
  return clips_[static_cast<size_t>(clip)].seconds;
}

ChannelId MixerAudio::OpenChannel() {
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (!channels_[i].open) {
      channels_[i] = Channel{true};
      return static_cast<ChannelId>(i);
    }
  }
  channels_.push_back(Channel{true});
  return static_cast<ChannelId>(channels_.size() - 1);
}

void MixerAudio::CloseChannel(ChannelId channel) {
  if (!Get(channel)) return;
  // Stop comes first because it needs the channel still open. It also detaches the voices, so the
  // next owner of this slot does not inherit them.
  Stop(channel);
  channels_[static_cast<size_t>(channel)] = Channel{};
}

MixerAudio::Channel* MixerAudio::Get(ChannelId channel) {
  if (channel < 0 || channel >= static_cast<ChannelId>(channels_.size())) return nullptr;
  Channel& c = channels_[static_cast<size_t>(channel)];
  return c.open ? &c : nullptr;
}

const MixerAudio::Channel* MixerAudio::Get(ChannelId channel) const {
  return const_cast<MixerAudio*>(this)->Get(channel);
}

int MixerAudio::FreeVoice() {
  for (size_t i = 0; i < voices_.size(); ++i) {
    // Mix_Playing also counts paused voices as playing, so the voices of a paused channel are not
    // taken.
    if (!Mix_Playing(static_cast<int>(i))) return static_cast<int>(i);
  }
  if (voices_.size() < static_cast<size_t>(kMaxVoices)) {
    const int before = static_cast<int>(voices_.size());
    // Growth doubles from 32 through 64 and 128 up to 256. The first added voice has the index
    // `before` and is free.
    voices_.resize(static_cast<size_t>(Mix_AllocateChannels(std::min(kMaxVoices, before * 2))));
    if (static_cast<int>(voices_.size()) > before) return before;
  }
  // Reported once in the device's lifetime, so a busy scene does not flood the log.
  if (!voicesFullReported_) {
    voicesFullReported_ = true;
    Log::Error("sound: all " + std::to_string(voices_.size()) + " mixer voices are busy; further clips are dropped");
  }
  return -1;
}

void MixerAudio::ApplyVolume(int voice) const {
  const Voice& v = voices_[static_cast<size_t>(voice)];
  const Channel* c = Get(v.owner);
  // A voice whose owner is no longer open is muted.
  const float volume = c ? c->volume * v.scale : 0.0f;
  // The product is capped, so a scale above 1 can lift a quiet channel but not exceed full volume:
  // 0.5 × 1.5 gives 0.75, which is 96 of the mixer's 128.
  Mix_Volume(voice, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

void MixerAudio::StartVoice(ChannelId channel, ClipId clip, float scale, bool main, bool loop) {
  if (clip < 0 || clip >= static_cast<ClipId>(clips_.size())) return;
  const int voice = FreeVoice();
  if (voice < 0) return;
  // Owner and volume are set before the clip starts; otherwise it would begin at the level left by
  // the voice's previous clip.
  voices_[static_cast<size_t>(voice)] = Voice{channel, scale, main};
  ApplyVolume(voice);
  // The mixer takes a repeat count: -1 repeats without end, 0 plays once.
  if (Mix_PlayChannel(voice, clips_[static_cast<size_t>(clip)].chunk, loop ? -1 : 0) < 0) {
    Log::Error(std::string("sound: cannot start a clip (") + Mix_GetError() + ")");
    voices_[static_cast<size_t>(voice)] = Voice{};
  }
}

void MixerAudio::Play(ChannelId channel, ClipId clip, bool loop) {
  if (!Get(channel)) return;
  Resume(channel);
  // The old main voice is halted before StartVoice runs, which frees it for reuse. This happens
  // even for an invalid clip, so such a Play leaves the channel without a main clip.
  for (size_t i = 0; i < voices_.size(); ++i) {
    if (voices_[i].owner == channel && voices_[i].main) {
      Mix_HaltChannel(static_cast<int>(i));
      voices_[i] = Voice{};
    }
  }
  StartVoice(channel, clip, 1.0f, true, loop);
}

void MixerAudio::PlayOneShot(ChannelId channel, ClipId clip, float volumeScale) {
  if (!Get(channel)) return;
  Resume(channel);
  StartVoice(channel, clip, std::max(0.0f, volumeScale), false, false);
}

void MixerAudio::Stop(ChannelId channel) {
  Channel* c = Get(channel);
  if (!c) return;
  for (size_t i = 0; i < voices_.size(); ++i) {
    if (voices_[i].owner == channel) {
      Mix_HaltChannel(static_cast<int>(i));
      voices_[i] = Voice{};
    }
  }
  c->paused = false;
}

bool MixerAudio::IsPlaying(ChannelId channel) const {
  const Channel* c = Get(channel);
  if (!c || c->paused) return false;
  for (size_t i = 0; i < voices_.size(); ++i) {
    // The owner stays recorded after a clip ends by itself, so ownership alone does not show that
    // a voice sounds.
    if (voices_[i].owner == channel && Mix_Playing(static_cast<int>(i))) return true;
  }
  return false;
}

void MixerAudio::SetVolume(ChannelId channel, float volume) {
  Channel* c = Get(channel);
  if (!c) return;
  const float v = std::clamp(volume, 0.0f, 1.0f);
  // Setting the same volume again leaves the flag alone and causes no mixer calls.
  if (v != c->volume) c->dirty = true;
  c->volume = v;
}

float MixerAudio::Volume(ChannelId channel) const {
  const Channel* c = Get(channel);
  return c ? c->volume : 0.0f;
}

void MixerAudio::EndFrame() {
  for (size_t i = 0; i < voices_.size(); ++i) {
    const Channel* c = Get(voices_[i].owner);
    if (c && c->dirty) ApplyVolume(static_cast<int>(i));
  }
  // The flags are cleared after the voice loop because several voices can share one channel;
  // clearing at the first would leave the others at the old volume.
  for (Channel& c : channels_) c.dirty = false;
}

void MixerAudio::Pause(ChannelId channel) {
  Channel* c = Get(channel);
  if (!c || c->paused) return;
  c->paused = true;
  for (size_t i = 0; i < voices_.size(); ++i) {
    if (voices_[i].owner == channel) Mix_Pause(static_cast<int>(i));
  }
}

void MixerAudio::Resume(ChannelId channel) {
  Channel* c = Get(channel);
  if (!c || !c->paused) return;
  c->paused = false;
  for (size_t i = 0; i < voices_.size(); ++i) {
    if (voices_[i].owner == channel) Mix_Resume(static_cast<int>(i));
  }
}

}  // namespace lw
