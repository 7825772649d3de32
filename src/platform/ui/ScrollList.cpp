/*
 * Shows a long list with only the views that overlap the visible window. ReloadData asks the
 * delegate for the heights and turns them into a table of cell tops; Refresh searches that table
 * to decide which entries need a view, and Layout places them. Dragging, wheel and coasting all
 * move the list through SetScrollPosition, which clamps and then refreshes. Height changes in the
 * delegate's data take effect only at the next ReloadData.
 */
#include "platform/ui/ScrollList.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/ui/UIButtonInput.h"
#include "platform/ui/UILayout.h"

namespace lw {

void ScrollList::SetDelegate(Component* delegate) { delegate_ = delegate; }

// Null when the component is gone or does not implement the interface; ReloadData then counts zero
// cells.
ScrollListDelegate* ScrollList::Delegate() const { return dynamic_cast<ScrollListDelegate*>(delegate_.get()); }

GameObject* ScrollList::GetCellView(const std::string& key,
                                    const std::function<GameObject*(GameObject* parent)>& make) {
  auto& free = pool_[key];
  // Pooled handles whose object has since been destroyed are dropped here until a live one turns
  // up.
  while (!free.empty()) {
    GameObject* g = free.back().get();
    free.pop_back();
    if (g) {
      g->SetActive(true);
      return g;
    }
  }
  GameObject* g = make ? make(gameObject()) : nullptr;
  if (g) viewTemplate_[g] = key;
  return g;
}

float ScrollList::CellTop(int i) const {
  if (tops_.empty()) return 0;
  return tops_[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(tops_.size()) - 1))];
}

float ScrollList::ScrollSize() const {
  const float content = tops_.empty() ? 0 : tops_.back();
  return std::max(0.0f, content - viewSize.y);
}

void ScrollList::SetScrollPosition(float p) {
  // NaN would pass through clamp unchanged, so non-finite input becomes 0 first.
  position_ = std::clamp(std::isfinite(p) ? p : 0.0f, 0.0f, ScrollSize());
  Refresh();
}

void ScrollList::ReloadData(float factor) {
  // Walks a copy, because Recycle erases from active_.
  for (auto& [index, view] : std::map<int, Ref<GameObject>>(active_)) Recycle(index);
  active_.clear();
  tops_.clear();
  velocity_ = 0;
  ScrollListDelegate* d = Delegate();
  const int n = d ? std::max(0, d->GetNumberOfCells(*this)) : 0;
  float y = 0;
  for (int i = 0; i < n; ++i) {
    tops_.push_back(y);
    const float size = d->GetCellViewSize(*this, i);
    y += (std::isfinite(size) && size > 0 ? size : 0) + spacing;
  }
  // The closing element is the content height without trailing spacing: two cells of 100 with
  // spacing 10 give 0, 110, 210.
  tops_.push_back(n > 0 ? y - spacing : 0);
  position_ = std::clamp(factor, 0.0f, 1.0f) * ScrollSize();
  Refresh();
}

void ScrollList::JumpToDataIndex(int i, float scrollerOffset, float cellOffset) {
  if (tops_.size() < 2) return;
  const int n = static_cast<int>(tops_.size()) - 1;
  i = std::clamp(i, 0, n - 1);
  // The last entry's difference lacks the spacing, so it is added back to make cellOffset mean the
  // same for every entry.
  const float cellHeight = tops_[static_cast<size_t>(i) + 1] - tops_[static_cast<size_t>(i)] + (i == n - 1 ? spacing : 0);
  velocity_ = 0;
  SetScrollPosition(tops_[static_cast<size_t>(i)] + cellOffset * cellHeight - scrollerOffset * viewSize.y);
}

void ScrollList::Recycle(int index) {
  auto it = active_.find(index);
  if (it == active_.end()) return;
  if (GameObject* g = it->second.get()) {
    g->SetActive(false);
    auto t = viewTemplate_.find(g);
    pool_[t == viewTemplate_.end() ? std::string() : t->second].push_back(it->second);
  }
  active_.erase(it);
}

void ScrollList::Layout(int i, GameObject& view) {
  const float top = tops_[static_cast<size_t>(i)];
  // Only entries before the last have spacing inside their difference, so only they subtract it.
  const float height = tops_[static_cast<size_t>(i) + 1] - top - (i + 1 < static_cast<int>(tops_.size()) - 1 ? spacing : 0);
  // Local y: the view's top is +viewSize.y / 2; the cell's centre is below it.
  const float y = viewSize.y * 0.5f - (top - position_) - height * 0.5f;
  Vec3 p = view.localPosition();
  view.SetLocalPosition({p.x, y, p.z});
}

