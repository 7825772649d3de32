// World matrices and hierarchy activation are kept between calls; every way
// of moving an object, or one above it, must give the matrix a fresh build
// gives, to the bit, and every change of activation or parent the answer a
// walk up the chain gives.
#include <gtest/gtest.h>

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
  auto local = [](const GameObject& o) {
    return Affine2::TRS(o.localPosition().xy(), o.localRotation(), {o.localScale().x, o.localScale().y});
  };
  Affine2 m = local(g);
  for (const GameObject* p = g.parent(); p; p = p->parent()) m = local(*p) * m;
  return m;
}

bool SameBits(const Affine2& a, const Affine2& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Three objects in a chain and one root beside them.
class ObjectChain : public ::testing::Test {
 protected:
  Engine engine;
  GameObject* top = engine.CreateObject("top");
  GameObject* mid = engine.CreateObject("mid", top);
  GameObject* leaf = engine.CreateObject("leaf", mid);
  GameObject* other = engine.CreateObject("other");
};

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
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)leaf->worldMatrix();  // cached before the move
    (void)mid->worldMatrix();
    const uint64_t before = leaf->placedAt();
    c.move();
    for (GameObject* g : {top, mid, leaf, other}) {
      EXPECT_TRUE(SameBits(g->worldMatrix(), Fresh(*g))) << g->name;
      EXPECT_TRUE(SameBits(g->worldMatrix(), g->worldMatrix())) << g->name;
    }
    const Vec2 p = leaf->position().xy();
    const Vec2 want = leaf->parent() ? Fresh(*leaf->parent()).Apply(leaf->localPosition().xy()) : leaf->localPosition().xy();
    EXPECT_TRUE(std::memcmp(&p, &want, sizeof p) == 0);
    if (std::string(c.what) == "nothing") {
      EXPECT_EQ(leaf->placedAt(), before);
    } else {
      EXPECT_GT(leaf->placedAt(), before);  // everything below a move counts as moved
    }
  }
}

// activeInHierarchy() as a walk up the chain gives it.
bool WalkedActive(const GameObject& g) {
  for (const GameObject* o = &g; o; o = o->parent()) {
    if (!o->activeSelf()) return false;
  }
  return true;
}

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
    for (GameObject* g : {top, mid, leaf, other}) (void)g->activeInHierarchy();  // kept before the change
    c.change();
    std::vector<GameObject*> all;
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
