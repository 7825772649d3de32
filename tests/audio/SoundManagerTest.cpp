/*
 * Runs the game's sound manager inside a real session and follows its volumes frame by frame. The
 * fixture starts a level with a sound object of its own and keeps the manager that the scene made.
 * Music plays on one output and effects on another, while page turns and a level's own sounds have
 * theirs. Two routines write the music volume, the cross-fade and the duck under a jingle, so most
 * tests count frames from a call and compare the volume with what those routines should have
 * reached. The toggle and event tests read back what was stored or logged.
 */
#include "audio/SoundManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "audio/LevelSound.h"
#include "foundations/SectionSettings.h"
#include "platform/core/EventLog.h"
#include "platform/audio/AudioDevice.h"
#include "support/GameFixture.h"

namespace lw::testing {
namespace {

// This is the length of one frame in seconds and, since a fade takes one second each way, also the
// volume step of one frame.
constexpr float kFrame = 1.0f / 60.0f;

class SoundManagerTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // The level brings its own sound object, which the tests of LevelSound look up in the level.
    WriteLevel(7, PlainLevel(7, "", LevelSoundChild()));
    Start(7);
    Frames(1);
    // The manager belongs to the scene; the fixture only borrows the pointer.
    sm = SoundManager::instance;
    ASSERT_NE(sm, nullptr);
    ASSERT_TRUE(sm->audioSource && sm->backgroundSound && sm->nextPageLevelAudioSource);
  }
  static std::string LevelSoundChild() {
    // The AudioSource sits on the same object as the LevelSound, which gives the level an output
    // apart from the manager's.
    return R"({"name": "OwnSound", "components": [{"type": "AudioSource"},
               {"type": "LevelSound", "winSound": "win-1", "loseSound": "lose-1"}]})";
  }
  AudioSource& music() { return *sm->backgroundSound; }
  AudioSource& effects() { return *sm->audioSource; }
  double Seconds(const AudioClip& clip) {
    AudioDevice& d = session->audio();
    // The length comes from the device, so the frame counts follow the real clips when those are
    // replaced.
    return d.ClipSeconds(d.Find(clip.name));
  }
  // Frames until the effects output falls silent.
  int FramesUntilEffectsSilent() {
    int n = 0;
    // The limit, about 17 s of game time, keeps a voice that never ends from hanging the test.
    while (effects().isPlaying() && n < 1000) {
      Frames(1);
      ++n;
    }
    return n;
  }
  SoundManager* sm = nullptr;
};

TEST_F(SoundManagerTest, FirstMusicStartsAtOnceThenEveryChangeCrossFadesOverTwoSeconds) {
  sm->PlayBackgroundSound(sm->listMusicMainMenu);
  EXPECT_EQ(sm->currentMusic(), AudioClip("music-menu"));
  EXPECT_TRUE(music().isPlaying());
  EXPECT_FLOAT_EQ(music().GetVolume(), 1.0f);
  EXPECT_FALSE(sm->coFadeBackgroundSound.IsRunning()) << "the first tune starts without a fade";

  sm->PlayBackgroundSound(sm->listMusicSelectLevel);
  EXPECT_TRUE(sm->coFadeBackgroundSound.IsRunning());
  // Frames after the call: the old tune falls over 1 s, the new one is chosen
  // at the silent midpoint and rises over the next second, ending at exactly 1.
  struct Row {
    int frames;
    float volume;
    const char* clip;
  };
  // The first step is taken within the call, so after n frames the fall stands at 1 - (n + 1)/60:
  // 59/60 at 0, 0.5 at 29 and silence at 59. Frame 60 brings the new tune at 1/60, and the rise
  // reaches 0.5 at 89 and 1 at 119.
  const Row table[] = {{0, 59.0f / 60, "music-menu"}, {29, 0.5f, "music-menu"},   {59, 0.0f, "music-menu"},
                       {60, 1.0f / 60, "music-levels"}, {89, 0.5f, "music-levels"}, {119, 1.0f, "music-levels"},
                       {120, 1.0f, "music-levels"}};
  int at = 0;
  for (const Row& r : table) {
    // The rows count from the call, so only the difference to the previous row is run.
    Frames(r.frames - at);
    at = r.frames;
    EXPECT_NEAR(music().GetVolume(), r.volume, 1e-4) << "after " << r.frames << " frames";
    EXPECT_EQ(sm->currentMusic().name, r.clip) << "after " << r.frames << " frames";
    EXPECT_TRUE(music().isPlaying()) << "after " << r.frames << " frames";
  }
  // The other checks allow a small error, but a fade has to end on 1 itself, so that rounding does
  // not pile up from tune to tune.
  EXPECT_EQ(music().GetVolume(), 1.0f) << "exactly 1 after the fade";
  EXPECT_FALSE(sm->coFadeBackgroundSound.IsRunning());
}

