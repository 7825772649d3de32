/*
 * Plays effects and music through AudioSource outputs, skipping whatever has no output. An effect
 * request passes the haveSound and soundEnable gates, then is counted, played and reported to the
 * event log. A music request starts a tune at once or runs a fade whose callback swaps or clears
 * the clip at the silent midpoint. Fades and ducks drive the volume of the same music output, with
 * volSound as their loud end.
 */
#include "audio/SoundManager.h"

#include "common/TaskUtil.h"
#include "foundations/SectionSettings.h"
#include "platform/core/Engine.h"
#include "platform/core/EventLog.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Math.h"

namespace lw {
namespace {
constexpr float kFadeSeconds = 2.0f;      // a whole cross-fade: 1 s out, 1 s in
constexpr float kDuckSeconds = 1.0f;      // each ramp of the duck
constexpr float kDuckHoldSeconds = 3.0f;  // from the duck's start to the start of its rise
}  // namespace

SoundManager* SoundManager::instance = nullptr;

// soundEnable, musicEnable and audioSourceCheck are left out because OnCreate fills them, from the
// stored settings and from audioSource.
void SoundManager::Fields(FieldList<SoundManager>& f) {
  f.Add("listMusicGamePlay", &SoundManager::listMusicGamePlay)
      .Add("listMusicMainMenu", &SoundManager::listMusicMainMenu)
      .Add("listMusicSelectLevel", &SoundManager::listMusicSelectLevel)
      .Add("listDialogWin", &SoundManager::listDialogWin)
      .Add("listDialogLose", &SoundManager::listDialogLose)
      .Add("audioSource", &SoundManager::audioSource)
      .Add("backgroundSound", &SoundManager::backgroundSound)
      .Add("nextPageLevelAudioSource", &SoundManager::nextPageLevelAudioSource)
      .Add("mainButton", &SoundManager::mainButton)
      .Add("hintButton", &SoundManager::hintButton)
      .Add("playButton", &SoundManager::playButton)
      .Add("choiceLevel", &SoundManager::choiceLevel)
      .Add("settingOpenButton", &SoundManager::settingOpenButton)
      .Add("settingCloseButton", &SoundManager::settingCloseButton)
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
      .Add("haveSound", &SoundManager::haveSound);
}

void SoundManager::OnCreate() {
  if (instance && instance != this) {
    // The manager of the first scene stays; this copy goes with its object.
    Engine::Get().Destroy(gameObject());
    return;
  }
  instance = this;
  gameObject()->SetSurvivesSceneChange(true);
  soundEnable = SectionSettings::SoundEnable();
  musicEnable = SectionSettings::MusicEnable();
  audioSourceCheck = audioSource;
  if (!audioSource || !backgroundSound) {
    Log::Error("SoundManager on " + gameObject()->name +
               ": the effects output (audioSource) and the music output (backgroundSound) must be set; "
               "what has no output stays silent");
  }
}

void SoundManager::OnFirstFrame() {
  if (instance != this) return;
  volSound = 1.0f;
  SoundBackground();
}

void SoundManager::OnDestroy() {
  // A second manager is destroyed while the first one lives, so only the manager that instance
  // points to may clear it.
  if (instance == this) instance = nullptr;
}

void SoundManager::SetSoundEnable(bool value) {
  soundEnable = value;
  SectionSettings::SetSoundEnable(value);
}

void SoundManager::SetMusicEnable(bool value) {
  musicEnable = value;
  SectionSettings::SetMusicEnable(value);
}

// Both bounds are inclusive, so 3 clips give 0, 1 or 2. The count must not be zero: count - 1
// would wrap round to a huge number, which is why callers test for an empty list first.
size_t SoundManager::PickIndex(size_t count) {
  return static_cast<size_t>(std::uniform_int_distribution<uint64_t>(0, count - 1)(rng_));
}

void SoundManager::PlayAudioClip(const AudioClip& clip) {
  if (!haveSound || !soundEnable || clip.empty()) return;
  // Counted and remembered before the output is looked up, so playedCount and lastClip also work
  // with no output set.
  ++played_;
  last_ = clip;
  if (AudioSource* out = audioSource.get()) out->PlayOneShot(clip, volSound);
  EventLog::Emit("sound", {{"clip", clip.name}});
}

void SoundManager::PlayRandomAudioClip(const std::vector<AudioClip>& list) {
  // PlayAudioClip tests the toggles again; testing them here as well leaves the random stream
  // untouched when nothing will play.
  if (!haveSound || !soundEnable || list.empty()) return;
  PlayAudioClip(list[PickIndex(list.size())]);
}

void SoundManager::PlaySoundDraw() {
  AudioSource* out = audioSource.get();
  if (out && !out->isPlaying()) PlayAudioClip(drawingLine);
}

void SoundManager::PlayNextPageLevel() {
  AudioSource* page = nextPageLevelAudioSource.get();
  if (!soundEnable || !page || page->isPlaying()) return;
  page->Play();
  EventLog::Emit("sound", {{"clip", page->clip.name}});
}

void SoundManager::PlayWin() {
  ControlBGM();
  PlayRandomAudioClip(listDialogWin);
}

void SoundManager::PlayLose() {
  ControlBGM();
  PlayRandomAudioClip(listDialogLose);
}

void SoundManager::PlaySoundWin() { PlayRandomAudioClip(winSound); }
void SoundManager::PlaySoundLose() { PlayRandomAudioClip(loseSound); }

void SoundManager::SetMusicVolume(float volume) {
  if (AudioSource* music = backgroundSound.get()) music->SetVolume(volume);
}

// Time is added before the volume is set, so the last pass reaches the end of the ramp instead of
// stopping a frame short. At 0.25 s the volume is 0.75 of volSound.
Routine SoundManager::VolumeDown() {
  double t = 0;
  while (t < kDuckSeconds) {
    t += Engine::Get().deltaTime();
    SetMusicVolume(Lerp(volSound, 0.0f, static_cast<float>(t / kDuckSeconds)));
    co_await NextFrame();
  }
}

Routine SoundManager::VolumeUp() {
  double t = 0;
  while (t < kDuckSeconds) {
    t += Engine::Get().deltaTime();
    SetMusicVolume(Lerp(0.0f, volSound, static_cast<float>(t / kDuckSeconds)));
    co_await NextFrame();
  }
}

void SoundManager::ControlBGM() {
  StartRoutine(VolumeDown());
  // The delay counts from the call, not from the end of the fall: silence lasts from 1 s to 3 s
  // and full volume is back at 4 s. It must stay longer than kDuckSeconds, or both ramps would set
  // the volume at once.
  TaskUtil::Delay(this, [this] { StartRoutine(VolumeUp()); }, kDuckHoldSeconds);
}

Routine SoundManager::IEFadeInSound(Ref<AudioSource> output, float duration, std::function<void()> callback) {
  const double half = duration * 0.5;
  // Time is summed in double so that a 1 s ramp of 1/60 s frames takes exactly 60 frames.
  double t = 0;
  while (t < half) {
    t += Engine::Get().deltaTime();
    // The output is looked up anew in each pass because the routine sleeps between frames; without
    // an output, the timing and the callback still go on.
    if (AudioSource* o = output.get()) o->SetVolume(Lerp(volSound, 0.0f, static_cast<float>(t / half)));
    co_await NextFrame();
  }
  if (AudioSource* o = output.get()) o->SetVolume(0.0f);
  if (callback) callback();
  t = 0;
  while (t < half) {
    t += Engine::Get().deltaTime();
    if (AudioSource* o = output.get()) o->SetVolume(Lerp(0.0f, volSound, static_cast<float>(t / half)));
    co_await NextFrame();
  }
  if (AudioSource* o = output.get()) o->SetVolume(1.0f);
}

void SoundManager::StartMusic(const std::vector<AudioClip>& list) {
  AudioSource* music = backgroundSound.get();
  // An empty list leaves the old clip in place, so after a cross-fade the previous tune rises
  // again.
  if (!music || list.empty()) return;
  music->clip = list[PickIndex(list.size())];
  music->Play();
  EventLog::Emit("music", {{"clip", music->clip.name}});
}

void SoundManager::PlayBackgroundSound(const std::vector<AudioClip>& list) {
  if (!haveSound || !musicEnable) return;
  AudioSource* music = backgroundSound.get();
  if (!music) return;
  if (music->clip.empty()) {
    StartMusic(list);
    return;
  }
  // Two fades must not fight over one volume. A fade stopped before its midpoint never runs its
  // callback, so of two quick requests only the later one picks a tune. The callback holds a copy
  // of the list because the routine outlives this call.
  coFadeBackgroundSound.Stop();
  coFadeBackgroundSound = StartRoutine(IEFadeInSound(backgroundSound, kFadeSeconds, [this, list] { StartMusic(list); }));
}

void SoundManager::StopBackgroundSound() {
  coFadeBackgroundSound.Stop();
  coFadeBackgroundSound = StartRoutine(IEFadeInSound(backgroundSound, kFadeSeconds, [this] {
    if (AudioSource* music = backgroundSound.get()) {
      music->Stop();
      // Clearing the clip lets the next PlayBackgroundSound start at once. Until this midpoint the
      // clip is still held, so music switched back on within the first second cancels the stop and
      // cross-fades instead.
      music->clip = AudioClip{};
    }
    EventLog::Emit("music-stop");
  }));
}

void SoundManager::UpdateSoundBG() {
  if (!haveSound) return;
  if (musicEnable) {
    PlayBackgroundSound(listMusicMainMenu);
  } else {
    StopBackgroundSound();
  }
}

void SoundManager::SoundBackground() { SetMusicVolume(volSound); }

void SoundManager::UpdateVolume() {
  volSound = 1.0f;
  SoundBackground();
}

AudioClip SoundManager::currentMusic() const {
  AudioSource* music = backgroundSound.get();
  return music ? music->clip : AudioClip{};
}

LW_REGISTER_COMPONENT(SoundManager, Component)

}  // namespace lw
