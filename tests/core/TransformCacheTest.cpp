// World matrices and hierarchy activation are kept between calls; every way
// of moving an object, or one above it, must give the matrix a fresh build
// gives, to the bit, and every change of activation or parent the answer a
// walk up the chain gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace lw {
namespace {

// The world matrix built from scratch, the way it was before any caching.
Affine2 Fresh(const GameObject& g) {
  // Takes x and y of position and scale only; depth is no part of the matrix and is checked apart
  // from it.
  auto local = [](const GameObject& o) {
    return Affine2::TRS(o.localPosition().xy(), o.localRotation(), {o.localScale().x, o.localScale().y});
  };
  Affine2 m = local(g);
  // Multiplies from the object upwards, giving top * (mid * leaf). Float rounding depends on this
  // grouping, so an engine that grouped the products otherwise could miss the bitwise comparison.
  for (const GameObject* p = g.parent(); p; p = p->parent()) m = local(*p) * m;
  return m;
}

// Compares bytes, not numbers: +0 and -0 differ, and a NaN equals itself if its bits match. This
// suits only a type without padding.
bool SameBits(const Affine2& a, const Affine2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Three objects in a chain and one root beside them.
class ObjectChain : public ::testing::Test {
 protected:
  // Must stay the first member, since the initialisers below create their objects through it.
  Engine engine;
  GameObject* top = engine.CreateObject("top");
  GameObject* mid = engine.CreateObject("mid", top);
  GameObject* leaf = engine.CreateObject("leaf", mid);
  GameObject* other = engine.CreateObject("other");
};

// The cases run in order on one scene and each starts from what the one before left, so moving or
// removing one changes those after it.
TEST_F(ObjectChain, EveryMoveGivesTheFreshMatrix) {
  mid->SetLocalPosition({1.25f, -0.5f, 0});
  mid->SetLocalRotation(33.3f);
  leaf->SetLocalPosition({0.3f, 0.7f, 0});
  other->SetLocalPosition({-4, 2, 0});
  other->SetLocalRotation(-17);
  struct Case {
    const char* what;
    std::function<void()> move;
  } cases[] = {
      {"nothing", [] {}},
      {"the top moves", [&] { top->SetLocalPosition({2, 3, 0}); }},
      {"the top turns", [&] { top->SetLocalRotation(71.5f); }},
      {"the middle scales", [&] { mid->SetLocalScale({1.5f, 0.5f, 1}); }},
      {"the leaf is placed in the world", [&] { leaf->SetPosition({0.1f, 0.2f, 0}); }},
      {"the leaf is turned in the world", [&] { leaf->SetRotation(12); }},
      {"the middle goes under another, keeping its place", [&] { mid->SetParent(other, true); }},
      {"the middle goes under the top, taking its local place", [&] { mid->SetParent(top, false); }},
      {"the middle becomes a root", [&] { mid->SetParent(nullptr, true); }},
      {"the middle (a root now) turns a full circle and more", [&] { mid->SetLocalRotation(400); }},
      {"the middle goes back under the top, keeping its place", [&] { mid->SetParent(top, true); }},
      {"the top is given a depth", [&] { top->SetLocalPosition({2, 3, -1.5f}); }},
  };
  // These depths are sums of powers of two, so adding them up along the chain loses nothing to
  // rounding.
  top->SetLocalPosition({0, 0, 0.25f});
  mid->SetLocalPosition({1.25f, -0.5f, 0.125f});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)leaf->worldMatrix();  // cached before the move
    (void)mid->worldMatrix();
    // Fills the other kept world values too, so that a move which fails to drop one of them leaves
    // a stale value for the checks below.
    for (GameObject* g : {top, mid, leaf, other}) (void)g->position(), (void)g->rotation(), (void)g->lossyScale();
    const uint64_t before = leaf->placedAt();
    c.move();
    for (GameObject* g : {top, mid, leaf, other}) {
      EXPECT_TRUE(SameBits(g->worldMatrix(), Fresh(*g))) << g->name;
      // The first read may build the matrix; reading again must give the same bits from the kept
      // one.
      EXPECT_TRUE(SameBits(g->worldMatrix(), g->worldMatrix())) << g->name;
    }
    const Vec2 p = leaf->position().xy();
    // The expected position is the parent's matrix applied to the local position, which need not
    // match the object's own matrix to the last bit.
    const Vec2 want = leaf->parent() ? Fresh(*leaf->parent()).Apply(leaf->localPosition().xy()) : leaf->localPosition().xy();
    EXPECT_TRUE(std::memcmp(&p, &want, sizeof p) == 0);
    // Depth and rotation add up along the chain and scale multiplies per axis, all starting at the
    // object, the order the exact comparison relies on. The rotation sum is not wrapped at 360,
    // and the scale ignores any skew from a turned parent.
    for (GameObject* g : {top, mid, leaf, other}) {
      float z = g->localPosition().z, r = g->localRotation();
      Vec2 s{g->localScale().x, g->localScale().y};
      for (const GameObject* q = g->parent(); q; q = q->parent()) {
        z += q->localPosition().z;
        r += q->localRotation();
        s = {s.x * q->localScale().x, s.y * q->localScale().y};
      }
      const float gotZ = g->position().z, gotR = g->rotation();
      const Vec2 gotS = g->lossyScale();
      EXPECT_TRUE(std::memcmp(&gotZ, &z, sizeof z) == 0) << g->name;
      EXPECT_TRUE(std::memcmp(&gotR, &r, sizeof r) == 0) << g->name;
      EXPECT_TRUE(std::memcmp(&gotS, &s, sizeof s) == 0) << g->name;
    }
    // The case is picked out by its text, so renaming it would send it to the branch that expects
    // a move.
    if (std::string(c.what) == "nothing") {
      EXPECT_EQ(leaf->placedAt(), before);
    } else {
      EXPECT_GT(leaf->placedAt(), before);  // everything below a move counts as moved
    }
  }
}

