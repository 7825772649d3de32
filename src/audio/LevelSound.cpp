/*
 * Plays a level's win or lose clip through the AudioSource found on the first frame, and reports
 * each clip played to the event log.
 */
#include "audio/LevelSound.h"

#include "audio/SoundManager.h"
#include "platform/core/EventLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"

namespace lw {

void LevelSound::OnFirstFrame() {
  audioSource = gameObject()->GetComponent<AudioSource>();
  if (!audioSource && (!winSound.empty() || !loseSound.empty())) {
    Log::Error("LevelSound on " + gameObject()->name + ": no AudioSource on the same object; its sounds stay silent");
  }
}

void LevelSound::PlayOwn(const AudioClip& clip) {
  SoundManager* sm = SoundManager::instance;
  // The effects toggle lives in SoundManager, so without a manager nothing plays and nothing is
  // reported.
  if (!sm || !sm->soundEnable || clip.empty()) return;
  AudioSource* out = audioSource.get();
  if (!out) return;
  out->clip = clip;
  out->Play();
  EventLog::Emit("sound", {{"clip", clip.name}});
}

void LevelSound::PlayWinSound() { PlayOwn(winSound); }
void LevelSound::PlayLoseSound() { PlayOwn(loseSound); }

LW_REGISTER_COMPONENT(LevelSound, Component)
}  // namespace lw
