#include "app/WindowedGame.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/GameSession.h"
#include "gameplay/GameController.h"
#include "platform/render/Canvas.h"
#include "platform/core/EventLog.h"
#include "platform/input/Input.h"
#include "platform/core/Log.h"
#include "platform/input/PointerScript.h"
#include "platform/render/Renderer2D.h"
#include "platform/core/Screen.h"
#include "platform/services/LinkOpener.h"
#include "services/ShowAds.h"
#include "platform/audio/MixerAudio.h"

namespace lw {
namespace {

// Game frames run in one loop turn at most, to catch up after a stall; time
// owed beyond that is dropped, so the game slows down instead of spiralling.
constexpr int kMaxFramesPerTurn = 4;
constexpr double kTurnSeconds = 1.0 / 60.0;

struct CloseEventLog {
  ~CloseEventLog() { EventLog::Close(); }
};

// The work of each loop turn during play (game frames, drawing, presenting;
// not the wait for the next turn), as a log line and an event at the end.
void ReportTurns(std::vector<double> turns) {
  if (turns.empty()) return;
  std::sort(turns.begin(), turns.end());
  auto at = [&turns](double q) {
    const size_t i = std::min(turns.size() - 1, static_cast<size_t>(q * static_cast<double>(turns.size())));
    return turns[i] * 1000.0;
  };
  char line[160];
  std::snprintf(line, sizeof line, "window: %zu turns in play, frame work p50 %.2f ms, p99 %.2f ms, max %.2f ms",
                turns.size(), at(0.5), at(0.99), turns.back() * 1000.0);
  Log::Info(line);
  EventLog::Emit("frame-times", {{"turns", turns.size()}, {"p50_ms", at(0.5)}, {"p99_ms", at(0.99)},
                                 {"max_ms", turns.back() * 1000.0}});
}

int PlayInWindow(const AppOptions& o) {
  if (!o.stroke.empty()) {
    Log::Error("--stroke is for --headless runs; in a window, draw with the mouse or use --script");
    return 2;
  }
  auto canvas = Canvas::CreateWindow(o.screenWidth, o.screenHeight, "Lumiwen");
  if (!canvas) {
    Log::Error("lumiwen: cannot open a window (is there a display?); --headless runs without one");
    return 1;
  }

  GameSession session(o.seed);
  session.UseAudio(MixerAudio::Open());
  session.SetScreen(canvas->width(), canvas->height());
  if (!o.eventsFile.empty() && !EventLog::Open(o.eventsFile)) return 1;
  CloseEventLog closeEvents;
  if (!o.scriptFile.empty() && !session.LoadScript(o.scriptFile)) return 1;
  if (!session.Start(o.level)) return 1;
  Renderer2D renderer(*canvas);
  renderer.AddScreenPass(&session.uiPass);
  renderer.AddScreenPass(&session.adOverlay);
  services::LinkOpener::UseSystemBrowser(true);

  const double dt = session.engine.deltaTime();
  const long frameLimit =
      o.frames >= 0 ? o.frames : (o.seconds >= 0 ? static_cast<long>(std::ceil(o.seconds / dt - 1e-9)) : -1);
  const long shotFrame = o.screenshot.empty() ? -1 : std::max(1L, static_cast<long>(std::llround(o.screenshotAt / dt)));
  bool shotTaken = false;
  int rc = 0;

  using Clock = std::chrono::steady_clock;
  std::vector<double> playTurns;
  auto last = Clock::now();
  double owed = dt;  // the first turn runs the first frame at once
  bool running = true;
  bool paused = false;  // the window is in the background
  while (running) {
    const auto turnStart = Clock::now();
    for (const CanvasEvent& e : canvas->PollEvents()) {
      if (e.kind == CanvasEvent::Quit) {
        running = false;
      } else if (e.kind == CanvasEvent::Resized) {
        Screen::Set(e.width, e.height);
      } else if (e.kind == CanvasEvent::Wheel) {
        Input::pointer().QueueWheel(e.wheel);
      } else if (e.kind == CanvasEvent::Paused || e.kind == CanvasEvent::Resumed) {
        const bool nowPaused = e.kind == CanvasEvent::Paused;
        if (nowPaused != paused) {
          paused = nowPaused;
          if (ShowAds* ads = ShowAds::Instance()) ads->OnApplicationPause(paused);
        }
      } else {
        const auto kind = e.kind == CanvasEvent::PointerDown ? WindowPointerEvent::Down
                          : e.kind == CanvasEvent::PointerUp ? WindowPointerEvent::Up
                                                              : WindowPointerEvent::Move;
        Input::pointer().Queue({kind, e.x, e.y, e.touches}, canvas->height());
      }
    }
    if (!running) break;

    // Game time advances in whole fixed frames, as much as real time allows.
    owed += std::chrono::duration<double>(turnStart - last).count();
    last = turnStart;
    int ran = 0;
    while (owed >= dt && ran < kMaxFramesPerTurn &&
           (frameLimit < 0 || static_cast<long>(session.engine.frameCount()) < frameLimit)) {
      session.engine.Frame();
      owed -= dt;
      ++ran;
      if (!shotTaken && static_cast<long>(session.engine.frameCount()) == shotFrame) break;  // show exactly that frame
    }
    if (ran == kMaxFramesPerTurn) owed = std::min(owed, dt);

    renderer.Draw();
    const long frame = static_cast<long>(session.engine.frameCount());
    const bool finished = frameLimit >= 0 && frame >= frameLimit;
    // Read back before Present; a screenshot asked for past the end is of the last frame.
    if (shotFrame > 0 && !shotTaken && (frame >= shotFrame || finished)) {
      shotTaken = true;
      if (!canvas->SavePng(o.screenshot)) rc = 1;
    }
    canvas->Present();
    if (finished) running = false;

    const double spent = std::chrono::duration<double>(Clock::now() - turnStart).count();
    const GameController* gc = GameController::instance;
    if (gc && gc->currentState() == GameController::State::Play) playTurns.push_back(spent);
    if (running && spent < kTurnSeconds) SDL_Delay(static_cast<Uint32>((kTurnSeconds - spent) * 1000.0));
  }
  ReportTurns(playTurns);
  return rc;
}

}  // namespace

int RunWindowed(const AppOptions& o) {
  const int rc = PlayInWindow(o);
  // Everything SDL started (the display connection, the system bus) is let
  // go once the window and its renderer are gone.
  SDL_Quit();
  return rc;
}

}  // namespace lw
