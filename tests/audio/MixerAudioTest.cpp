/*
 * Drives the audio device that plays through SDL_mixer, once with no usable driver and once on
 * SDL's dummy driver. The driver is chosen by an environment variable that has to be set before
 * the device is opened. The first test shows that play calls are still accounted for in silence.
 * The second compares the device's own answers with the state of the mixer's voices, including the
 * moment a volume change reaches them.
 */
#include "platform/audio/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/audio/OggFile.h"

namespace lw {
namespace {

const std::string kSounds = std::string(LUMIWEN_SOURCE_ASSETS) + "/Sounds";

class MixerAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEchoToStderr(false);
    // Every level other than Error lands in infos, so a count of infos covers warnings as well.
    token_ = Log::AddListener([this](LogLevel level, std::string_view text) {
      (level == LogLevel::Error ? errors : infos).emplace_back(text);
    });
  }
  void TearDown() override {
    // The variable belongs to the whole process and would otherwise decide the driver for tests
    // that run later.
    unsetenv("SDL_AUDIODRIVER");
    Log::RemoveListener(token_);
    Log::SetEchoToStderr(true);
  }
  std::vector<std::string> errors, infos;

 private:
  int token_ = 0;
};

TEST_F(MixerAudioTest, WithoutAnAudioDeviceItPlaysSilentlyAndSaysSoOnce) {
  // SDL reads the variable when audio is initialized, so it must be set before Open. The last
  // argument overwrites a value that is already there.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto device = MixerAudio::Open();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->silent());
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_NE(infos[0].find("no audio device"), std::string::npos) << infos[0];
  EXPECT_NE(infos[0].find("playing silently"), std::string::npos) << infos[0];
  EXPECT_TRUE(errors.empty()) << "no sound card is not an error";
  // It keeps the account all the same.
  const ClipId clip = device->LoadClip(kSounds + "/explosion.ogg");
  const ChannelId ch = device->OpenChannel();
  device->PlayOneShot(ch, clip, 1);
  EXPECT_TRUE(device->IsPlaying(ch));
}

// SDL's dummy driver mixes for real and sends the result nowhere.
TEST_F(MixerAudioTest, OnADevicePlaysStopsAndHandsVolumesToTheMixerAtTheEndOfTheFrame) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto device = MixerAudio::Open();
  ASSERT_NE(device, nullptr);
  // An SDL built without the dummy driver falls back to silence, and then there are no mixer
  // voices to look at.
  if (device->silent()) GTEST_SKIP() << "SDL has no dummy audio driver here: " << (infos.empty() ? "" : infos[0]);

  const ClipId clip = device->LoadClip(kSounds + "/music-menu.ogg");
  ASSERT_GE(clip, 0);
  OggInfo info;
  std::string error;
  ASSERT_TRUE(ReadOggInfo(kSounds + "/music-menu.ogg", info, error)) << error;
  // The decoded length may differ from the header's by up to 10 ms.
  EXPECT_NEAR(device->ClipSeconds(clip), info.seconds, 0.01) << "the decoded clip is as long as the file says";
  EXPECT_EQ(device->LoadClip(kSounds + "/no-such.ogg"), -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no-such.ogg"), std::string::npos);

  const ChannelId music = device->OpenChannel();
  const ChannelId fx = device->OpenChannel();
  device->Play(music, clip, true);
  device->PlayOneShot(fx, clip, 0.5f);
  device->PlayOneShot(fx, clip, 1.0f);
  EXPECT_TRUE(device->IsPlaying(music));
  EXPECT_TRUE(device->IsPlaying(fx));

  // Which mixer voices play for which channel: two for the effects, one for music.
  auto volumes = [] {
    std::vector<int> v;
    // Passing -1 asks for the number of mixer channels without changing it, and the same value in
    // Mix_Volume reads a volume without setting it.
    for (int i = 0; i < Mix_AllocateChannels(-1); ++i) {
      if (Mix_Playing(i)) v.push_back(Mix_Volume(i, -1));
    }
    // Sorting makes the result independent of which mixer channel each voice was given.
    std::sort(v.begin(), v.end());
    return v;
  };
  // SDL_mixer's full volume is 128, so the one-shot at 0.5 has 64 and the other two voices 128.
  EXPECT_EQ(volumes(), (std::vector<int>{64, 128, 128}));
  device->SetVolume(fx, 0.5f);
  device->SetVolume(fx, 0.25f);  // the last value of the frame is the one the mixer gets
  EXPECT_FLOAT_EQ(device->Volume(fx), 0.25f);
  EXPECT_EQ(volumes(), (std::vector<int>{64, 128, 128})) << "nothing reaches the mixer before the frame ends";
  device->EndFrame();
  // The channel's volume multiplies each voice's own: 0.25 x 64 = 16 and 0.25 x 128 = 32. The
  // music on the other channel keeps 128.
  EXPECT_EQ(volumes(), (std::vector<int>{16, 32, 128}));

  device->Pause(music);
  EXPECT_FALSE(device->IsPlaying(music));
  device->Resume(music);
  EXPECT_TRUE(device->IsPlaying(music));
  device->Stop(fx);
  EXPECT_FALSE(device->IsPlaying(fx));
  EXPECT_TRUE(device->IsPlaying(music));
  device->CloseChannel(music);
  EXPECT_FALSE(device->IsPlaying(music));
  // The effects were stopped before and closing the channel ends the music, so no mixer voice may
  // be left over.
  EXPECT_TRUE(volumes().empty());
}

}  // namespace
}  // namespace lw
