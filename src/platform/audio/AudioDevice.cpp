/*
 * Loads the sound library into a name-to-id map, answers lookups from it, and holds the one
 * installed device, which Current returns or replaces with a headless fallback.
 */
#include "platform/audio/AudioDevice.h"

#include <filesystem>

#include "platform/core/Log.h"
#include "platform/audio/HeadlessAudio.h"
#include "platform/audio/SoundLibrary.h"

namespace lw {
namespace {
AudioDevice* installed = nullptr;
}  // namespace

bool AudioDevice::LoadLibrary(const std::string& folder) {
  if (libraryLoaded() && folder == libraryFolder_) return true;
  libraryFolder_ = folder;
  clips_.clear();
  reported_.clear();
  std::string error;
  auto index = SoundLibrary::ReadIndex(folder, error);
  if (!index) {
    Log::Error("sound library: " + error + "; the game plays no sound");
    return false;
  }
  // A failed clip is stored as -1, so Find returns -1 for it without reporting an unknown name.
  for (const auto& [name, entry] : *index) {
    clips_[name] = LoadClip((std::filesystem::path(folder) / entry.file).string());
  }
  return true;
}

ClipId AudioDevice::Find(const std::string& name) {
  if (name.empty()) return -1;
  auto it = clips_.find(name);
  if (it != clips_.end()) return it->second;
  // The insert succeeds only the first time, which limits the log to one line per name.
  if (reported_.insert(name).second) {
    Log::Error("sound: no clip named \"" + name + "\" in the sound library " + libraryFolder_);
  }
  return -1;
}

AudioDevice& AudioDevice::Current() {
  if (installed) return *installed;
  static HeadlessAudio fallback;
  return fallback;
}

// Ownership stays with the caller: the previous device is returned, not deleted, so it can be
// reinstalled.
AudioDevice* AudioDevice::Install(AudioDevice* device) {
  AudioDevice* before = installed;
  installed = device;
  return before;
}

}  // namespace lw