// Counts what it is told.
struct CountingWatcher : ObjectWatcher {
  int told = 0;
  void OnObjectChanged(GameObject&) override { ++told; }
  // Takes the watcher off its object before it goes, so no later change calls a dead one. It also
  // runs after a removal by hand, or after the object itself has gone, so RemoveWatcher must
  // accept a watcher that watches nothing.
  ~CountingWatcher() { GameObject::RemoveWatcher(this); }
};

// Moves count from the leaf or from whatever is above it at that moment, while a layer change
// counts on the leaf alone.
TEST_F(ObjectChain, AWatcherHearsEveryChangeAboveItAndNothingElse) {
  CountingWatcher w;
  leaf->AddWatcher(&w);
  // Later cases lean on earlier ones: 45 and {2, 2, 1} are "the same" only because they were set
  // before. Sameness goes by bits, so -0 for +0 tells, the same NaN again does not, and a NaN with
  // another payload does.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool told;
  } cases[] = {
      // Nothing below the top has worked out a world value: the move must still get through.
      {"the top moves, nothing kept below", [&] { top->SetLocalPosition({1, 0, 0}); }, true},
      {"the top moves again", [&] { top->SetLocalPosition({2, 0, 0}); }, true},
      {"the middle turns", [&] { mid->SetLocalRotation(5); }, true},
      {"the leaf scales", [&] { leaf->SetLocalScale({2, 2, 1}); }, true},
      {"the leaf's layer", [&] { leaf->SetLayer(9); }, true},
      {"the middle's layer", [&] { mid->SetLayer(9); }, false},
      {"the other root moves", [&] { other->SetLocalPosition({3, 3, 0}); }, false},
      {"the middle goes under the other root", [&] { mid->SetParent(other, true); }, true},
      {"the top moves (no longer above)", [&] { top->SetLocalPosition({9, 9, 0}); }, false},
      {"the other root turns (above now)", [&] { other->SetLocalRotation(45); }, true},
      {"the same layer again", [&] { leaf->SetLayer(9); }, false},
      {"the same place again, to the bit", [&] { leaf->SetLocalPosition(leaf->localPosition()); }, false},
      {"the same world place again", [&] { leaf->SetPosition(leaf->position()); }, false},
      {"the same rotation and scale again",
       [&] {
         other->SetLocalRotation(45);
         leaf->SetLocalScale({2, 2, 1});
       },
       false},
      {"-0 where +0 was", [&] { leaf->SetLocalPosition({-0.0f, leaf->localPosition().y, 0}); }, true},
      {"+0 where -0 was", [&] { leaf->SetLocalPosition({0.0f, leaf->localPosition().y, 0}); }, true},
      {"a NaN", [&] { other->SetLocalRotation(std::nanf("1")); }, true},
      {"the same NaN", [&] { other->SetLocalRotation(std::nanf("1")); }, false},
      {"another NaN", [&] { other->SetLocalRotation(std::nanf("2")); }, true},
  };
  // Nothing is read between changes that tell (a read would keep world
  // values, and a walk that stopped where nothing is kept would still pass).
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reads the placement stamp only for cases that should stay silent; for the others 0 stands in
    // and is not used.
    const uint64_t before = c.told ? 0 : leaf->placedAt();
    w.told = 0;
    c.change();
    // Whether the watcher was told is what counts; the number of calls for one change is left
    // open.
    EXPECT_EQ(w.told > 0, c.told);
    if (!c.told) {
      EXPECT_EQ(leaf->placedAt(), before);
    }
  }
  GameObject::RemoveWatcher(&w);
  w.told = 0;
  // Both changes would have told it before: other is still above the leaf, and the layer is the
  // leaf's own.
  other->SetLocalPosition({-1, -1, 0});
  leaf->SetLayer(3);
  EXPECT_EQ(w.told, 0);
}

