/*
 * Checks how a callback wrapper calls its target and when two callbacks count as equal. Targets
 * are free functions, lambdas, std::function objects and object-method pairs, and each kind has
 * its own rule of identity: the pointer, the construction, or the object together with the method.
 * The free functions report through the file-wide freeCalls and seen, so a test that reads one of
 * these resets it first; Counter keeps its results per object.
 */
#include "common/Callback.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lw {
namespace {

int freeCalls = 0;
void FreeA() { ++freeCalls; }
// Adds ten where FreeA adds one, so the total tells which function ran and how often: 11 means
// each ran once.
void FreeB() { freeCalls += 10; }
std::vector<int> seen;
void Record(int v) { seen.push_back(v); }

struct Counter {
  int total = 0;
  std::string last;
  void Add(int v) { total += v; }
  void Sub(int v) { total -= v; }
  void Reset() { total = 0; }
  void Named(int v, std::string s) { total += v; last = std::move(s); }
  void Peek(int v) const { peeked += v; }
  // Mutable, so that a call through a const Counter can still leave a trace.
  mutable int peeked = 0;
};

TEST(CallbackTest, EmptyCallbacksDoNothingAndAreEqual) {
  std::function<void()> emptyFn;
  void (*nullFn)() = nullptr;
  void (Counter::*nullMethod)() = nullptr;
  Counter counter;
  // Each way to end up without a target: none given, a null pointer, an empty std::function, and a
  // binding that lacks its object or its method. All must compare equal to a default callback,
  // whatever type they came from.
  const Callback<> empties[] = {Callback<>(),
                                Callback<>(nullptr),
                                Callback<>(emptyFn),
                                Callback<>(nullFn),
                                Callback<>::Bind(static_cast<Counter*>(nullptr), &Counter::Reset),
                                Callback<>::Bind(&counter, nullMethod)};
  for (const Callback<>& c : empties) {
    EXPECT_FALSE(c);
    c();  // must not throw or crash
    EXPECT_TRUE(c == Callback<>());
  }
}

TEST(CallbackTest, CallsItsTargetWithTheArguments) {
  int sum = 0;
  // The weight of ten exposes swapped arguments: 4 and 2 give 42, the other way round 24.
  Callback<int, int> add = [&sum](int a, int b) { sum += a * 10 + b; };
  ASSERT_TRUE(add);
  add(4, 2);
  EXPECT_EQ(sum, 42);

  seen.clear();
  Callback<int> rec = &Record;
  rec(7);
  Callback<int> rec2 = Record;
  rec2(8);
  EXPECT_EQ(seen, (std::vector<int>{7, 8}));

  Counter counter;
  Callback<int, std::string> named = Callback<int, std::string>::Bind(&counter, &Counter::Named);
  named(5, "five");
  EXPECT_EQ(counter.total, 5);
  EXPECT_EQ(counter.last, "five");

  const Counter& constCounter = counter;
  Callback<int> peek = Callback<int>::Bind(&constCounter, &Counter::Peek);
  peek(3);
  EXPECT_EQ(counter.peeked, 3);
}

TEST(CallbackTest, LambdaIdentityIsMadeAtConstructionAndSharedByCopies) {
  int calls = 0;
  auto body = [&calls] { ++calls; };
  Callback<> a = body;
  Callback<> b = body;  // same code, separate identity
  Callback<> copy = a;
  Callback<> assigned;
  assigned = a;

  EXPECT_TRUE(a == copy);
  EXPECT_TRUE(a == assigned);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == Callback<>());

  std::function<void()> fn = body;
  // Both wrap the same std::function object, yet each conversion makes a new identity. To compare
  // equal later, keep one Callback and copy it.
  EXPECT_FALSE(Callback<>(fn) == Callback<>(fn));

  // A captureless lambda is a callable like any other, not a function pointer.
  auto plain = [] {};
  EXPECT_FALSE(Callback<>(plain) == Callback<>(plain));
}

TEST(CallbackTest, FunctionIdentityIsThePointer) {
  freeCalls = 0;
  Callback<> a = &FreeA;
  Callback<> a2 = FreeA;
  Callback<> b = &FreeB;
  EXPECT_TRUE(a == a2);
  EXPECT_FALSE(a == b);
  a2();
  b();
  EXPECT_EQ(freeCalls, 11);
  // A lambda doing the same as a function is not that function.
  EXPECT_FALSE(a == Callback<>([] { FreeA(); }));
}

TEST(CallbackTest, MethodIdentityIsObjectAndMethod) {
  Counter x, y;
  using C = Callback<int>;
  C xAdd = C::Bind(&x, &Counter::Add);
  EXPECT_TRUE(xAdd == C::Bind(&x, &Counter::Add));
  // The two counters hold equal values, so only their addresses can tell them apart.
  EXPECT_FALSE(xAdd == C::Bind(&y, &Counter::Add));  // other object
  EXPECT_FALSE(xAdd == C::Bind(&x, &Counter::Sub));  // other method
  const Counter* cx = &x;
  EXPECT_FALSE(xAdd == C::Bind(cx, &Counter::Peek));  // other method type
  EXPECT_TRUE(C::Bind(cx, &Counter::Peek) == C::Bind(cx, &Counter::Peek));

  // Calling through two equal callbacks reaches the same object.
  C::Bind(&x, &Counter::Add)(2);
  // Adds 3 to the 2 from the temporary callback above; x reaches 5 and y stays untouched.
  xAdd(3);
  EXPECT_EQ(x.total, 5);
  EXPECT_EQ(y.total, 0);
}

}  // namespace
}  // namespace lw