TEST_F(SoundManagerTest, AChangeDuringAFadeAbandonsItAndFadesOutAgainFromFull) {
  sm->PlayBackgroundSound(sm->listMusicMainMenu);
  // The first call only gives the fade something to fade from, as a first tune starts without one.
  sm->PlayBackgroundSound(sm->listMusicGamePlay);
  // The handle is copied because the next call replaces the one in the manager, and the old
  // routine must still be asked whether it ended.
  const RoutineHandle first = sm->coFadeBackgroundSound;
  Frames(29);
  EXPECT_NEAR(music().GetVolume(), 0.5f, 1e-4);
  sm->PlayBackgroundSound(sm->listMusicSelectLevel);
  EXPECT_FALSE(first.IsRunning());
  // The volume jumps from 0.5 up to 59/60 here, since a new fade does not continue from the level
  // the old one had reached.
  EXPECT_NEAR(music().GetVolume(), 59.0f / 60, 1e-4) << "the new fade-out starts from full volume";
  // The second call's list is never heard: its fade was dropped at frame 29, before the midpoint
  // where a tune is chosen.
  Frames(60);
  EXPECT_EQ(sm->currentMusic(), AudioClip("music-levels")) << "only the last call's list is chosen from";
  Frames(60);
  EXPECT_EQ(music().GetVolume(), 1.0f);

  // The same list again still cross-fades and starts its tune from the beginning.
  sm->PlayBackgroundSound(sm->listMusicSelectLevel);
  Frames(30);
  // Thirty frames after the call, 31 steps are taken: 1 - 31/60 = 29/60, one step below a half.
  EXPECT_NEAR(music().GetVolume(), 0.5f - kFrame, 1e-4);
  Frames(30);
  EXPECT_EQ(sm->currentMusic(), AudioClip("music-levels"));
}

TEST_F(SoundManagerTest, DuckUnderTheJinglesFallsHoldsAndRisesThreeSecondsAfterEachCall) {
  sm->PlayBackgroundSound(sm->listMusicGamePlay);
  Frames(1);
  sm->PlayWin();
  // The jingle is one of two, so either is accepted.
  EXPECT_TRUE(sm->lastClip() == AudioClip("jingle-win-1") || sm->lastClip() == AudioClip("jingle-win-2"));
  EXPECT_TRUE(effects().isPlaying());
  struct Row {
    int frames;  // after the call
    float volume;
  };
  // The fall matches the cross-fade's, silence at frame 59. The music is then held down until 3 s
  // after the call, and the rise starts with 1/60 at frame 180, passes 0.5 at 209 and ends at 239.
  const Row single[] = {{0, 59.0f / 60}, {29, 0.5f}, {59, 0.0f}, {120, 0.0f}, {179, 0.0f},
                        {180, 1.0f / 60}, {209, 0.5f}, {239, 1.0f}, {300, 1.0f}};
  int at = 0;
  for (const Row& r : single) {
    Frames(r.frames - at);
    at = r.frames;
    EXPECT_NEAR(music().GetVolume(), r.volume, 1e-4) << "after " << r.frames << " frames";
  }
  EXPECT_TRUE(music().isPlaying()) << "the duck never stops the music";

  // Two ducks 1 s apart: the second rise starts 3 s after its own call, so
  // the music dips again just as the first rise has ended.
  sm->PlayWin();
  // The second duck starts 60 frames after the first. Its rise therefore covers frames 240 to 299
  // of the first call, directly after the first rise, which ends at 239.
  Frames(60);
  sm->PlayLose();
  EXPECT_TRUE(sm->lastClip() == AudioClip("jingle-lose-1") || sm->lastClip() == AudioClip("jingle-lose-2"));
  Frames(149);  // 3.5 s after the first call: the first rise is half way
  EXPECT_NEAR(music().GetVolume(), 0.5f, 1e-4);
  Frames(60);  // 4.5 s: the second rise is half way, the first long done
  EXPECT_NEAR(music().GetVolume(), 0.5f, 1e-4);
  Frames(60);
  // This is frame 329 of the first call and 269 of the second, past both rises.
  EXPECT_EQ(music().GetVolume(), 1.0f);
}

