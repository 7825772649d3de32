// Routines that end themselves from inside a wait, and failures that travel
// from a nested routine to the one that awaits it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "support/ErrorLines.h"

using namespace lw;

namespace {

class Runner : public Component {
 public:
  std::vector<std::string> trace;
  Routine StopsItselfFromItsCondition() {
    trace.push_back("wait");
    co_await WaitUntil([this] {
      gameObject()->SetActive(false);  // stops this very routine
      trace.push_back("checked");      // the condition still runs to its end
      return true;
    });
    trace.push_back("resumed");
  }
  Routine Fails(double after) {
    co_await WaitForSeconds(after);
    trace.push_back("child fails");
    throw std::runtime_error("the crate is gone");
  }
  Routine Parent(double after) {
    co_await Fails(after);
    trace.push_back("parent goes on");
  }
  Routine Grandparent() {
    co_await Parent(0.1);
    trace.push_back("grandparent goes on");
  }
};

class RoutineTest : public ::testing::Test {
 protected:
  lw::testing::ErrorLines captured;  // before the engine: outlives it
  Engine engine;
  std::vector<std::string>& errors = captured.lines;
};

TEST_F(RoutineTest, ConditionThatDeactivatesItsOwnerEndsTheRoutineSafely) {
  GameObject* g = engine.CreateObject("r");
  auto* r = g->AddComponent<Runner>();
  r->StartRoutine(r->StopsItselfFromItsCondition());
  engine.RunFrames(3);
  EXPECT_EQ(engine.routines().Count(), 0u);
  g->SetActive(true);
  engine.RunFrames(3);
  EXPECT_EQ(r->trace, (std::vector<std::string>{"wait", "checked"}));
}

// A failing child ends every routine that awaits it, and the failure is logged once.
TEST_F(RoutineTest, FailingChildEndsItsParentsWithOneLogLine) {
  struct Case {
    const char* name;
    bool nested;
    double after;  // seconds before the child fails
  };
  for (const Case c : {Case{"parent, fails later", false, 0.2}, Case{"parent, fails on the next frame", false, 0},
                       Case{"grandparent", true, 0.1}}) {
    SCOPED_TRACE(c.name);
    errors.clear();
    GameObject* g = engine.CreateObject("r");
    auto* r = g->AddComponent<Runner>();
    RoutineHandle h = r->StartRoutine(c.nested ? r->Grandparent() : r->Parent(c.after));
    engine.RunSeconds(1);
    EXPECT_FALSE(h.IsRunning());
    EXPECT_EQ(engine.routines().Count(), 0u);
    EXPECT_EQ(r->trace, (std::vector<std::string>{"child fails"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "routine on r failed: the crate is gone");
    engine.DestroyImmediate(g);
  }
}

}  // namespace

namespace {

std::vector<std::string>* gResumed = nullptr;

class Sequencer : public Component {
 public:
  Routine After(std::string name, std::vector<double> waits) {
    for (double w : waits) {
      co_await WaitForSeconds(w);
      gResumed->push_back(name);
    }
  }
  Routine Until(std::string name, double t) {
    co_await WaitUntil([t] { return Engine::Get().time() >= t - 1e-9; });
    gResumed->push_back(name);
  }
  Routine EveryFrame(std::string name, int frames) {
    for (int i = 0; i < frames; ++i) {
      co_await NextFrame();
      gResumed->push_back(name);
    }
  }
  Routine StopsAt(std::string name, double after, RoutineHandle& victim) {
    co_await WaitForSeconds(after);
    gResumed->push_back(name);
    victim.Stop();
  }
};

}  // namespace

// Routines due in the same frame resume in the order they were started,
// whatever their waits and whenever those were issued: seconds waits that
// end together (issued at different times), conditions and frame waits
// interleaved. One stopped by an earlier one in the same pass does not run.
TEST_F(RoutineTest, RoutinesDueTogetherResumeInTheOrderStarted) {
  std::vector<std::string> resumed;
  gResumed = &resumed;
  auto* s = engine.CreateObject("seq")->AddComponent<Sequencer>();
  RoutineHandle victim;
  s->StartRoutine(s->After("a", {0.5}));
  s->StartRoutine(s->After("b", {0.25, 0.25}));  // its second wait is issued later
  s->StartRoutine(s->Until("c", 0.5));
  s->StartRoutine(s->After("d", {0.5}));
  s->StartRoutine(s->StopsAt("e", 0.5, victim));
  victim = s->StartRoutine(s->After("f", {0.5}));
  s->StartRoutine(s->After("g", {0.1, 0.4}));
  s->StartRoutine(s->EveryFrame("h", 40));
  engine.RunFrames(29);  // to 0.483 s
  resumed.clear();
  engine.Frame();  // 0.5 s
  EXPECT_EQ(resumed, (std::vector<std::string>{"a", "b", "c", "d", "e", "g", "h"}));
  EXPECT_FALSE(victim.IsRunning());
  resumed.clear();
  engine.Frame();
  EXPECT_EQ(resumed, (std::vector<std::string>{"h"}));
  EXPECT_EQ(engine.routines().Count(), 1u);
  // Started from a routine while resuming: first resumed on a later pass,
  // still after the older ones due with it.
  s->StartRoutine([](Sequencer* self) -> Routine {
    co_await WaitForSeconds(0.1);
    gResumed->push_back("i");
    self->StartRoutine(self->EveryFrame("l", 1));
  }(s));
  s->StartRoutine(s->EveryFrame("p", 10));
  s->StartRoutine(s->After("j", {0.1}));
  resumed.clear();
  engine.RunFrames(6);
  EXPECT_EQ(resumed, (std::vector<std::string>{"h", "p", "h", "p", "h", "p", "h", "p", "h", "p", "h", "i", "p", "j"}));
  resumed.clear();
  engine.Frame();
  EXPECT_EQ(resumed, (std::vector<std::string>{"h", "p", "l"}));
  // Stopped while it waits far ahead: gone at once, the others go on.
  RoutineHandle far = s->StartRoutine(s->After("far", {100}));
  const size_t running = engine.routines().Count();
  far.Stop();
  EXPECT_EQ(engine.routines().Count(), running - 1);
  resumed.clear();
  engine.Frame();
  EXPECT_EQ(resumed, (std::vector<std::string>{"h", "p"}));
  gResumed = nullptr;
}
