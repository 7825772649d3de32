// Inside a frame nothing is destroyed or loaded "now": the update loop keeps
// its footing while the frame changes the scene under it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "support/ErrorLines.h"

using namespace lw;

namespace {

class Hook : public Component {
 public:
  int updates = 0;
  std::function<void(Hook&)> onUpdate;  // runs once
  void OnUpdate() override {
    ++updates;
    if (onUpdate) std::exchange(onUpdate, nullptr)(*this);
  }
};

class FrameLockTest : public ::testing::Test {
 protected:
  Hook* MakeHook(const std::string& name) { return engine.CreateObject(name)->AddComponent<Hook>(); }

  lw::testing::ErrorLines captured;  // before the engine: outlives it
  Engine engine;
  std::vector<std::string>& errors = captured.lines;
};

// A "now" call from an update is refused with a line that names the deferred
// call, and done at the end of the frame instead; every other component still
// gets exactly one update in that frame.
TEST_F(FrameLockTest, DestroyNowInsideAnUpdateIsDeferredWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(Engine&, Hook& self, Hook& victim)> act;
    bool selfGoes;
    const char* message;
  };
  const Case cases[] = {
      {"another object", [](Engine& e, Hook&, Hook& v) { e.DestroyImmediate(v.gameObject()); }, false,
       "DestroyImmediate called inside a frame; call Engine::Destroy (deferred) instead"},
      {"its own object", [](Engine& e, Hook& self, Hook&) { e.DestroyImmediate(self.gameObject()); }, true,
       "DestroyImmediate called inside a frame; call Engine::Destroy (deferred) instead"},
      {"another component", [](Engine& e, Hook&, Hook& v) { e.DestroyImmediate(&v); }, false,
       "DestroyImmediate called inside a frame; call Engine::Destroy (deferred) instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    Hook* killer = MakeHook("killer");
    Hook* victim = MakeHook("victim");
    Hook* after = MakeHook("after");
    Ref<Hook> killerRef(killer), victimRef(victim), afterRef(after);
    engine.Frame();
    killer->onUpdate = [&engine = engine, &c, victim](Hook& self) {
      c.act(engine, self, *victim);
    };
    engine.Frame();
    ASSERT_TRUE(afterRef);
    EXPECT_EQ(after->updates, 2);
    EXPECT_EQ(static_cast<bool>(victimRef), c.selfGoes);
    EXPECT_EQ(static_cast<bool>(killerRef), !c.selfGoes);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.message);
    engine.Frame();
    EXPECT_EQ(after->updates, 3);
    for (GameObject* g : {engine.Find("killer"), engine.Find("victim"), engine.Find("after")}) {
      if (g) engine.DestroyImmediate(g);
    }
  }
}

// Components added or removed from an update: the ones added wait for their
// first frame; the loop neither skips nor repeats anyone.
TEST_F(FrameLockTest, UpdateLoopSurvivesComponentsAddedAndRemovedDuringIt) {
  std::vector<Hook*> hooks;
  for (char n = '0'; n < '6'; ++n) hooks.push_back(MakeHook(std::string("h") + n));
  std::vector<Hook*> added;
  engine.Frame();
  hooks[1]->onUpdate = [&](Hook&) {
    for (int i = 0; i < 8; ++i) added.push_back(engine.CreateObject("n")->AddComponent<Hook>());
    engine.Destroy(hooks[2]->gameObject());
    engine.Destroy(hooks[3]);  // the component alone
  };
  engine.Frame();
  EXPECT_EQ(hooks[0]->updates, 2);
  EXPECT_EQ(hooks[1]->updates, 2);
  EXPECT_EQ(hooks[4]->updates, 2);
  EXPECT_EQ(hooks[5]->updates, 2);
  EXPECT_EQ(engine.Find("h2"), nullptr);
  for (Hook* h : added) EXPECT_EQ(h->updates, 0);
  engine.Frame();
  for (Hook* h : added) EXPECT_EQ(h->updates, 1);
  EXPECT_TRUE(errors.empty());
}

class Peeker : public EngineSystem {
 public:
  std::vector<bool> seen;
  void BeginFrame() override { seen.push_back(Engine::Get().InFrame()); }
  void EndFrame() override { seen.push_back(Engine::Get().InFrame()); }
};

Routine Notes(std::vector<bool>& seen) {
  for (;;) {
    seen.push_back(Engine::Get().InFrame());
    co_await NextFrame();
  }
}

// InFrame() holds from the first system step to the drawing, updates and
// routines included; a frame asked for from inside one is refused.
TEST_F(FrameLockTest, InFrameCoversTheWholeFrameAndFrameIsNotReentrant) {
  Peeker peeker;
  engine.AddSystem(&peeker);
  std::vector<bool> seen;
  Hook* hook = MakeHook("h");
  hook->StartRoutine(Notes(seen));  // its first run is outside the frame
  EXPECT_FALSE(engine.InFrame());
  hook->onUpdate = [&](Hook&) {
    seen.push_back(engine.InFrame());
    engine.Frame();
  };
  engine.RunFrames(2);
  EXPECT_FALSE(engine.InFrame());
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(peeker.seen, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(engine.frameCount(), 2u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Engine::Frame called inside a frame; return to the loop and let it run the next frame");
  engine.RemoveSystem(&peeker);
}

}  // namespace

namespace {

class StepRecorder : public EngineSystem {
 public:
  StepRecorder(std::string name, unsigned steps, std::vector<std::string>& log)
      : name_(std::move(name)), steps_(steps), log_(log) {}
  void BeginFrame() override { log_.push_back(name_ + ".begin"); }
  void FixedStep(float) override { log_.push_back(name_ + ".step"); }
  void EndFrame() override { log_.push_back(name_ + ".end"); }
  unsigned steps() const override { return steps_; }

 private:
  std::string name_;
  unsigned steps_;
  std::vector<std::string>& log_;
};

}  // namespace

// Each step calls the systems that take part in it, in the order they were
// added; a system added twice is called once, and a removed one no more.
TEST_F(FrameLockTest, SystemsAreCalledInTheStepsTheyTakePartIn) {
  using Log = std::vector<std::string>;
  Log log;
  StepRecorder all("all", EngineSystem::kAllSteps, log);
  StepRecorder input("input", EngineSystem::kBeginFrame, log);
  StepRecorder late("late", EngineSystem::kFixedStep | EngineSystem::kEndFrame, log);
  StepRecorder none("none", 0, log);
  for (EngineSystem* s : {static_cast<EngineSystem*>(&all), static_cast<EngineSystem*>(&input),
                          static_cast<EngineSystem*>(&none), static_cast<EngineSystem*>(&late),
                          static_cast<EngineSystem*>(&input)}) {
    engine.AddSystem(s);
  }
  engine.Frame();
  EXPECT_EQ(log, (Log{"all.begin", "input.begin", "all.step", "late.step", "all.end", "late.end"}));
  EXPECT_EQ(engine.GetSystem<StepRecorder>(), &all);
  log.clear();
  engine.RemoveSystem(&all);
  engine.Frame();
  EXPECT_EQ(log, (Log{"input.begin", "late.step", "late.end"}));
  for (EngineSystem* s : {static_cast<EngineSystem*>(&input), static_cast<EngineSystem*>(&none),
                          static_cast<EngineSystem*>(&late)}) {
    engine.RemoveSystem(s);
  }
  log.clear();
  engine.Frame();
  EXPECT_TRUE(log.empty());
}
