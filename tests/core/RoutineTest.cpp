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