TEST_F(SoundManagerTest, DuckAndCrossFadeBothWriteTheMusicVolumeAndTheFadeEndsAtOne) {
  sm->PlayBackgroundSound(sm->listMusicGamePlay);
  // This starts the duck alone, without a jingle.
  sm->ControlBGM();
  sm->PlayBackgroundSound(sm->listMusicSelectLevel);
  // At frame 150 the cross-fade is over, having ended at 119, while the duck would still hold the
  // music silent until 179. Whichever routine wrote last decides the volume.
  Frames(150);
  EXPECT_EQ(sm->currentMusic(), AudioClip("music-levels"));
  EXPECT_FALSE(sm->coFadeBackgroundSound.IsRunning());
  EXPECT_EQ(music().GetVolume(), 1.0f) << "the cross-fade ends at full volume even inside a duck";
  // Frame 250 is past the end of the duck's rise at 239, so nothing writes the volume any more.
  Frames(100);
  EXPECT_EQ(music().GetVolume(), 1.0f);
}

TEST_F(SoundManagerTest, MusicToggleFadesOutClearsAndComesBackAtOnce) {
  sm->PlayBackgroundSound(sm->listMusicMainMenu);
  sm->SetMusicEnable(false);
  EXPECT_FALSE(SectionSettings::MusicEnable());
  EXPECT_TRUE(music().isPlaying()) << "setting the toggle alone changes nothing";
  // The toggle only stores the choice; this call is what acts on it, here by starting a fade-out.
  sm->UpdateSoundBG();
  Frames(30);
  EXPECT_NEAR(music().GetVolume(), 0.5f - kFrame, 1e-4);
  sm->PlayBackgroundSound(sm->listMusicGamePlay);  // music off: no effect at all
  // Sixty frames after the fade-out began, the source is stopped and its clip cleared.
  Frames(30);
  EXPECT_FALSE(music().isPlaying());
  EXPECT_TRUE(sm->currentMusic().empty());
  Frames(60);
  // The volume is put back to full after the stop, so that the next tune does not start silent.
  EXPECT_EQ(music().GetVolume(), 1.0f);

  sm->SetMusicEnable(true);
  EXPECT_TRUE(SectionSettings::MusicEnable());
  sm->UpdateSoundBG();
  // The game-play list asked for while music was off is not remembered. There is no old tune to
  // fade out either, so this one starts at full volume.
  EXPECT_EQ(sm->currentMusic(), AudioClip("music-menu")) << "music back on starts the main menu's tune at once";
  EXPECT_TRUE(music().isPlaying());
  EXPECT_EQ(music().GetVolume(), 1.0f);
}

TEST_F(SoundManagerTest, WithEffectsOffNothingSoundsButTheMusic) {
  sm->PlayBackgroundSound(sm->listMusicMainMenu);
  sm->SetSoundEnable(false);
  EXPECT_FALSE(SectionSettings::SoundEnable());
  // Comparing the count catches an effect that was started at all, which the silence of the
  // outputs alone might miss.
  const int played = sm->playedCount();
  sm->PlayAudioClip(sm->boomExplode);
  sm->PlayRandomAudioClip(sm->girlLoseCray);
  sm->PlaySoundDraw();
  sm->PlaySoundWin();
  sm->PlayWin();
  sm->PlayNextPageLevel();
  auto* own = level()->gameObject()->GetComponentInChildren<LevelSound>();
  ASSERT_NE(own, nullptr);
  // A level's own sound has its own output but obeys the effects toggle as well.
  own->PlayWinSound();
  EXPECT_EQ(sm->playedCount(), played);
  EXPECT_FALSE(effects().isPlaying());
  EXPECT_FALSE(sm->nextPageLevelAudioSource->isPlaying());
  EXPECT_FALSE(own->audioSource->isPlaying());
  EXPECT_TRUE(music().isPlaying());
}

