// Frame order, lifecycle steps, handles and timed routines against the fixed clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TaskUtil.h"
#include "platform/core/Engine.h"

using namespace lw;

namespace {

// Small components write down what the engine does to them, and the tests compare that record with
// exact expected values while stepping frames by hand. Probe sends its lifecycle steps through
// Trace into the vector gTrace points at, which the fixture sets before a test and clears after
// it. Waiter's routines store the time or frame number at which they resume. A frame lasts 1/60 s
// here, so wake times are worked out as frame counts. The last two tests do without the fixture
// and check rounding and random ranges.
std::vector<std::string>* gTrace = nullptr;
void Trace(const std::string& s) {
  if (gTrace) gTrace->push_back(s);
}

class Probe : public Component {
 public:
  // Read when a step runs, not when the component is attached, so steps that run inside
  // AddComponent show "p" and later ones the name set afterwards.
  std::string label = "p";
  void OnCreate() override { Trace(label + ".create"); }
  void OnFirstFrame() override { Trace(label + ".first"); }
  void OnUpdate() override { Trace(label + ".update"); }
  void OnEnable() override { Trace(label + ".enable"); }
  void OnDisable() override { Trace(label + ".disable"); }
  void OnDestroy() override { Trace(label + ".destroy"); }
};

class Waiter : public Component {
 public:
  std::vector<double> wakes;
  Routine Seconds(double s) {
    co_await WaitForSeconds(s);
    wakes.push_back(Engine::Get().time());
  }
  Routine Frames() {
    co_await NextFrame();
    wakes.push_back(static_cast<double>(Engine::Get().frameCount()));
    co_await NextFrame();
    wakes.push_back(static_cast<double>(Engine::Get().frameCount()));
  }
  // The inner routine stores its wake time before -1 is added, so the order of the two entries
  // shows which one finished first.
  Routine Nested() {
    co_await Seconds(0.5);
    wakes.push_back(-1);
  }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { gTrace = &trace; }
  // The engine outlives trace, because members are destroyed in reverse order. With the pointer
  // null, a step that runs while the engine is torn down is dropped instead of written to a dead
  // vector.
  void TearDown() override { gTrace = nullptr; }
  Probe* MakeProbe(const std::string& label, GameObject* parent = nullptr) {
    GameObject* g = engine.CreateObject(label, parent);
    auto* p = g->AddComponent<Probe>();
    p->label = label;
    return p;
  }
  Engine engine;
  std::vector<std::string> trace;
};

TEST_F(LifecycleTest, CreationAtOnceFirstFrameBeforeAnyUpdateDestroyAtEndOfFrame) {
  // AddComponent runs the creation and enable steps at once, before the caller sets the label.
  MakeProbe("a");
  MakeProbe("b");
  EXPECT_EQ(trace, (std::vector<std::string>{"p.create", "p.enable", "p.create", "p.enable"}));
  trace.clear();
  engine.Frame();
  // Both first-frame steps come before either update: the engine finishes one step for all objects
  // before it starts the next.
  EXPECT_EQ(trace, (std::vector<std::string>{"a.first", "b.first", "a.update", "b.update"}));
  trace.clear();
  GameObject* a = engine.Find("a");
  Ref<GameObject> ref(a);
  auto* w = a->AddComponent<Waiter>();
  w->StartRoutine(w->Frames());
  // Marked: out of the frame at once (disabled, no update, its routines
  // stopped), freed at the end of the frame.
  engine.Destroy(a);
  EXPECT_TRUE(ref);
  EXPECT_EQ(trace, (std::vector<std::string>{"a.disable"}));
  EXPECT_EQ(engine.routines().Count(), 0u);
  engine.Frame();
  // The trace was not cleared after Destroy, so "a.disable" is still the old entry; this frame
  // added only b's update and a's destroy step.
  EXPECT_EQ(trace, (std::vector<std::string>{"a.disable", "b.update", "a.destroy"}));
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.get(), nullptr);
}

