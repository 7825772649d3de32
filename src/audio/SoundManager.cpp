#include "audio/SoundManager.h"

#include "foundations/SectionSettings.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"

namespace lw {

SoundManager* SoundManager::instance = nullptr;

void SoundManager::Fields(FieldList<SoundManager>& f) {
  f.Add("listMusicGamePlay", &SoundManager::listMusicGamePlay)
      .Add("listMusicMainMenu", &SoundManager::listMusicMainMenu)
      .Add("listMusicSelectLevel", &SoundManager::listMusicSelectLevel)
      .Add("listDialogWin", &SoundManager::listDialogWin)
      .Add("listDialogLose", &SoundManager::listDialogLose)
      .Add("mainButton", &SoundManager::mainButton)
      .Add("hintButton", &SoundManager::hintButton)
      .Add("playButton", &SoundManager::playButton)
      .Add("choiceLevel", &SoundManager::choiceLevel)
      .Add("winSound", &SoundManager::winSound)
      .Add("loseSound", &SoundManager::loseSound)
      .Add("drawingLine", &SoundManager::drawingLine)
      .Add("dropLine", &SoundManager::dropLine)
      .Add("girlLoseCray", &SoundManager::girlLoseCray)
      .Add("girlLosePain", &SoundManager::girlLosePain)
      .Add("girlScare", &SoundManager::girlScare)
      .Add("girlWinLaugh", &SoundManager::girlWinLaugh)
      .Add("enemyLaugh", &SoundManager::enemyLaugh)
      .Add("enemyPain", &SoundManager::enemyPain)
      .Add("zombieDie", &SoundManager::zombieDie)
      .Add("zombieGroan", &SoundManager::zombieGroan)
      .Add("enemyDienGiat", &SoundManager::enemyDienGiat)
      .Add("wookBroken", &SoundManager::wookBroken)
      .Add("seeSaw", &SoundManager::seeSaw)
      .Add("switchTrap", &SoundManager::switchTrap)
      .Add("boomExplode", &SoundManager::boomExplode)
      .Add("haveSound", &SoundManager::haveSound)
      .Add("clipSeconds", &SoundManager::clipSeconds);
}

void SoundManager::OnCreate() {
  if (!instance) instance = this;
  soundEnable = SectionSettings::SoundEnable();
  musicEnable = SectionSettings::MusicEnable();
}

void SoundManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void SoundManager::PlayAudioClip(const std::string& clip) {
  if (!haveSound || !soundEnable || clip.empty()) return;
  ++played_;
  last_ = clip;
  busyUntil_ = Engine::Get().time() + clipSeconds;
  EventLog::Emit("sound", {{"clip", clip}});
}

void SoundManager::PlayRandomAudioClip(const std::vector<std::string>& list) {
  if (!haveSound || !soundEnable || list.empty()) return;
  PlayAudioClip(list[static_cast<size_t>(Engine::Get().RandomRange(0, static_cast<int>(list.size())))]);
}

bool SoundManager::effectsPlaying() const { return Engine::Get().time() < busyUntil_; }

void SoundManager::PlaySoundDraw() {
  if (!effectsPlaying()) PlayAudioClip(drawingLine);
}

void SoundManager::PlayBackgroundSound(const std::vector<std::string>& list) {
  if (!haveSound || list.empty()) return;
  currentMusic = list[static_cast<size_t>(Engine::Get().RandomRange(0, static_cast<int>(list.size())))];
  if (musicEnable) EventLog::Emit("music", {{"clip", currentMusic}});
}

LW_REGISTER_COMPONENT(SoundManager, Component)

}  // namespace lw
