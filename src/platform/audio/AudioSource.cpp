/*
 * Forwards the sound calls of a scene component to one channel of the current audio device.
 * OnCreate opens that channel and the playback methods reach it through Device(), so before
 * creation and after destruction they do nothing. Clips are held by name and looked up in the
 * device at each play.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/SoundLibrary.h"

namespace lw {

void AudioSource::Fields(FieldList<AudioSource>& f) {
  f.Add("clip", &AudioSource::clip).Add("loop", &AudioSource::loop).Add("volume", &AudioSource::volume);
}

void AudioSource::OnCreate() {
  device_ = &AudioDevice::Current();
  // The library is loaded once, when the first output is made (a scene load).
  device_->LoadLibrary(SoundLibrary::Folder());
  channel_ = device_->OpenChannel();
  volume = std::clamp(volume, 0.0f, 1.0f);
  device_->SetVolume(channel_, volume);
}

// A negative channel_ means the source holds no channel; callers test for the null returned here.
AudioDevice* AudioSource::Device() const { return channel_ >= 0 ? device_ : nullptr; }

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
  if (AudioDevice* d = Device()) d->CloseChannel(channel_);
  // Forgetting the id keeps later calls away from a slot the device may have given to another
  // source.
  channel_ = -1;
}

void AudioSource::Play() {
  if (AudioDevice* d = Device()) d->Play(channel_, d->Find(clip.name), loop);
}

void AudioSource::PlayOneShot(const AudioClip& oneShot, float volumeScale) {
  if (AudioDevice* d = Device()) d->PlayOneShot(channel_, d->Find(oneShot.name), volumeScale);
}

void AudioSource::Stop() {
  if (AudioDevice* d = Device()) d->Stop(channel_);
}

void AudioSource::Pause() {
  if (AudioDevice* d = Device()) d->Pause(channel_);
}

void AudioSource::UnPause() {
  if (AudioDevice* d = Device()) d->Resume(channel_);
}

bool AudioSource::isPlaying() const {
  AudioDevice* d = Device();
  return d && d->IsPlaying(channel_);
}

void AudioSource::SetVolume(float value) {
  // The clamped value is kept even without a channel; OnCreate then passes it on.
  volume = std::clamp(value, 0.0f, 1.0f);
  if (AudioDevice* d = Device()) d->SetVolume(channel_, volume);
}

LW_REGISTER_COMPONENT(AudioSource, Component)

}  // namespace lw