TEST_F(LifecycleTest, HandlesToDestroyedThingsReadEmptyEvenWhenSlotsAreReused) {
  Probe* p = MakeProbe("x");
  Ref<Probe> cref(p);
  Ref<GameObject> gref(p->gameObject());
  // Outside a frame this frees the object at once, so both handles must read empty without a Frame
  // call.
  engine.DestroyImmediate(p->gameObject());
  EXPECT_FALSE(cref);
  EXPECT_FALSE(gref);
  // New objects take the freed slots; the old handles must not see them.
  for (char n = '0'; n < '4'; ++n) MakeProbe(std::string("y") + n);
  EXPECT_FALSE(cref);
  EXPECT_FALSE(gref);
}

// Marks its own object in its creation step (a second copy of a singleton).
class MarksItsObject : public Component {
 public:
  void OnCreate() override { Engine::Get().Destroy(gameObject()); }
};

TEST_F(LifecycleTest, ObjectMarkedInACreationStepGetsNoFurtherSteps) {
  GameObject* g = engine.CreateObject("copy");
  // Switched off first so that both components are attached, and the label set, before any
  // creation step runs.
  g->SetActive(false);
  g->AddComponent<Probe>()->label = "copy";
  g->AddComponent<MarksItsObject>();
  g->SetActive(true);  // every creation step, then the enable steps
  engine.Frame();
  // No enable, first-frame, update or disable step appears: the mark made during creation cuts
  // them all off, but the destroy step still runs.
  EXPECT_EQ(trace, (std::vector<std::string>{"copy.create", "copy.destroy"}));
  EXPECT_EQ(engine.Find("copy"), nullptr);
}

TEST_F(LifecycleTest, InactiveObjectIsCreatedOnFirstActivation) {
  GameObject* g = engine.CreateObject("late");
  g->SetActive(false);
  auto* p = g->AddComponent<Probe>();
  p->label = "late";
  EXPECT_TRUE(trace.empty());
  engine.Frame();
  EXPECT_TRUE(trace.empty());
  g->SetActive(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"late.create", "late.enable"}));
  engine.Frame();
  // Just the last entry is checked, since the first-frame step comes before the update in this
  // same frame.
  EXPECT_EQ(trace.back(), "late.update");
}

TEST_F(LifecycleTest, ChildrenAreDeactivatedWithTheirParentAndDestroyedWithIt) {
  Probe* parent = MakeProbe("parent");
  Probe* child = MakeProbe("child", parent->gameObject());
  engine.Frame();
  trace.clear();
  parent->gameObject()->SetActive(false);
  EXPECT_EQ(trace, (std::vector<std::string>{"parent.disable", "child.disable"}));
  EXPECT_FALSE(child->gameObject()->activeInHierarchy());
  // The child's own flag stays on; it is inactive through its parent alone.
  EXPECT_TRUE(child->gameObject()->activeSelf());
  trace.clear();
  engine.Frame();
  EXPECT_TRUE(trace.empty());
  Ref<Probe> c(child);
  engine.Destroy(parent->gameObject());
  engine.Frame();
  EXPECT_FALSE(c);
}


TEST_F(LifecycleTest, RoutinesWaitGameTimeOnTheFixedClock) {
  GameObject* g = engine.CreateObject("w");
  auto* w = g->AddComponent<Waiter>();
  engine.Frame();  // t = 1/60
  w->StartRoutine(w->Seconds(0.5));
  // 29 frames make 29/60 = 0.483 s since the start, still short of 0.5 s.
  engine.RunFrames(29);
  EXPECT_TRUE(w->wakes.empty());
  engine.Frame();  // 30 frames after the start: 0.5 s
  ASSERT_EQ(w->wakes.size(), 1u);
  EXPECT_NEAR(w->wakes[0], 31.0 / 60.0, 1e-6);
}

