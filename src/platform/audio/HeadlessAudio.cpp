/*
 * Simulates playback by arithmetic on timestamps. Playing records a clip and a start time, and
 * whether it still sounds is worked out on demand from the clock and the clip's length, so nothing
 * happens at the moment a clip ends. Clip and channel ids are indexes into vectors: clips are
 * never removed, and closed channel slots are reused.
 */
#include "platform/audio/HeadlessAudio.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/audio/OggFile.h"

namespace lw {

HeadlessAudio::HeadlessAudio(std::function<double()> clock) : clock_(std::move(clock)) {}

double HeadlessAudio::Now() const {
  if (clock_) return clock_();
  Engine* e = Engine::Current();
  return e ? e->time() : 0.0;
}

ClipId HeadlessAudio::LoadClip(const std::string& path) {
  OggInfo info;
  std::string error;
  if (!ReadOggInfo(path, info, error)) {
    Log::Error("sound file " + path + " " + error + "; that clip stays silent");
    return -1;
  }
  clipSeconds_.push_back(info.seconds);
  return static_cast<ClipId>(clipSeconds_.size() - 1);
}

double HeadlessAudio::ClipSeconds(ClipId clip) const {
  if (clip < 0 || clip >= static_cast<ClipId>(clipSeconds_.size())) return 0;
  return clipSeconds_[static_cast<size_t>(clip)];
}

ChannelId HeadlessAudio::OpenChannel() {
  for (size_t i = 0; i < channels_.size(); ++i) {
    // The lowest closed slot is reused, so an id becomes valid again for a new owner after
    // CloseChannel.
    if (!channels_[i].open) {
      channels_[i] = Channel{};
      channels_[i].open = true;
      return static_cast<ChannelId>(i);
    }
  }
  channels_.emplace_back();
  channels_.back().open = true;
  return static_cast<ChannelId>(channels_.size() - 1);
}

void HeadlessAudio::CloseChannel(ChannelId channel) {
  if (Channel* c = Get(channel)) *c = Channel{};
}

HeadlessAudio::Channel* HeadlessAudio::Get(ChannelId channel) {
  if (channel < 0 || channel >= static_cast<ChannelId>(channels_.size())) return nullptr;
  Channel& c = channels_[static_cast<size_t>(channel)];
  return c.open ? &c : nullptr;
}

const HeadlessAudio::Channel* HeadlessAudio::Get(ChannelId channel) const {
  return const_cast<HeadlessAudio*>(this)->Get(channel);
}

bool HeadlessAudio::Sounding(const Voice& v, double now) const {
  if (v.clip < 0) return false;
  if (v.loop) return true;
  // The end is exclusive: a 2 s clip started at 10 sounds at 11.9 but no longer at 12.
  return now >= v.start && now < v.start + ClipSeconds(v.clip);
}

void HeadlessAudio::Play(ChannelId channel, ClipId clip, bool loop) {
  Channel* c = Get(channel);
  if (!c) return;
  // Resume must run before the new voice is stored, or it would push that voice's start time into
  // the future by the length of the pause.
  Resume(channel);
  // A negative clip still replaces the main one, so playing an unknown clip silences the channel's
  // main voice.
  c->hasMain = clip >= 0;
  c->main = Voice{clip, Now(), loop};
}

void HeadlessAudio::PlayOneShot(ChannelId channel, ClipId clip, float /*volumeScale*/) {
  Channel* c = Get(channel);
  if (!c || clip < 0) return;
  Resume(channel);
  const double now = Now();
  // Finished one-shots are dropped here, which keeps the list from growing with each shot. It
  // comes after Resume so that the shifted start times are the ones judged.
  std::erase_if(c->shots, [&](const Voice& v) { return !Sounding(v, now); });
  c->shots.push_back(Voice{clip, now, false});
}

void HeadlessAudio::Stop(ChannelId channel) {
  Channel* c = Get(channel);
  if (!c) return;
  c->hasMain = false;
  c->shots.clear();
  c->paused = false;
}

bool HeadlessAudio::IsPlaying(ChannelId channel) const { return VoiceCount(channel) > 0; }

int HeadlessAudio::VoiceCount(ChannelId channel) const {
  const Channel* c = Get(channel);
  if (!c || c->paused) return 0;
  const double now = Now();
  int n = c->hasMain && Sounding(c->main, now) ? 1 : 0;
  for (const Voice& v : c->shots) n += Sounding(v, now) ? 1 : 0;
  return n;
}

void HeadlessAudio::SetVolume(ChannelId channel, float volume) {
  if (Channel* c = Get(channel)) c->volume = std::clamp(volume, 0.0f, 1.0f);
}

float HeadlessAudio::Volume(ChannelId channel) const {
  const Channel* c = Get(channel);
  return c ? c->volume : 0.0f;
}

void HeadlessAudio::Pause(ChannelId channel) {
  Channel* c = Get(channel);
  // A second Pause must not move pausedAt, or the time already held would be lost.
  if (!c || c->paused) return;
  c->paused = true;
  c->pausedAt = Now();
}

void HeadlessAudio::Resume(ChannelId channel) {
  Channel* c = Get(channel);
  if (!c || !c->paused) return;
  // Paused time does not count against the clips' lengths.
  const double held = Now() - c->pausedAt;
  // A 3 s clip started at 10, paused at 11 and resumed at 15 was held for 4 s: its start becomes
  // 14 and it ends at 17.
  c->main.start += held;
  for (Voice& v : c->shots) v.start += held;
  c->paused = false;
}

}  // namespace lw
