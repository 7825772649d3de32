// What wakes a sleeping component: a signal on the main thread, a waker from
// any thread, and the queues whose pushes wake their drain.
#include "platform/core/ComponentWake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/MainThreadQueue.h"
#include "platform/core/Engine.h"

using namespace lw;

namespace {

std::vector<std::string>* gOrder = nullptr;

// Records its updates and runs `poke` in the next one; a sleeper sleeps
// after each update.
class Probe : public Component {
 public:
  std::string label;
  bool sleeper = false;
  std::function<void()> poke;
  void OnUpdate() override {
    if (gOrder) gOrder->push_back(label);
    if (poke) std::exchange(poke, nullptr)();
    if (sleeper) SleepUpdates();
  }
};

// Drains its queue, and sleeps while it is empty.
class Drain : public Component {
 public:
  MainThreadQueue queue;
  void OnCreate() override { queue.DrainedBy(this); }
  void OnUpdate() override { queue.DrainThenSleep(*this); }
};

class ComponentWakeTest : public ::testing::Test {
 protected:
  void SetUp() override { gOrder = &order; }
  void TearDown() override { gOrder = nullptr; }
  Probe* Make(const std::string& label, bool sleeper) {
    auto* c = engine.CreateObject(label)->AddComponent<Probe>();
    c->label = label;
    c->sleeper = sleeper;
    return c;
  }
  Drain* MakeDrain() { return engine.CreateObject("drain")->AddComponent<Drain>(); }
  // The labels updated in one frame.
  std::vector<std::string> Frame() {
    engine.Frame();
    return std::exchange(order, {});
  }
  using Order = std::vector<std::string>;
  Engine engine;
  Order order;
};

// A signal raised by an update wakes a subscriber later in the update order
// in that same frame, one earlier from the next, as WakeUpdates does; raised
// between frames, both are updated in the next one.
TEST_F(ComponentWakeTest, SignalWakesSubscribersAtTheirOwnTurn) {
  auto* early = Make("early", true);
  auto* poker = Make("poker", false);
  auto* late = Make("late", true);
  WakeSignal signal;
  signal.Subscribe(early);
  signal.Subscribe(late);
  signal.Subscribe(late);  // once
  EXPECT_EQ(Frame(), (Order{"early", "poker", "late"}));  // first frame: all awake
  EXPECT_EQ(Frame(), (Order{"poker"}));
  poker->poke = [&] { signal.Raise(); };
  EXPECT_EQ(Frame(), (Order{"poker", "late"}));
  EXPECT_EQ(Frame(), (Order{"early", "poker"}));
  signal.Raise();
  EXPECT_EQ(Frame(), (Order{"early", "poker", "late"}));
  signal.Unsubscribe(early);
  signal.Raise();
  EXPECT_EQ(Frame(), (Order{"poker", "late"}));
  // A subscriber that is gone is dropped, not woken.
  engine.DestroyImmediate(late->gameObject());
  signal.Raise();
  EXPECT_TRUE(signal.empty());
}

// From its own thread a waker is WakeUpdates. From another it only raises
// a flag: the component is still asleep until the engine's next update loop,
// where it is updated in its place; a wake outliving the component, or the
// engine, does nothing.
TEST_F(ComponentWakeTest, WakerFromAnotherThreadWakesAtTheNextUpdateLoop) {
  auto* a = Make("a", true);
  auto* b = Make("b", false);
  Frame();
  auto waker = UpdateWaker::For(a);
  b->poke = [&] { waker->Wake(); };  // main thread, after a's turn
  EXPECT_EQ(Frame(), (Order{"b"}));
  EXPECT_FALSE(a->updatesAsleep());
  EXPECT_EQ(Frame(), (Order{"a", "b"}));

  std::thread([&] { waker->Wake(); }).join();
  EXPECT_TRUE(a->updatesAsleep()) << "another thread never touches the update list";
  EXPECT_EQ(Frame(), (Order{"a", "b"}));
  EXPECT_EQ(Frame(), (Order{"b"}));
  // Raised twice before a frame: one wake.
  std::thread([&] {
    waker->Wake();
    waker->Wake();
  }).join();
  EXPECT_EQ(Frame(), (Order{"a", "b"}));

  engine.DestroyImmediate(a->gameObject());
  std::thread([&] { waker->Wake(); }).join();
  EXPECT_EQ(Frame(), (Order{"b"}));
}

TEST(ComponentWake, WakerOutlivesItsEngine) {
  std::shared_ptr<UpdateWaker> waker;
  {
    Engine engine;
    waker = UpdateWaker::For(engine.CreateObject("x")->AddComponent<Probe>());
  }
  std::thread([&] { waker->Wake(); }).join();
  waker->Wake();  // nothing to wake, nothing touched
}

// A queue drained by a component that sleeps while it is empty: a push from
// the main thread runs in that frame's drain when it comes before the drain's
// turn, a push from another thread in the next frame; under a stream of
// pushes from a thread while frames run, every action runs once, on the main
// thread, and none is left behind asleep.
TEST_F(ComponentWakeTest, QueuePushWakesItsDrain) {
  auto* poker = Make("poker", false);
  auto* drain = MakeDrain();
  int ran = 0;
  Frame();
  EXPECT_TRUE(drain->updatesAsleep());
  poker->poke = [&] { drain->queue.Enqueue([&] { ++ran; }); };
  Frame();
  EXPECT_EQ(ran, 1) << "pushed before the drain's turn: drained in the same frame";
  EXPECT_TRUE(drain->updatesAsleep());

  std::thread([&] { drain->queue.Enqueue([&] { ++ran; }); }).join();
  EXPECT_EQ(ran, 1);
  Frame();
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(drain->updatesAsleep());
}

TEST_F(ComponentWakeTest, NoPushFromAnotherThreadIsLostWhileTheDrainSleeps) {
  auto* drain = MakeDrain();
  Frame();
  constexpr int kPushes = 20000;
  std::atomic<int> ran{0};
  std::atomic<bool> offMain{false};
  const auto mainId = std::this_thread::get_id();
  std::thread producer([&] {
    for (int i = 0; i < kPushes; ++i) {
      drain->queue.Enqueue([&] {
        if (std::this_thread::get_id() != mainId) offMain = true;
        ++ran;
      });
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  // Bounded, so that a lost wake fails instead of hanging.
  for (int f = 0; f < 2000000 && ran.load() < kPushes / 2; ++f) engine.Frame();
  producer.join();
  // Everything pushed is announced by now: two frames drain the rest.
  engine.Frame();
  engine.Frame();
  EXPECT_EQ(ran.load(), kPushes);
  EXPECT_FALSE(offMain.load());
  EXPECT_TRUE(drain->updatesAsleep());
}

}  // namespace