TEST_F(SoundManagerTest, WithoutHaveSoundNoEffectNorMusicStartsButPageTurnAndLevelSoundsStillPlay) {
  // This flag is separate from the two toggles: it holds back the effects output and the music,
  // but neither the page turn nor a level's own sounds.
  sm->haveSound = false;
  sm->PlayAudioClip(sm->boomExplode);
  sm->PlayBackgroundSound(sm->listMusicMainMenu);
  sm->UpdateSoundBG();
  EXPECT_FALSE(effects().isPlaying());
  EXPECT_FALSE(music().isPlaying());
  sm->PlayNextPageLevel();
  EXPECT_TRUE(sm->nextPageLevelAudioSource->isPlaying());
  auto* own = level()->gameObject()->GetComponentInChildren<LevelSound>();
  own->PlayLoseSound();
  EXPECT_TRUE(own->audioSource->isPlaying());
}

TEST_F(SoundManagerTest, TheDrawScratchNeverStacksAndResumesOnTheFirstSilentFrame) {
  const int before = sm->playedCount();
  // Rounding up gives the first frame at which the clip is over: a clip of 0.51 s lasts 30.6
  // frames and is silent from frame 31.
  const int scratchFrames = static_cast<int>(std::ceil(Seconds(sm->drawingLine) / kFrame));
  ASSERT_GT(scratchFrames, 3);
  sm->PlaySoundDraw();
  EXPECT_EQ(sm->playedCount(), before + 1);
  int frames = 0;
  while (effects().isPlaying() && frames < 1000) {
    // The call is made every frame, and each one must be dropped while the effects output still
    // sounds.
    sm->PlaySoundDraw();  // every frame the line grows
    Frames(1);
    ++frames;
  }
  EXPECT_EQ(sm->playedCount(), before + 1) << "no second scratch while the first sounds";
  EXPECT_NEAR(frames, scratchFrames, 1) << "the effects output sounds for the clip's length";
  sm->PlaySoundDraw();
  EXPECT_EQ(sm->playedCount(), before + 2) << "the first silent frame plays it again";

  // Any other effect sounding holds the scratch back too.
  FramesUntilEffectsSilent();
  sm->PlayAudioClip(sm->boomExplode);
  // This waits past the length of a scratch, while the longer explosion is still sounding.
  Frames(static_cast<int>(Seconds(sm->drawingLine) / kFrame) + 2);
  sm->PlaySoundDraw();
  // The last clip is still the explosion, so the call was dropped and not queued for later.
  EXPECT_EQ(sm->lastClip(), sm->boomExplode);
  const int explosionFrames = FramesUntilEffectsSilent();
  // Frames already waited plus frames still sounding add up to the explosion's own length, give or
  // take two.
  EXPECT_NEAR(explosionFrames + Seconds(sm->drawingLine) / kFrame + 2, Seconds(sm->boomExplode) / kFrame, 2);
  sm->PlaySoundDraw();
  EXPECT_EQ(sm->lastClip(), sm->drawingLine);
}

