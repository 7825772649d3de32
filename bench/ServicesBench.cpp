// The services' share of a frame: one picture of the promotion panel decoded
// and uploaded, and a whole game frame while a video downloads (the download
// runs on its own thread; the frame should not notice).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/GameSession.h"
#include "platform/core/Log.h"
#include "platform/data/Template.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer2D.h"
#include "platform/render/RenderTexture.h"
#include "platform/services/Runtime.h"
#include "platform/store/KeyValueStore.h"
#include "platform/video/VideoDecoder.h"
#include "support/LoopbackServer.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// A panel-shaped clip (270 x 480, 25 pictures a second) made once with ffmpeg.
const std::string& PanelClip() {
  static const std::string path = [] {
    const fs::path p = fs::temp_directory_path() / "lumiwen-bench-panel.mp4";
    if (!fs::exists(p)) {
      const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=270x480:rate=25:duration=4 "
                              "-c:v libx264 -pix_fmt yuv420p -an '" + p.string() + "'";
      if (std::system(cmd.c_str()) != 0) return std::string();
    }
    return p.string();
  }();
  return path;
}

// One new picture of the panel: decode it, hand it to the panel's texture,
// upload and draw it at the panel's size on the headless 540 x 960 screen.
void BM_PanelVideoFrame(benchmark::State& state) {
  Log::SetEchoToStderr(false);
  if (PanelClip().empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  video::VideoDecoder decoder;
  std::string error;
  if (!decoder.Open(PanelClip(), 270, 480, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto canvas = Canvas::CreateHeadless(540, 960);
  auto texture = RenderTexture::Named("bench-panel");
  for (auto _ : state) {
    decoder.Advance(1.0 / 25);
    texture->Write(decoder.rgba(), decoder.width(), decoder.height());
    canvas->DrawPictureScreen({texture->id(), texture->version(), texture->pixels().data(), texture->width(),
                               texture->height()},
                              218, 560, 105, 186);
    canvas->Present();  // flushes the drawing
  }
}
BENCHMARK(BM_PanelVideoFrame)->Unit(benchmark::kMillisecond);

// A whole frame of level 1 (update and drawing), with arg 1 while a video
// download streams in the background as fast as the loopback allows.
void BM_GameFrameDuringDownload(benchmark::State& state) {
  const bool downloading = state.range(0) != 0;
  Log::SetEchoToStderr(false);
  Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
  const fs::path dir = fs::temp_directory_path() / ("lumiwen-bench-dl-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  KeyValueStore store;
  store.OpenInMemory();
  SetStore(&store);
  services::RuntimeOptions o;
  o.dataDir = dir.string();
  o.deliverAnalytics = false;
  auto runtime = std::make_unique<services::ServiceRuntime>(o, store);
  services::ServiceRuntime::Install(runtime.get());
  test::LoopbackServer server;
  server.Route("/big.mp4", [](int fd, const std::string&, const std::atomic<bool>& stop) {
    const long long size = 15LL << 20;
    test::LoopbackServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                       "\r\nConnection: close\r\n\r\n");
    const std::string chunk(64 * 1024, 'v');
    for (long long sent = 0; sent < size && !stop; sent += static_cast<long long>(chunk.size()))
      test::LoopbackServer::Send(fd, chunk);
  });
  {
    GameSession session(1);
    session.Start(1);
    session.engine.RunFrames(2);
    auto canvas = Canvas::CreateHeadless(540, 960);
    Renderer2D renderer(*canvas);
    renderer.AddScreenPass(&session.uiPass);
    std::shared_ptr<services::DownloadJob> job;
    int downloads = 0;
    for (auto _ : state) {
      if (downloading && (!job || job->done)) {
        job = runtime->StartDownload(server.Url("/big.mp4"), (dir / "cache1.mp4").string());
        ++downloads;
      }
      session.engine.Frame();
      renderer.Draw();
    }
    state.counters["downloads"] = downloads;
  }
  runtime.reset();
  SetStore(nullptr);
  fs::remove_all(dir);
}
BENCHMARK(BM_GameFrameDuringDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace lw
