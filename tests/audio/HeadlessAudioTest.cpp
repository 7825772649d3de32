/*
 * Checks the audio device that keeps account of what is sounding by a clock handed to it. The
 * fixture owns that clock as a plain number, so a test moves time by assigning it and then asks
 * which channels still play. Real clips come from the source assets, while damaged files and bad
 * indexes are written to a folder made for each test. Errors logged on the way are collected, and
 * the loading tests compare their number and wording.
 */
#include "platform/audio/HeadlessAudio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/audio/OggFile.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

const std::string kSounds = std::string(LUMIWEN_SOURCE_ASSETS) + "/Sounds";

class HeadlessAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEchoToStderr(false);
    token_ = Log::AddListener([this](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) errors.emplace_back(text);
    });
    // The process id and the test's name keep parallel runs out of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("lumiwen-audio-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The listener holds a pointer to this fixture, so it must be gone before the fixture is.
    Log::RemoveListener(token_);
    Log::SetEchoToStderr(true);
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next line loads them. Binary mode keeps them unchanged.
  void Write(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  double now = 0;
  // The clock reads the member at each call, so assigning it takes effect at once. It is declared
  // above the device so that it is initialized before the device can ask for the time.
  HeadlessAudio audio{[this] { return now; }};
  std::vector<std::string> errors;
  fs::path dir_;

 private:
  int token_ = 0;
};

TEST_F(HeadlessAudioTest, AClipPlaysForExactlyItsLengthFromTheFileHeader) {
  const ClipId clip = audio.LoadClip(kSounds + "/draw.ogg");
  ASSERT_GE(clip, 0);
  OggInfo info;
  std::string error;
  ASSERT_TRUE(ReadOggInfo(kSounds + "/draw.ogg", info, error)) << error;
  const double len = audio.ClipSeconds(clip);
  // The length is samples over rate: 22050 samples at 44100 per second would be 0.5 s.
  EXPECT_DOUBLE_EQ(len, static_cast<double>(info.samples) / info.rate);
  EXPECT_GT(len, 0.1);

  const ChannelId ch = audio.OpenChannel();
  now = 10;
  EXPECT_FALSE(audio.IsPlaying(ch));
  audio.PlayOneShot(ch, clip, 1);
  struct Case {
    double at;
    bool playing;
  };
  // The end is exclusive: a microsecond before it the clip sounds, and at exactly start plus
  // length it is over. The start is 10 and not 0, so a device that ignored the start time would
  // fail.
  for (const Case& c : {Case{10, true}, Case{10 + len * 0.5, true}, Case{10 + len - 1e-6, true}, Case{10 + len, false},
                        Case{11 + len, false}}) {
    now = c.at;
    EXPECT_EQ(audio.IsPlaying(ch), c.playing) << "at " << c.at - 10 << " s of a " << len << " s clip";
  }
}

TEST_F(HeadlessAudioTest, OneShotsOverlapAMainClipIsReplacedLoopsAndPauseHoldTime) {
  const ClipId shortClip = audio.LoadClip(kSounds + "/button.ogg");
  const ClipId longClip = audio.LoadClip(kSounds + "/explosion.ogg");
  ASSERT_GE(shortClip, 0);
  ASSERT_GE(longClip, 0);
  const double shortLen = audio.ClipSeconds(shortClip), longLen = audio.ClipSeconds(longClip);
  ASSERT_LT(shortLen, longLen);
  const ChannelId ch = audio.OpenChannel();

  audio.PlayOneShot(ch, longClip, 1);
  audio.PlayOneShot(ch, shortClip, 0.5f);
  EXPECT_EQ(audio.VoiceCount(ch), 2);
  // Both one-shots started at 0, so this is the exact end of the short one.
  now = shortLen;
  EXPECT_EQ(audio.VoiceCount(ch), 1);  // the short one ended, the long one sounds on

  // A main clip replaces the main clip, not the one-shots.
  audio.Play(ch, shortClip, false);
  // The long one-shot and one main clip make two voices; had the second main clip been added to
  // the first, there would be three.
  audio.Play(ch, shortClip, false);
  EXPECT_EQ(audio.VoiceCount(ch), 2);
  // Stop ends the one-shots of the channel together with its main clip.
  audio.Stop(ch);
  EXPECT_FALSE(audio.IsPlaying(ch));

  audio.Play(ch, shortClip, true);
  // A clip played once would be long over after a hundred lengths.
  now += 100 * shortLen;
  EXPECT_TRUE(audio.IsPlaying(ch)) << "a looping clip sounds until stopped";
  audio.Stop(ch);

  // Paused time does not count: the clip ends its length after it started,
  // plus the pause.
  now = 50;
  audio.PlayOneShot(ch, longClip, 1);
  // Half the clip is played when the pause begins at 50 + L/2. Five seconds of pause move the end
  // from 50 + L to 55 + L, which the last two checks bracket.
  now = 50 + longLen * 0.5;
  audio.Pause(ch);
  // A paused channel reports that it is not playing, although its voice is kept for Resume.
  EXPECT_FALSE(audio.IsPlaying(ch));
  now += 5;
  audio.Resume(ch);
  EXPECT_TRUE(audio.IsPlaying(ch));
  now = 55 + longLen - 1e-6;
  EXPECT_TRUE(audio.IsPlaying(ch));
  now = 55 + longLen;
  EXPECT_FALSE(audio.IsPlaying(ch));
}