TEST_F(SoundManagerTest, EffectsOverlapAndAVoiceStillSoundingCanBeCut) {
  // What a character's pain-voice swap reads: the effects output, playing
  // while any voice sounds, and stopped to cut it before the next clip.
  ASSERT_EQ(sm->audioSourceCheck.get(), sm->audioSource.get());
  EXPECT_FALSE(sm->audioSourceCheck->isPlaying());
  sm->PlayAudioClip(sm->girlLosePain[0]);
  sm->PlayAudioClip(sm->boomExplode);
  EXPECT_TRUE(sm->audioSourceCheck->isPlaying());
  // The pain voice ends one frame or less after this count, which is why one more frame is run
  // before the check.
  const int painFrames = static_cast<int>(Seconds(sm->girlLosePain[0]) / kFrame);
  Frames(painFrames + 1);
  EXPECT_TRUE(sm->audioSourceCheck->isPlaying()) << "the longer explosion still sounds";
  // Stop silences the whole output at once, one-shots included.
  sm->audioSourceCheck->Stop();
  EXPECT_FALSE(sm->audioSourceCheck->isPlaying());
  sm->PlayAudioClip(sm->zombieDie);
  EXPECT_TRUE(sm->audioSourceCheck->isPlaying());
  // Only the new clip is left after the cut, so the output falls silent within that clip's length
  // and one more frame.
  Frames(static_cast<int>(std::ceil(Seconds(sm->zombieDie) / kFrame)) + 1);
  EXPECT_FALSE(sm->audioSourceCheck->isPlaying());
}

TEST_F(SoundManagerTest, LevelSoundReplacesWhatItsOwnOutputPlays) {
  auto* own = level()->gameObject()->GetComponentInChildren<LevelSound>();
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->audioSource);
  own->PlayWinSound();
  EXPECT_EQ(own->audioSource->clip, AudioClip("win-1"));
  EXPECT_TRUE(own->audioSource->isPlaying());
  // The win sound is a few frames old when the lose sound takes over the same output.
  Frames(5);
  own->PlayLoseSound();
  EXPECT_EQ(own->audioSource->clip, AudioClip("lose-1"));
  // The lose sound replaced the win sound: the output falls silent one
  // lose-sound length after the second call, however long the first was.
  const int loseFrames = static_cast<int>(std::ceil(Seconds(AudioClip("lose-1")) / kFrame));
  // One frame before the rounded length the lose sound is still heard, and two frames later it has
  // to be over.
  Frames(loseFrames - 1);
  EXPECT_TRUE(own->audioSource->isPlaying());
  Frames(2);
  EXPECT_FALSE(own->audioSource->isPlaying());
  EXPECT_FALSE(effects().isPlaying()) << "a level's own sound is not on the effects output";
}

TEST_F(SoundManagerTest, ASecondManagerDestroysItselfAndTheFirstSurvivesASceneChange) {
  sm->PlayBackgroundSound(sm->listMusicMainMenu);
  // Loading the scene again brings in a second manager while the first is alive, and the frames
  // after it give the extra one time to go.
  ASSERT_TRUE(session->engine.LoadScene("Scenes/Game"));
  Frames(2);
  // The same object has to remain, not just one of the same type, since others hold its volume and
  // routines.
  EXPECT_EQ(SoundManager::instance, sm);
  int managers = 0;
  for (auto& root : session->engine.roots()) managers += root->GetComponentsInChildren<SoundManager>(true).size();
  EXPECT_EQ(managers, 1);
  EXPECT_TRUE(music().isPlaying()) << "the music plays on through the scene change";
  EXPECT_EQ(sm->currentMusic(), AudioClip("music-menu"));
}

