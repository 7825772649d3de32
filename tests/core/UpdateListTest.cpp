// The per-frame update list: creation order, what an update changes for the
// rest of its own frame, and components that sleep their updates and wake.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"

using namespace lw;

namespace {

std::vector<std::string>* gOrder = nullptr;

class Ticker : public Component {
 public:
  std::string label;
  std::function<void(Ticker&)> once;  // runs in the next update, then is dropped
  void OnUpdate() override {
    if (gOrder) gOrder->push_back(label);
    if (once) std::exchange(once, nullptr)(*this);
  }
};

class UpdateListTest : public ::testing::Test {
 protected:
  void SetUp() override { gOrder = &order; }
  void TearDown() override { gOrder = nullptr; }
  // One object each, in this order; one frame run so that all have started.
  void Make(const std::vector<std::string>& labels) {
    for (const std::string& l : labels) {
      auto* t = engine.CreateObject(l)->AddComponent<Ticker>();
      t->label = l;
      tickers.push_back(t);
    }
    engine.Frame();
    order.clear();
  }
  Ticker& T(size_t i) { return *tickers[i]; }
  std::vector<std::string> Frame() {
    order.clear();
    engine.Frame();
    return order;
  }
  using Order = std::vector<std::string>;
  Engine engine;
  std::vector<Ticker*> tickers;
  Order order;
};

// Asleep, a component is skipped; woken, it is back in its creation-order
// place (not at the end), whoever wakes it and however often it slept.
TEST_F(UpdateListTest, WokenComponentKeepsItsCreationOrderPlace) {
  Make({"a", "b", "c", "d"});
  T(1).SleepUpdates();
  T(3).SleepUpdates();
  EXPECT_EQ(Frame(), (Order{"a", "c"}));
  EXPECT_EQ(Frame(), (Order{"a", "c"}));
  T(3).WakeUpdates();
  T(1).WakeUpdates();
  EXPECT_EQ(Frame(), (Order{"a", "b", "c", "d"}));
  for (int i = 0; i < 3; ++i) {
    T(1).SleepUpdates();
    EXPECT_EQ(Frame(), (Order{"a", "c", "d"}));
    T(1).WakeUpdates();
    EXPECT_EQ(Frame(), (Order{"a", "b", "c", "d"}));
  }
  EXPECT_FALSE(T(1).updatesAsleep());
}

// Sleep is the component's own choice: disabling, deactivating and enabling
// again do not wake it, and waking a disabled one does not update it.
TEST_F(UpdateListTest, SleepOutlastsDisableAndDeactivation) {
  Make({"a", "b", "c"});
  T(1).SleepUpdates();
  T(1).SetEnabled(false);
  T(1).SetEnabled(true);
  T(1).gameObject()->SetActive(false);
  T(1).gameObject()->SetActive(true);
  EXPECT_EQ(Frame(), (Order{"a", "c"}));
  T(1).SetEnabled(false);
  T(1).WakeUpdates();
  EXPECT_EQ(Frame(), (Order{"a", "c"}));
  T(1).SetEnabled(true);
  EXPECT_EQ(Frame(), (Order{"a", "b", "c"}));
}

// What an update does to another component counts from that component's own
// turn in the same frame: one made due later in the list is updated in this
// frame, one made due earlier from the next; one taken out later is skipped
// now. Each case changes "b"'s or "d"'s standing from the update of "c".
TEST_F(UpdateListTest, ChangesMadeByAnUpdateCountFromTheTargetsTurn) {
  struct Case {
    const char* name;
    std::function<void(Ticker& target)> prepare;  // before the frame
    std::function<void(Engine&, Ticker& target)> act;  // from c's update
    size_t target;
    Order thisFrame, nextFrame;
  };
  const Case cases[] = {
      {"wake a later one", [](Ticker& t) { t.SleepUpdates(); }, [](Engine&, Ticker& t) { t.WakeUpdates(); }, 3,
       {"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
      {"wake an earlier one", [](Ticker& t) { t.SleepUpdates(); }, [](Engine&, Ticker& t) { t.WakeUpdates(); }, 1,
       {"a", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
      {"sleep a later one", [](Ticker&) {}, [](Engine&, Ticker& t) { t.SleepUpdates(); }, 3,
       {"a", "b", "c", "e"}, {"a", "b", "c", "e"}},
      {"enable a later one", [](Ticker& t) { t.SetEnabled(false); }, [](Engine&, Ticker& t) { t.SetEnabled(true); },
       3, {"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
      {"disable a later one", [](Ticker&) {}, [](Engine&, Ticker& t) { t.SetEnabled(false); }, 3,
       {"a", "b", "c", "e"}, {"a", "b", "c", "e"}},
      {"activate a later one", [](Ticker& t) { t.gameObject()->SetActive(false); },
       [](Engine&, Ticker& t) { t.gameObject()->SetActive(true); }, 3, {"a", "b", "c", "d", "e"},
       {"a", "b", "c", "d", "e"}},
      {"deactivate a later one", [](Ticker&) {}, [](Engine&, Ticker& t) { t.gameObject()->SetActive(false); }, 3,
       {"a", "b", "c", "e"}, {"a", "b", "c", "e"}},
      {"activate an earlier one", [](Ticker& t) { t.gameObject()->SetActive(false); },
       [](Engine&, Ticker& t) { t.gameObject()->SetActive(true); }, 1, {"a", "c", "d", "e"},
       {"a", "b", "c", "d", "e"}},
      {"destroy a later one", [](Ticker&) {}, [](Engine& e, Ticker& t) { e.Destroy(t.gameObject()); }, 3,
       {"a", "b", "c", "e"}, {"a", "b", "c", "e"}},
      {"destroy a later component", [](Ticker&) {}, [](Engine& e, Ticker& t) { e.Destroy(&t); }, 3,
       {"a", "b", "c", "e"}, {"a", "b", "c", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tickers.clear();
    Make({"a", "b", "c", "d", "e"});
    Ticker& target = T(c.target);
    c.prepare(target);
    Frame();
    T(2).once = [&engine = engine, &c, &target](Ticker&) { c.act(engine, target); };
    EXPECT_EQ(Frame(), c.thisFrame);
    EXPECT_EQ(Frame(), c.nextFrame);
    for (const char* name : {"a", "b", "c", "d", "e"}) {  // by name: some are gone
      if (GameObject* g = engine.Find(name)) engine.DestroyImmediate(g);
    }
  }
}

// The last component in the list makes due one after it that was not due
// when the frame began (and one made inactive before the frame, when its
// list was made): it is still updated in this frame.
TEST_F(UpdateListTest, ComponentMadeDueAfterTheLastOneDueIsUpdatedInThatFrame) {
  Make({"a", "b", "c"});
  T(2).gameObject()->SetActive(false);
  EXPECT_EQ(Frame(), (Order{"a", "b"}));
  T(1).once = [this](Ticker&) { T(2).gameObject()->SetActive(true); };
  EXPECT_EQ(Frame(), (Order{"a", "b", "c"}));
  T(2).SleepUpdates();
  EXPECT_EQ(Frame(), (Order{"a", "b"}));
  T(1).once = [this](Ticker&) { T(2).WakeUpdates(); };
  EXPECT_EQ(Frame(), (Order{"a", "b", "c"}));
}

// A component that sleeps or disables itself from its own update leaves the
// rest of the frame as it was, and gets no update from the next frame on;
// one that wakes a sleeping component from its own update gets it updated.
TEST_F(UpdateListTest, SleepingFromItsOwnUpdateLeavesTheRestOfTheFrame) {
  Make({"a", "b", "c", "d"});
  T(1).once = [](Ticker& self) { self.SleepUpdates(); };
  T(2).once = [this](Ticker& self) {
    self.SetEnabled(false);
    T(3).gameObject()->SetActive(true);  // already active: no change
  };
  EXPECT_EQ(Frame(), (Order{"a", "b", "c", "d"}));
  EXPECT_EQ(Frame(), (Order{"a", "d"}));
  T(3).once = [this](Ticker&) {
    T(1).WakeUpdates();
    T(2).SetEnabled(true);
  };
  EXPECT_EQ(Frame(), (Order{"a", "d"}));
  EXPECT_EQ(Frame(), (Order{"a", "b", "c", "d"}));
}

// Components made during the loop wait for their first frame, and take
// their creation-order place after everyone made before them.
TEST_F(UpdateListTest, ComponentsMadeInAnUpdateJoinAtTheEndAfterTheirFirstFrame) {
  Make({"a", "b"});
  const std::string late = "n";
  T(0).once = [this, &late](Ticker&) { engine.CreateObject(late)->AddComponent<Ticker>()->label = late; };
  EXPECT_EQ(Frame(), (Order{"a", "b"}));
  EXPECT_EQ(Frame(), (Order{"a", "b", "n"}));
  T(0).SleepUpdates();
  T(0).WakeUpdates();
  EXPECT_EQ(Frame(), (Order{"a", "b", "n"}));
}

}  // namespace
