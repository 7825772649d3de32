#include "platform/ui/UILayout.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <typeinfo>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/ui/UIElements.h"

namespace lw {
namespace {

// The layout's own component classes are final, so the exact class answers
// what a dynamic_cast would, without its walk of the class tree: every walk
// of the scene asks this of every component of every object it passes.
template <class T>
const T* As(const Component* c) {
  static_assert(std::is_final_v<T>);
  return c && typeid(*c) == typeid(T) ? static_cast<const T*>(c) : nullptr;
}
template <class T>
T* As(Component* c) {
  return const_cast<T*>(As<T>(static_cast<const Component*>(c)));
}

// Groups on one object tighten what the groups above already say.
void ApplyGroups(const GameObject& g, UIPlacement& p) {
  for (auto& c : g.components()) {
    auto* group = As<CanvasGroup>(c.get());
    if (!group || !group->enabled()) continue;
    p.alpha *= Clamp01(group->alpha);
    p.interactable = p.interactable && group->interactable;
    p.blocksRaycasts = p.blocksRaycasts && group->blocksRaycasts;
  }
}

// The object's local matrix moved by its ScreenAnchor, if it has one, for the
// canvas its placement belongs to.
Affine2 AnchoredLocal(const GameObject& g, const Affine2& local, const UIPlacement& parent, int w, int h) {
  if (!parent.canvas) return local;
  for (auto& c : g.components()) {
    auto* anchor = As<ScreenAnchor>(c.get());
    if (!anchor || !anchor->enabled()) continue;
    float s = parent.canvas->ScaleFactor(w, h);
    if (!std::isfinite(s) || s <= 0) s = 1;
    const Vec2 shift = anchor->Offset({static_cast<float>(w) / s, static_cast<float>(h) / s},
                                      parent.canvas->referenceResolution);
    Affine2 moved = local;
    moved.tx += shift.x;
    moved.ty += shift.y;
    return moved;
  }
  return local;
}

void Walk(GameObject& g, const Affine2& parentWorld, const UIPlacement* parentUI, int w, int h, SceneVisitor& v) {
  if (!g.activeSelf()) return;
  const Affine2 local = g.localMatrix();
  const Affine2 world = parentWorld * local;
  UIPlacement ui;
  bool isUI = false;
  if (const CanvasScaler* scaler = CanvasScalerOn(g)) {
    // A canvas starts afresh at the screen centre, also one nested in another.
    float s = scaler->ScaleFactor(w, h);
    if (!std::isfinite(s) || s <= 0) s = 1;
    ui.toScreen = Affine2{s, 0, 0, -s, static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f};
    ui.canvas = scaler;
    if (parentUI) {
      ui.alpha = parentUI->alpha;
      ui.interactable = parentUI->interactable;
      ui.blocksRaycasts = parentUI->blocksRaycasts;
    }
    isUI = true;
  } else if (parentUI) {
    ui = *parentUI;
    ui.toScreen = parentUI->toScreen * AnchoredLocal(g, local, *parentUI, w, h);
    isUI = true;
  }
  if (isUI) {
    ApplyGroups(g, ui);
    v.UI(g, ui);
  } else {
    v.World(g, world);
  }
  // Children by index: a visitor must not change the hierarchy, but an index
  // stays valid even if a vector grows behind our back.
  const auto& kids = g.children();
  for (size_t i = 0; i < kids.size(); ++i) Walk(*kids[i], world, isUI ? &ui : nullptr, w, h, v);
}

class HitVisitor : public SceneVisitor {
 public:
  explicit HitVisitor(Vec2 p) : point(p) {}
  void UI(GameObject& g, const UIPlacement& place) override {
    for (auto& c : g.components()) {
      auto* img = As<Image>(c.get());
      if (!img) continue;
      if (!img->enabled() || !place.blocksRaycasts || !ImageRect(*img, place.toScreen).Contains(point)) continue;
      // Later in draw order wins: higher sortingOrder, then later in the tree.
      if (!top || img->sortingOrder >= topOrder) {
        top = img;
        topOrder = img->sortingOrder;
        topInteractable = place.interactable;
        topCanvas = place.canvas;
      }
    }
  }
  Vec2 point;
  Image* top = nullptr;
  int topOrder = 0;
  bool topInteractable = true;
  const CanvasScaler* topCanvas = nullptr;
};

}  // namespace

const CanvasScaler* CanvasScalerOn(const GameObject& g) {
  for (auto& c : g.components()) {
    auto* s = As<CanvasScaler>(c.get());
    if (s && s->enabled()) return s;
  }
  return nullptr;
}

float UIScale(const Affine2& m) {
  const float sx = std::sqrt(m.a * m.a + m.b * m.b);
  const float sy = std::sqrt(m.c * m.c + m.d * m.d);
  return 0.5f * (sx + sy);
}

ScreenRect ImageRect(const Image& image, const Affine2& m) {
  const Vec2 c = m.Apply({0, 0});
  const float w = std::abs(image.size.x) * std::sqrt(m.a * m.a + m.b * m.b);
  const float h = std::abs(image.size.y) * std::sqrt(m.c * m.c + m.d * m.d);
  return {c.x - w * 0.5f, c.y - h * 0.5f, w, h};
}

void VisitScene(const std::vector<std::unique_ptr<GameObject>>& roots, int w, int h, SceneVisitor& v) {
  for (size_t i = 0; i < roots.size(); ++i) Walk(*roots[i], Affine2::Identity(), nullptr, w, h, v);
}

UIHit HitTestUI(const std::vector<std::unique_ptr<GameObject>>& roots, int w, int h, Vec2 px) {
  HitVisitor hv(px);
  VisitScene(roots, w, h, hv);
  UIHit hit;
  if (!hv.top) return hit;
  hit.overUI = true;
  if (!hv.topInteractable) return hit;
  // The click goes to the nearest button on the image or above it in its canvas.
  for (GameObject* g = hv.top->gameObject(); g; g = g->parent()) {
    if (auto* b = g->GetComponent<Button>(); b && b->enabled()) {
      if (b->interactable) hit.button = b;
      break;
    }
    if (CanvasScalerOn(*g) == hv.topCanvas) break;
  }
  return hit;
}

bool PlacementOf(const GameObject& object, int w, int h, UIPlacement& out) {
  std::vector<const GameObject*> chain;
  for (const GameObject* g = &object; g; g = g->parent()) chain.push_back(g);
  // The nearest canvas above starts the placement (a nested one starts afresh).
  size_t start = chain.size();
  for (size_t i = 0; i < chain.size(); ++i) {
    if (CanvasScalerOn(*chain[i])) {
      start = i;
      break;
    }
  }
  if (start == chain.size()) return false;
  UIPlacement p;
  const CanvasScaler* scaler = CanvasScalerOn(*chain[start]);
  float s = scaler->ScaleFactor(w, h);
  if (!std::isfinite(s) || s <= 0) s = 1;
  p.toScreen = Affine2{s, 0, 0, -s, static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f};
  p.canvas = scaler;
  for (size_t i = start + 1; i-- > 0;) {
    if (i != start) p.toScreen = p.toScreen * AnchoredLocal(*chain[i], chain[i]->localMatrix(), p, w, h);
    ApplyGroups(*chain[i], p);
  }
  out = p;
  return true;
}

bool PlacementOf(const GameObject& object, UIPlacement& out) {
  return PlacementOf(object, Screen::width, Screen::height, out);
}

std::vector<GameObject*> RaycastUI(const std::vector<std::unique_ptr<GameObject>>& roots, int w, int h, Vec2 px) {
  struct All : SceneVisitor {
    Vec2 point;
    std::vector<std::pair<std::pair<int, int>, GameObject*>> hits;
    int seq = 0;
    void UI(GameObject& g, const UIPlacement& place) override {
      ++seq;
      for (auto& c : g.components()) {
        auto* img = As<Image>(c.get());
        if (img && img->enabled() && place.blocksRaycasts && ImageRect(*img, place.toScreen).Contains(point)) {
          hits.push_back({{img->sortingOrder, seq}, &g});
          break;
        }
      }
    }
  } all;
  all.point = px;
  VisitScene(roots, w, h, all);
  std::stable_sort(all.hits.begin(), all.hits.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<GameObject*> out;
  for (auto& hit : all.hits) out.push_back(hit.second);
  return out;
}

UIHit HitTestUIFromBottom(Vec2 p) {
  Engine* e = Engine::Current();
  if (!e) return {};
  return HitTestUI(e->roots(), Screen::width, Screen::height, {p.x, static_cast<float>(Screen::height) - p.y});
}

}  // namespace lw
