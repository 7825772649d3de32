// The sound manager's work in one frame: the drawing scratch asked for, an
// effect now and then, and a music cross-fade and a duck always running
// (both writing the music volume), on the silent device and on SDL2_mixer
// (SDL's dummy driver: real mixing, no sound card needed).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>

#include "audio/SoundManager.h"
#include "foundations/SectionSettings.h"
#include "platform/core/Engine.h"
#include "platform/store/KeyValueStore.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"
#include "platform/audio/HeadlessAudio.h"
#include "platform/audio/MixerAudio.h"

using namespace lw;

namespace {

// The game scene's sound services, as the scene sets them up.
std::shared_ptr<const Template> Services() {
  std::ifstream in(std::string(LUMIWEN_SOURCE_ASSETS) + "/Scenes/Game.json");
  const Json scene = Json::parse(in);
  for (const auto& child : scene["children"]) {
    if (child["name"] == "Services") {
      Json services = child;
      Json components = Json::array();
      for (const auto& c : services["components"]) {
        if (c["type"] == "SoundManager") components.push_back(c);
      }
      services["components"] = components;
      // References in the scene are written from its root.
      for (const char* f : {"audioSource", "backgroundSound", "nextPageLevelAudioSource"}) {
        std::string path = services["components"][0][f];
        services["components"][0][f] = path.substr(path.find('/') + 1);
      }
      std::vector<std::string> errors;
      auto tpl = Template::Parse(services, "bench services", errors);
      for (auto& e : errors) Log::Error(e);
      return tpl;
    }
  }
  return nullptr;
}

// `realTimeVoices`: on a real mixer clips last real time, while the benchmark
// runs thousands of frames a second; the effects are then cut before each new
// one so that as many voices sound as at 60 frames a second.
void RunFrames(benchmark::State& state, AudioDevice& device, bool realTimeVoices) {
  KeyValueStore store;
  store.OpenInMemory();
  SetStore(&store);
  AudioDevice* before = AudioDevice::Install(&device);
  {
    Engine engine;
    engine.AddSystem(&device);
    auto tpl = Services();
    if (!tpl || !Assets::Instantiate(tpl, nullptr)) {
      state.SkipWithError("the sound services cannot be built");
    } else {
      engine.Frame();
      SoundManager& sm = *SoundManager::instance;
      sm.PlayBackgroundSound(sm.listMusicMainMenu);
      uint64_t n = 0;
      for (auto _ : state) {
        if (n % 120 == 0) sm.PlayBackgroundSound(sm.listMusicGamePlay);  // always a cross-fade running
        if (n % 240 == 0) sm.ControlBGM();                               // and a duck most of the time
        if (n % 10 == 0) {
          if (realTimeVoices) sm.audioSource->Stop();
          sm.PlayAudioClip(sm.wookBroken);
        }
        sm.PlaySoundDraw();
        engine.Frame();
        ++n;
      }
    }
    while (!engine.roots().empty()) engine.DestroyImmediate(engine.roots().back().get());
    engine.RemoveSystem(&device);
  }
  AudioDevice::Install(before);
  SetStore(nullptr);
}

void BM_SoundFrameHeadless(benchmark::State& state) {
  HeadlessAudio device;
  RunFrames(state, device, false);
}
BENCHMARK(BM_SoundFrameHeadless)->Unit(benchmark::kMicrosecond);

void BM_SoundFrameMixer(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto device = MixerAudio::Open();
  if (device->silent()) {
    state.SkipWithError("no SDL dummy audio driver");
    return;
  }
  RunFrames(state, *device, true);
}
BENCHMARK(BM_SoundFrameMixer)->Unit(benchmark::kMicrosecond);

}  // namespace
