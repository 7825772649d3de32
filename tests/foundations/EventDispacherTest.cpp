/*
 * Subscribes handlers to the static dispatcher under a name, dispatches, and reads what the
 * handlers left in captured locals or in a bound object. The template arguments pick the table a
 * call reaches, and a table outlives the test that filled it. Each test therefore takes its
 * handlers out again before it ends: one left behind would hold references to locals that no
 * longer exist. Several tests finish with HasEvent to show that the name goes away with its last
 * handler.
 */
#include "foundations/EventDispacher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundations/EventName.h"

namespace lw {
namespace {

// The tables are process-wide: every test uses names of its own.

TEST(EventDispacherTest, HandlerAddedTwiceIsCalledTwiceUntilOneRemoval) {
  int calls = 0;
  Callback<> h = [&calls] { ++calls; };
  EventDispacher<>::AddListener("twice", h);
  EventDispacher<>::AddListener("twice", h);
  EventDispacher<>::Dispatch("twice");
  EXPECT_EQ(calls, 2);

  EventDispacher<>::RemoveListener("twice", h);
  // Reset so that the next count is of the second dispatch alone: one entry is left, which gives
  // 1.
  calls = 0;
  EventDispacher<>::Dispatch("twice");
  EXPECT_EQ(calls, 1);

  EventDispacher<>::RemoveListener("twice", h);
  EXPECT_FALSE(EventDispacher<>::HasEvent("twice"));
}

TEST(EventDispacherTest, RemovingTheOnlyHandlerRemovesTheName) {
  int calls = 0;
  Callback<int> h = [&calls](int v) { calls += v; };
  EventDispacher<int>::AddListener("only", h);
  EXPECT_TRUE(EventDispacher<int>::HasEvent("only"));
  EventDispacher<int>::RemoveListener("only", h);
  EXPECT_FALSE(EventDispacher<int>::HasEvent("only"));
  // The handler adds its argument, so a call after the removal would leave 5 in calls instead of
  // 0.
  EventDispacher<int>::Dispatch("only", 5);
  EXPECT_EQ(calls, 0);
}

TEST(EventDispacherTest, UnknownNamesAndHandlersChangeNothing) {
  int calls = 0;
  Callback<> h = [&calls] { ++calls; };
  // Adds 100 where h adds 1, so a wrong call of this handler shows in the total as more than a
  // miscount of h.
  Callback<> stranger = [&calls] { calls += 100; };
  EventDispacher<>::Dispatch("nobody");  // not an error
  EventDispacher<>::RemoveListener("nobody", h);
  EXPECT_FALSE(EventDispacher<>::HasEvent("nobody"));

  EventDispacher<>::AddListener("kept", h);
  EventDispacher<>::RemoveListener("kept", stranger);
  EventDispacher<>::RemoveListener("kept", Callback<>());
  EventDispacher<>::Dispatch("kept");
  EXPECT_EQ(calls, 1);

  // An empty callback subscribes nothing, so it cannot keep a name alive.
  EventDispacher<>::AddListener("empty", Callback<>());
  EXPECT_FALSE(EventDispacher<>::HasEvent("empty"));
  EventDispacher<>::RemoveListener("kept", h);
}

TEST(EventDispacherTest, RemovalTakesTheLastOccurrence) {
  std::string order;
  Callback<> a = [&order] { order += 'A'; };
  Callback<> b = [&order] { order += 'B'; };
  EventDispacher<>::AddListener("aba", a);
  EventDispacher<>::AddListener("aba", b);
  EventDispacher<>::AddListener("aba", a);
  EventDispacher<>::Dispatch("aba");
  EXPECT_EQ(order, "ABA");

  // The list is A, B, A. Taking out the last A leaves "AB"; taking out the first would leave "BA",
  // so the order tells which entry went.
  EventDispacher<>::RemoveListener("aba", a);
  order.clear();
  EventDispacher<>::Dispatch("aba");
  EXPECT_EQ(order, "AB");

  EventDispacher<>::RemoveListener("aba", a);
  EventDispacher<>::RemoveListener("aba", b);
  EXPECT_FALSE(EventDispacher<>::HasEvent("aba"));
}

struct Target {
  std::vector<std::string> got;
  void On(int n, std::string s) { got.push_back(std::to_string(n) + s); }
};

TEST(EventDispacherTest, BoundMethodIsRemovedByAnEqualBinding) {
  Target t;
  using D = EventDispacher<int, std::string>;
  D::AddListener(EventName::OnTap, Callback<int, std::string>::Bind(&t, &Target::On));
  D::Dispatch(EventName::OnTap, 3, "x");
  // A binding made afresh is the same handler.
  D::RemoveListener(EventName::OnTap, Callback<int, std::string>::Bind(&t, &Target::On));
  // Had the fresh binding not matched the stored one, this call would append "4y" after "3x".
  D::Dispatch(EventName::OnTap, 4, "y");
  EXPECT_EQ(t.got, (std::vector<std::string>{"3x"}));
  EXPECT_FALSE(D::HasEvent(EventName::OnTap));
}

TEST(EventDispacherTest, VariantsKeepSeparateTables) {
  int intCalls = 0, pairCalls = 0, noArgCalls = 0;
  Callback<int> h = [&intCalls](int) { ++intCalls; };
  Callback<int, int> h2 = [&pairCalls](int, int) { ++pairCalls; };
  // Shares a counter with the two-int handler but adds 100, so a dispatch that strays into the
  // float table can be told from one that strays into the other.
  Callback<float> hf = [&pairCalls](float) { pairCalls += 100; };
  EventDispacher<int>::AddListener(EventName::DoWin, h);
  EventDispacher<int, int>::AddListener(EventName::DoWin, h2);
  EventDispacher<float>::AddListener(EventName::DoWin, hf);

  // Three other tables hold this name at this point. The dispatch without arguments must reach
  // none of them, nor create an entry in its own.
  EventDispacher<>::Dispatch(EventName::DoWin);
  EXPECT_FALSE(EventDispacher<>::HasEvent(EventName::DoWin));
  EXPECT_EQ(intCalls, 0);
  EXPECT_EQ(pairCalls, 0);

  EventDispacher<int>::Dispatch(EventName::DoWin, 1);
  EXPECT_EQ(intCalls, 1);
  EXPECT_EQ(pairCalls, 0);

  Callback<> h0 = [&noArgCalls] { ++noArgCalls; };
  EventDispacher<>::AddListener(EventName::DoWin, h0);
  // The plain text reaches the handler added under EventName::DoWin, so both forms name the same
  // entry.
  EventDispacher<>::Dispatch("DoWin");
  EXPECT_EQ(noArgCalls, 1);
  EXPECT_EQ(intCalls, 1);

  EventDispacher<>::RemoveListener(EventName::DoWin, h0);
  EventDispacher<int>::RemoveListener(EventName::DoWin, h);
  EventDispacher<int, int>::RemoveListener(EventName::DoWin, h2);
  EventDispacher<float>::RemoveListener(EventName::DoWin, hf);
}

TEST(EventDispacherTest, HandlersMayChangeTheListDuringDispatch) {
  std::string order;
  Callback<> late = [&order] { order += 'L'; };
  // Declared empty and assigned below, because the lambda has to name self to remove it. It
  // captures the variable by reference and so sees the assigned value when it runs. Subscribing
  // must wait for the assignment, since an empty callback would not be added.
  Callback<> self;
  Callback<> other = [&order] { order += 'O'; };
  // Removes itself and the handler after it, and subscribes a new one: this
  // dispatch still runs the list as it was when it started.
  self = [&] {
    order += 'S';
    EventDispacher<>::RemoveListener("reentrant", self);
    EventDispacher<>::RemoveListener("reentrant", other);
    EventDispacher<>::AddListener("reentrant", late);
  };
  EventDispacher<>::AddListener("reentrant", self);
  EventDispacher<>::AddListener("reentrant", other);
  EventDispacher<>::Dispatch("reentrant");
  // The list at the start was self, other. O still runs although S has just removed it, and L is
  // absent although S has just added it.
  EXPECT_EQ(order, "SO");
  order.clear();
  EventDispacher<>::Dispatch("reentrant");
  EXPECT_EQ(order, "L");
  EventDispacher<>::RemoveListener("reentrant", late);
  EXPECT_FALSE(EventDispacher<>::HasEvent("reentrant"));
}

TEST(EventDispacherTest, DispatchWhileAnotherThreadSubscribes) {
  std::atomic<int> calls{0};
  Callback<int> h = [&calls](int v) { calls += v; };
  EventDispacher<int>::AddListener("busy", h);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    int i = 0;
    while (!stop) {
      // The remainder keeps the names within churn0 to churn63, so the same names come and go in
      // the table while the other thread dispatches.
      std::string name = "churn" + std::to_string(i++ % 64);
      Callback<int> c = [](int) {};
      EventDispacher<int>::AddListener(name, c);
      // Changes the very list that is being dispatched. The handler does nothing, so it cannot
      // disturb the sum in calls.
      EventDispacher<int>::AddListener("busy", c);
      EventDispacher<int>::RemoveListener("busy", c);
      EventDispacher<int>::RemoveListener(name, c);
    }
  });
  for (int i = 0; i < 20000; ++i) EventDispacher<int>::Dispatch("busy", 1);
  stop = true;
  // Joined before the locals it captures go out of scope; h stayed subscribed throughout, so 20000
  // dispatches of 1 must add up to 20000.
  churn.join();
  EXPECT_EQ(calls, 20000);
  EventDispacher<int>::RemoveListener("busy", h);
}

}  // namespace
}  // namespace lw