// The toggles outlive the run: a new session on the same store file reads them.
TEST(SoundManagerToggles, SurviveARestart) {
  namespace fs = std::filesystem;
  // The process id keeps two runs of the test from sharing a store file.
  const fs::path dir = fs::temp_directory_path() / ("lumiwen-toggles-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // This test does not use the fixture, so it sets the asset root and the log itself and clears up
  // at the end.
  Log::SetEchoToStderr(false);
  Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
  struct Case {
    bool sound, music;
  };
  // One run of the game on the store file: the manager it made, to `inRun`.
  auto run = [&](const std::function<void(SoundManager&)>& inRun) {
    KeyValueStore store;
    // ASSERT leaves only this lambda, so after a failed run the loop below still goes on.
    ASSERT_TRUE(store.Open((dir / "progress.db").string()));
    SetStore(&store);
    {
      // The inner block ends the session while the store is still open and set, so anything
      // written on the way out still has a store to go to.
      GameSession session(1);
      ASSERT_TRUE(session.Start(1));
      session.engine.Frame();
      ASSERT_NE(SoundManager::instance, nullptr);
      inRun(*SoundManager::instance);
    }
    // The store is a local of this run, and the global pointer to it must be cleared before it is
    // destroyed.
    SetStore(nullptr);
  };
  // The cases share one file, so each starts from the values of the one before. Both on comes
  // last, after both off, which means that default values alone could not satisfy it.
  for (const Case& c : {Case{false, true}, Case{true, false}, Case{false, false}, Case{true, true}}) {
    run([&](SoundManager& sm) {
      sm.SetSoundEnable(c.sound);
      sm.SetMusicEnable(c.music);
      EXPECT_EQ(sm.SoundEnable(), c.sound);
      EXPECT_EQ(sm.MusicEnable(), c.music);
    });
    run([&](SoundManager& sm) {
      // Here nothing has been set in this run, so the members can only hold what the new manager
      // took from the store.
      EXPECT_EQ(sm.soundEnable, c.sound);
      EXPECT_EQ(sm.musicEnable, c.music);
    });
  }
  Assets::ClearCache();
  Log::SetEchoToStderr(true);
  fs::remove_all(dir);
}

TEST_F(SoundManagerTest, AClipTheLibraryDoesNotHaveIsATemplateError) {
  WriteLevel(8, PlainLevel(8, "", R"({"name": "S", "components": [{"type": "AudioSource", "clip": "no-such-clip"}]})"));
  // Errors from the fixture's start are dropped, so the message found below comes from this load.
  errors.clear();
  // The clip name is checked when the template is loaded, so the level is refused as a whole and
  // not just left without that sound.
  EXPECT_EQ(Assets::Load("Levels/Level_8"), nullptr);
  bool named = false;
  for (auto& e : errors) named = named || e.find("clip \"no-such-clip\" is not in the sound library") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace lw::testing

namespace lw::testing {
namespace {

TEST_F(SoundManagerTest, TheEventFileReportsEffectsAndWhenEachTuneStarts) {
  const auto file = std::filesystem::temp_directory_path() / ("lumiwen-sound-events-" + std::to_string(::getpid()));
  ASSERT_TRUE(EventLog::Open(file.string()));
  sm->PlayBackgroundSound(sm->listMusicMainMenu);
  // The first tune starts at once, so both the start time and the cross-fade's call fall on the
  // same frame.
  const double start = Now();
  sm->PlayBackgroundSound(sm->listMusicSelectLevel);
  // Drawing a line gives the two effects looked for below, the scratch while it grows and the drop
  // when it is let go.
  Stroke(HorizontalStroke(-1, 1, 2, 0.25f));
  Frames(120);
  sm->SetMusicEnable(false);
  sm->UpdateSoundBG();
  // The fade-out needs 60 frames before the music stops and is logged as stopped; ten more leave
  // some margin.
  Frames(70);
  // The log is closed before it is read, so that every event is in the file.
  EventLog::Close();
  std::ifstream in(file);
  std::vector<Json> music, sounds;
  for (std::string line; std::getline(in, line);) {
    Json j = Json::parse(line);
    if (j["kind"] == "music" || j["kind"] == "music-stop") music.push_back(j);
    if (j["kind"] == "sound") sounds.push_back(j);
  }
  std::filesystem::remove(file);
  // Three events are expected: the first tune, the tune chosen at the midpoint and the stop. The
  // cross-fade itself logs no stop in between.
  ASSERT_EQ(music.size(), 3u);
  EXPECT_EQ(music[0]["clip"], "music-menu");
  EXPECT_EQ(music[1]["clip"], "music-levels");
  // The midpoint lies one second after the call, and the tolerance is a frame and a half, 0.025 s.
  EXPECT_NEAR(music[1]["t"].get<double>() - start, 1.0, 1.5 * kFrame) << "the new tune starts at the silent midpoint";
  EXPECT_EQ(music[2]["kind"], "music-stop");
  // Other effects may fall between the two, so only the first and the last are compared.
  ASSERT_GE(sounds.size(), 2u);
  EXPECT_EQ(sounds.front()["clip"], "draw");
  EXPECT_EQ(sounds.back()["clip"], "drop");
}

}  // namespace
}  // namespace lw::testing