TEST_F(HeadlessAudioTest, VolumesAreClampedAndClosedChannelsAreInert) {
  const ChannelId a = audio.OpenChannel();
  struct Case {
    float set, read;
  };
  // Volumes are held to the range 0 to 1: -1 reads back as 0 and 3 as 1.
  for (const Case& c : {Case{0.25f, 0.25f}, Case{-1, 0}, Case{3, 1}}) {
    audio.SetVolume(a, c.set);
    EXPECT_FLOAT_EQ(audio.Volume(a), c.read);
  }
  const ClipId clip = audio.LoadClip(kSounds + "/explosion.ogg");
  audio.PlayOneShot(a, clip, 1);
  audio.CloseChannel(a);
  EXPECT_FALSE(audio.IsPlaying(a));
  audio.PlayOneShot(a, clip, 1);  // a closed or unknown channel takes nothing
  audio.Play(99, clip, true);
  EXPECT_FALSE(audio.IsPlaying(a));
  EXPECT_FALSE(audio.IsPlaying(99));
  const ChannelId b = audio.OpenChannel();
  // Ids are handed out again, so one kept after CloseChannel may later address somebody else's
  // channel.
  EXPECT_EQ(b, a) << "a closed channel is reused";
  EXPECT_FALSE(audio.IsPlaying(b));
  EXPECT_FLOAT_EQ(audio.Volume(b), 1);
}

TEST_F(HeadlessAudioTest, MissingAndDamagedFilesAreNamedAndStaySilent) {
  const std::string good = Read(kSounds + "/drop.ogg");
  ASSERT_GT(good.size(), 200u);
  Write("good.ogg", good);
  Write("junk.ogg", "this is not audio at all");
  Write("cut.ogg", good.substr(0, 60));  // the stream ends inside its first header
  Write("empty.ogg", "");
  // The good clip's entry claims one sample, far fewer than the file holds, yet it loads without
  // an error: only files that cannot be read are reported here.
  Write("sounds.index.json", R"({"clips": {
      "good": {"file": "good.ogg", "samples": 1, "rate": 44100},
      "junk": {"file": "junk.ogg", "samples": 1, "rate": 44100},
      "cut": {"file": "cut.ogg", "samples": 1, "rate": 44100},
      "empty": {"file": "empty.ogg", "samples": 1, "rate": 44100},
      "gone": {"file": "gone.ogg", "samples": 1, "rate": 44100}}})");
  // The library counts as loaded although four of its five clips fail; each failure costs only its
  // own clip.
  ASSERT_TRUE(audio.LoadLibrary(dir_.string()));
  EXPECT_GE(audio.Find("good"), 0);
  ASSERT_EQ(errors.size(), 4u);
  for (const char* name : {"junk", "cut", "empty", "gone"}) {
    EXPECT_EQ(audio.Find(name), -1) << name;
    bool named = false;
    // The whole path is searched for, so an error that gave only the clip's name would not do.
    for (auto& e : errors) named = named || e.find((dir_ / (std::string(name) + ".ogg")).string()) != std::string::npos;
    EXPECT_TRUE(named) << "no error names " << name << ".ogg";
  }
  for (auto& e : errors) EXPECT_NE(e.find("silent"), std::string::npos) << e;

  // Playing a clip that failed is silence, never a fault.
  const ChannelId ch = audio.OpenChannel();
  // Find gave -1 for both clips, and the play calls must accept that id, looping or not.
  audio.Play(ch, audio.Find("junk"), true);
  audio.PlayOneShot(ch, audio.Find("gone"), 1);
  EXPECT_FALSE(audio.IsPlaying(ch));

  // An unknown name is reported once, however often it is asked for.
  errors.clear();
  EXPECT_EQ(audio.Find("nothing-like-it"), -1);
  EXPECT_EQ(audio.Find("nothing-like-it"), -1);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(HeadlessAudioTest, ABadIndexLoadsNothingAndSaysWhy) {
  struct Case {
    const char* index;
    const char* reason;
  };
  // Each index is broken in one way, paired with a fragment its error must contain. File names
  // that lead out of the folder or into a subfolder are refused alike.
  const Case cases[] = {
      {"{not json", "not a sound index"},
      {R"({"clips": []})", "not a sound index"},
      {R"({"clips": {"a": {"file": "../../etc/passwd.ogg", "samples": 1, "rate": 1}}})", "in the library folder"},
      {R"({"clips": {"a": {"file": "sub/a.ogg", "samples": 1, "rate": 1}}})", "in the library folder"},
      {R"({"clips": {"a b": {"file": "a.ogg", "samples": 1, "rate": 1}}})", "letters, digits"},
      {R"({"clips": {"a": {"file": "a.ogg"}}})", "needs \"file\""},
      {R"({"clips": {"a": {"file": "a.ogg", "samples": 10, "rate": 0}}})", "positive"},
  };
  for (const Case& c : cases) {
    Write("sounds.index.json", c.index);
    // A new device for each index keeps one case from seeing what another loaded. Its clock stands
    // still because nothing is played.
    HeadlessAudio fresh([] { return 0.0; });
    errors.clear();
    EXPECT_FALSE(fresh.LoadLibrary(dir_.string())) << c.index;
    ASSERT_EQ(errors.size(), 1u) << c.index;
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    // This comes after the errors are counted, because looking up an unknown name logs an error of
    // its own.
    EXPECT_EQ(fresh.Find("a"), -1);
  }
  HeadlessAudio none([] { return 0.0; });
  errors.clear();
  EXPECT_FALSE(none.LoadLibrary((dir_ / "no-such-folder").string()));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot be read"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace lw