void ScrollList::Refresh() {
  ScrollListDelegate* d = Delegate();
  const int n = static_cast<int>(tops_.size()) - 1;
  if (!d || n <= 0) return;
  // Entries overlapping [position, position + view height].
  const float from = position_, to = position_ + viewSize.y;
  // Leaving out the closing height keeps the result at a real entry even when scrolled to the end.
  int first = static_cast<int>(std::upper_bound(tops_.begin(), tops_.end() - 1, from) - tops_.begin()) - 1;
  first = std::max(first, 0);
  int last = first;
  while (last + 1 < n && tops_[static_cast<size_t>(last) + 1] < to) ++last;
  // Recycling comes before the requests below, so a view that just left can serve a cell entering
  // in the same pass.
  for (auto& [index, view] : std::map<int, Ref<GameObject>>(active_)) {
    if (index < first || index > last || !view) Recycle(index);
  }
  for (int i = first; i <= last; ++i) {
    if (!active_.count(i)) {
      GameObject* v = d->GetCellView(*this, i, i);
      // The entry stays without a view and is asked for again on the next refresh.
      if (!v) continue;
      active_[i] = v;
    }
    if (GameObject* v = active_[i].get()) Layout(i, *v);
  }
}

bool ScrollList::PointInView(Vec2 p, float& unitsPerPixel) const {
  UIPlacement place;
  if (!PlacementOf(*gameObject(), place)) return false;
  const float scale = UIScale(place.toScreen);
  if (!(scale > 0)) return false;
  unitsPerPixel = 1.0f / scale;
  const Vec2 c = place.toScreen.Apply({0, 0});
  const float w = viewSize.x * scale, h = viewSize.y * scale;
  // Pointer y counts from the bottom of the screen, while the placement counts from the top.
  const Vec2 fromTop{p.x, static_cast<float>(Screen::height) - p.y};
  return std::abs(fromTop.x - c.x) <= w * 0.5f && std::abs(fromTop.y - c.y) <= h * 0.5f;
}

void ScrollList::OnUpdate() {
  const Pointer& p = Input::pointer();
  const float dt = Engine::Get().deltaTime();
  float upp = 1;
  if (p.wheelDelta() != 0 && PointInView(p.position(), upp)) {
    // A notch moves a step at once and leaves a little speed behind.
    SetScrollPosition(position_ - p.wheelDelta() * wheelStep);
    velocity_ = -p.wheelDelta() * wheelStep * 2.0f;
  }
  if (p.GetButtonDown()) {
    pressedInView_ = PointInView(p.position(), upp);
    dragging_ = false;
    if (pressedInView_) {
      unitsPerPixel_ = upp;
      pressY_ = lastY_ = p.position().y;
      velocity_ = 0;  // a touch catches the coasting list
    }
  } else if (p.GetButton() && pressedInView_) {
    const float y = p.position().y;
    if (!dragging_ && std::abs(y - pressY_) > dragThreshold) {
      dragging_ = true;
      lastY_ = pressY_;  // the content follows the finger from where it went down
      if (auto* buttons = Engine::Get().GetSystem<UIButtonInput>()) buttons->CancelPress();
      if (onBeginDrag) onBeginDrag();
    }
    if (dragging_) {
      // Pointer y grows upwards, and so does the scroll position.
      const float moved = (y - lastY_) * unitsPerPixel_;
      lastY_ = y;
      SetScrollPosition(position_ + moved);
      const float v = dt > 0 ? moved / dt : 0;
      // At a steady 1000 units per second, starting from rest, this gives 600, then 840.
      velocity_ = 0.6f * v + 0.4f * velocity_;  // smoothed, for the coast after the release
    }
  } else if (pressedInView_ && !p.GetButton()) {
    pressedInView_ = false;
    // Only a real drag leaves speed for coasting.
    if (!dragging_) velocity_ = 0;
    dragging_ = false;
  }
  if (!dragging_ && velocity_ != 0) {
    const float before = position_;
    SetScrollPosition(position_ + velocity_ * dt);
    // Raising to dt makes the slowdown independent of frame rate: at 0.135, half a second keeps
    // about 37%.
    velocity_ *= std::pow(std::clamp(decelerationRate, 0.0f, 1.0f), dt);
    // An unchanged position means the clamp held the list at an end.
    if (std::abs(velocity_) < 5.0f || position_ == before) velocity_ = 0;
  }
}

LW_REGISTER_COMPONENT(ScrollList, Component)

}  // namespace lw
