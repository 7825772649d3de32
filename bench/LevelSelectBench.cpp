// The level select on the game scene: opening it (the rows of all 80 levels
// built, filled and laid out for the view) and scrolling it by one screen.
// Both happen inside a frame, so each should stay well under 1 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/GameSession.h"
#include "foundations/SectionSettings.h"
#include "platform/core/Log.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer2D.h"
#include "platform/data/Template.h"
#include "platform/store/KeyValueStore.h"
#include "ui/ListLevel.h"
#include "ui/UIController.h"

using namespace lw;

namespace {

struct Game {
  Game() {
    Log::SetEchoToStderr(false);
    Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
    store.OpenInMemory();
    SetStore(&store);
    SectionSettings::SetFirstOpen(false);
    SectionSettings::SetBiggestPlayLevel(40);
    session = std::make_unique<GameSession>(1);
    session->Start(0);
    session->engine.Frame();
    list = UIController::instance->listLevel.get();
  }
  ~Game() {
    session.reset();
    SetStore(nullptr);
  }
  KeyValueStore store;
  std::unique_ptr<GameSession> session;
  ListLevel* list = nullptr;
};

// The first opening of a session: the row views are made from their template.
void BM_LevelSelectFirstOpen(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto game = std::make_unique<Game>();
    state.ResumeTiming();
    game->list->OnOpen(false, true);
    benchmark::DoNotOptimize(game->list->scroller->activeCells().size());
    state.PauseTiming();
    game.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LevelSelectFirstOpen)->Unit(benchmark::kMicrosecond);

// Every later opening: the views come back from the pool.
void BM_LevelSelectOpen(benchmark::State& state) {
  Game game;
  bool first = true;
  for (auto _ : state) {
    game.list->OnOpen(!first, first);
    first = !first;
    benchmark::DoNotOptimize(game.list->scroller->activeCells().size());
  }
}
BENCHMARK(BM_LevelSelectOpen)->Unit(benchmark::kMicrosecond);

// One screen down or up: the rows that leave are recycled, those that come in are filled.
void BM_LevelSelectScrollOneScreen(benchmark::State& state) {
  Game game;
  game.list->OnOpen(true, false);
  ScrollList& list = *game.list->scroller;
  const float screen = list.viewSize.y;
  float target = screen;
  for (auto _ : state) {
    list.SetScrollPosition(target);
    target = target > screen * 0.5f ? 0 : screen;
    benchmark::DoNotOptimize(list.activeCells().size());
  }
}
BENCHMARK(BM_LevelSelectScrollOneScreen)->Unit(benchmark::kMicrosecond);

// Drawing the open level select on the headless 540 x 960 canvas while it scrolls.
void BM_LevelSelectDrawWhileScrolling(benchmark::State& state) {
  Game game;
  game.list->OnOpen(false, true);
  auto canvas = Canvas::CreateHeadless(540, 960);
  Renderer2D renderer(*canvas);
  renderer.AddScreenPass(&game.session->uiPass);
  ScrollList& list = *game.list->scroller;
  float position = 0;
  for (auto _ : state) {
    position = position > list.ScrollSize() ? 0 : position + 40;
    list.SetScrollPosition(position);
    renderer.Draw();
  }
}
BENCHMARK(BM_LevelSelectDrawWhileScrolling)->Unit(benchmark::kMicrosecond);

}  // namespace