TEST_F(ObjectChain, AWatcherOfAnObjectThatGoesFirstIsLeftEmpty) {
  CountingWatcher w;
  leaf->AddWatcher(&w);
  EXPECT_EQ(w.watched(), leaf);
  // Destroying mid takes the leaf below it along, so the watched object goes without being named
  // itself.
  engine.Destroy(mid);
  engine.Frame();  // deferred: gone at the end of the frame
  EXPECT_EQ(w.watched(), nullptr);
  // A move above the old place must not reach the watcher, which is still alive but watches
  // nothing.
  top->SetLocalPosition({1, 1, 0});
  EXPECT_EQ(w.told, 0);
}

// activeInHierarchy() as a walk up the chain gives it.
bool WalkedActive(const GameObject& g) {
  // Starts at the object itself, so its own flag counts as well as those above it.
  for (const GameObject* o = &g; o; o = o->parent()) {
    if (!o->activeSelf()) return false;
  }
  return true;
}

// The cases build on each other. When the leaf goes off, for example, "late" below it turns
// inactive although its own flag is still on.
TEST_F(ObjectChain, EveryActivationChangeGivesTheWalkedAnswer) {
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the top goes off", [&] { top->SetActive(false); }},
      {"a child is made under the inactive top", [&] { engine.CreateObject("late", leaf); }},
      {"the middle leaves for an active root", [&] { mid->SetParent(other, true); }},
      {"the other root goes off", [&] { other->SetActive(false); }},
      {"the middle comes back under the inactive top", [&] { mid->SetParent(top, false); }},
      {"the top comes on", [&] { top->SetActive(true); }},
      {"the leaf goes off itself", [&] { leaf->SetActive(false); }},
      {"the leaf becomes a root", [&] { leaf->SetParent(nullptr, true); }},
      {"the leaf comes on", [&] { leaf->SetActive(true); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without these reads there might be no kept answer to go stale, and a change that forgot to
    // renew it could pass.
    for (GameObject* g : {top, mid, leaf, other}) (void)g->activeInHierarchy();  // kept before the change
    c.change();
    std::vector<GameObject*> all;
    // Collects the whole tree from the roots with a stack, since "late" is made in a case and no
    // fixture member points to it.
    for (auto& r : engine.roots()) {
      std::vector<GameObject*> stack{r.get()};
      while (!stack.empty()) {
        GameObject* g = stack.back();
        stack.pop_back();
        all.push_back(g);
        for (auto& ch : g->children()) stack.push_back(ch.get());
      }
    }
    for (GameObject* g : all) EXPECT_EQ(g->activeInHierarchy(), WalkedActive(*g)) << g->name;
  }
}

}  // namespace
}  // namespace lw