TEST_F(LifecycleTest, ZeroWaitAndNextFrameResumeOnLaterFrames) {
  GameObject* g = engine.CreateObject("w");
  auto* w = g->AddComponent<Waiter>();
  engine.Frame();
  w->StartRoutine(w->Seconds(0));
  EXPECT_TRUE(w->wakes.empty());  // never within the frame that started it
  engine.Frame();
  EXPECT_EQ(w->wakes.size(), 1u);
  w->wakes.clear();
  const auto start = engine.frameCount();
  w->StartRoutine(w->Frames());
  engine.RunFrames(3);
  // Two waits give two entries, one frame apart; the third frame adds nothing because the routine
  // has ended.
  EXPECT_EQ(w->wakes, (std::vector<double>{double(start + 1), double(start + 2)}));
}

TEST_F(LifecycleTest, WaitUntilIsTestedOncePerFrame) {
  GameObject* g = engine.CreateObject("w");
  auto* w = g->AddComponent<Waiter>();
  int tests = 0;
  bool flag = false;
  // The captures live in the lambda object, not in the coroutine, so r must stay alive until the
  // routine has finished.
  auto r = [&]() -> Routine {
    co_await WaitUntil([&] {
      ++tests;
      return flag;
    });
    w->wakes.push_back(1);
  };
  w->StartRoutine(r());
  engine.RunFrames(3);
  // Three frames, three tests: starting the routine does not test the condition by itself.
  EXPECT_EQ(tests, 3);
  flag = true;
  engine.Frame();
  EXPECT_EQ(w->wakes.size(), 1u);
  engine.Frame();
  EXPECT_EQ(tests, 4);
}

TEST_F(LifecycleTest, NestedRoutineRunsToItsEndFirst) {
  GameObject* g = engine.CreateObject("w");
  auto* w = g->AddComponent<Waiter>();
  w->StartRoutine(w->Nested());
  // Started at time 0, the 0.5 s wait is over on frame 30, and the outer routine goes on in that
  // same frame.
  engine.RunFrames(30);
  ASSERT_EQ(w->wakes.size(), 2u);
  EXPECT_EQ(w->wakes[1], -1);
}

TEST_F(LifecycleTest, DeactivationStopsRoutinesForGood) {
  GameObject* g = engine.CreateObject("w");
  auto* w = g->AddComponent<Waiter>();
  int ran = 0;
  TaskUtil::Delay(w, [&] { ++ran; }, 0.1f);
  auto h = w->StartRoutine(w->Seconds(0.1));
  EXPECT_TRUE(h.IsRunning());
  engine.Frame();
  // Off and on again with no frame between: the routines must already be stopped by the first
  // call, and the second must not bring them back.
  g->SetActive(false);
  g->SetActive(true);
  EXPECT_FALSE(h.IsRunning());
  engine.RunSeconds(1);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(w->wakes.empty());
}

TEST_F(LifecycleTest, DelayActionNeverRunsWhenTheOwnerIsDestroyedFirst) {
  GameObject* g = engine.CreateObject("w");
  auto* w = g->AddComponent<Waiter>();
  int ran = 0;
  TaskUtil::Delay(w, [&] { ++ran; }, 0.2f);
  TaskUtil::Delay(w, nullptr, 0.1f);  // an empty action is allowed
  // Five frames reach about 0.083 s, so the 0.2 s action is still pending when its owner is
  // destroyed.
  engine.RunFrames(5);
  engine.Destroy(g);
  engine.RunSeconds(1);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(engine.routines().Count(), 0u);
}

TEST_F(LifecycleTest, HandleStopsARoutineAndDelayRunsOnceOnTime) {
  GameObject* g = engine.CreateObject("w");
  auto* w = g->AddComponent<Waiter>();
  std::vector<double> at;
  auto keep = TaskUtil::Delay(w, [&] { at.push_back(engine.time()); }, 0.25f);
  auto stop = TaskUtil::Delay(w, [&] { at.push_back(-1); }, 0.25f);
  stop.Stop();
  engine.RunSeconds(1);
  ASSERT_EQ(at.size(), 1u);
  // 0.25 s is 15 frames of 1/60 s. The action stopped before the first frame would have added -1,
  // and the size check rules that out.
  EXPECT_NEAR(at[0], 15.0 / 60.0, 1e-6);
  EXPECT_FALSE(keep.IsRunning());
}

TEST_F(LifecycleTest, ReparentingKeepsTheWorldPlacement) {
  GameObject* a = engine.CreateObject("a");
  a->SetLocalPosition({2, 3, 0});
  a->SetLocalRotation(90);
  a->SetLocalScale({2, 2, 1});
  GameObject* b = engine.CreateObject("b");
  b->SetLocalPosition({1, 1, 5});
  // To stay where it is under a parent turned by 90 and scaled by 2, b has to take a local
  // rotation of -90 and a local scale of 0.5.
  b->SetParent(a, true);
  EXPECT_NEAR(b->position().x, 1, 1e-5);
  EXPECT_NEAR(b->position().y, 1, 1e-5);
  EXPECT_NEAR(b->position().z, 5, 1e-5);
  EXPECT_NEAR(b->rotation(), 0, 1e-5);
  EXPECT_NEAR(b->lossyScale().x, 1, 1e-5);
  a->SetLocalPosition({3, 3, 0});  // the child follows its parent
  // The parent moved by 1 along x, so the child's world x goes from 1 to 2; leaving the parent
  // below must keep that 2.
  EXPECT_NEAR(b->position().x, 2, 1e-5);
  b->SetParent(nullptr, true);
  EXPECT_NEAR(b->position().x, 2, 1e-5);
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(engine.Find("b"), b);
}

TEST_F(LifecycleTest, ComponentLookupOnObjectAndChildren) {
  Probe* root = MakeProbe("root");
  GameObject* mid = engine.CreateObject("mid", root->gameObject());
  GameObject* leaf = engine.CreateObject("leaf", mid);
  auto* w = leaf->AddComponent<Waiter>();
  EXPECT_EQ(root->gameObject()->GetComponentInChildren<Waiter>(), w);
  EXPECT_EQ(leaf->GetComponentInParent<Probe>(), root);
  EXPECT_EQ(root->gameObject()->FindChild("mid/leaf"), leaf);
  mid->SetActive(false);
  // An inactive object is skipped unless the argument is true, and the leaf is inactive because
  // mid above it is off.
  EXPECT_EQ(root->gameObject()->GetComponentInChildren<Waiter>(), nullptr);
  EXPECT_EQ(root->gameObject()->GetComponentInChildren<Waiter>(true), w);
  // The two are the Probe on the root itself and the Waiter on the leaf; mid has no component.
  EXPECT_EQ(root->gameObject()->GetComponentsInChildren<Component>(true).size(), 2u);
}

TEST(TaskUtilRound, HalvesGoToEven) {
  struct Case {
    float value;
    int digits;
    float expected;
  } cases[] = {
      {0.5625f, 2, 0.56f}, {0.555f, 2, 0.56f}, {0.565f, 2, 0.56f}, {0.5f, 0, 0.0f},
      {1.5f, 0, 2.0f},     {2.5f, 0, 2.0f},    {0.75f, 2, 0.75f},  {0.499f, 2, 0.5f},
  };
  for (auto& c : cases) EXPECT_FLOAT_EQ(TaskUtil::Round(c.value, c.digits), c.expected) << c.value;
}

TEST(EngineRandom, RangeExcludesMaximumAndIsSeeded) {
  Engine a(EngineOptions{1.0f / 60, 42});
  std::vector<int> first;
  for (int i = 0; i < 200; ++i) {
    int v = a.RandomRange(3, 7);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 7);
    first.push_back(v);
  }
  // An empty range returns its minimum.
  EXPECT_EQ(a.RandomRange(5, 5), 5);
  // Seeding again with the constructor's seed restarts the sequence from its first value, however
  // many numbers were drawn before.
  a.Seed(42);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(a.RandomRange(3, 7), first[i]);
}

}  // namespace
