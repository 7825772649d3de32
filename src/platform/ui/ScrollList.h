// A vertical recycling scroll list. It asks its delegate how many cells there
// are, how tall each is and, for each cell that comes into view, for a view;
// views that leave the view go back to a pool per template and are handed out
// again. The list scrolls by dragging (a press inside its view that moves past
// a few pixels stops being a button press), by the mouse wheel, and keeps a
// released drag's speed, slowing down, until it stops or meets an end.
//
// Canvas units throughout. The view is `viewSize` centred on the list's
// object; cell views are children of it, placed top to bottom with `spacing`
// between them. The scroll position is how far the content's top has moved
// up past the view's top, 0 (top) to ScrollSize().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"

namespace lw {

class ScrollList;

class ScrollListDelegate {
 public:
  virtual int GetNumberOfCells(ScrollList& scroller) = 0;
  virtual float GetCellViewSize(ScrollList& scroller, int dataIndex) = 0;
  // A view for the entry, usually scroller.GetCellView(template) filled with its data.
  virtual GameObject* GetCellView(ScrollList& scroller, int dataIndex, int cellIndex) = 0;

 protected:
  ~ScrollListDelegate() = default;
};

class ScrollList : public Component {
 public:
  Vec2 viewSize{1080, 1400};
  float spacing = 0;
  float decelerationRate = 0.135f;  // share of the speed kept after one second of coasting
  float wheelStep = 275;            // canvas units per wheel notch
  float dragThreshold = 12;         // pixels before a press becomes a drag
  // Called when a drag begins (the page-turn sound).
  std::function<void()> onBeginDrag;

  // The delegate is a component; the list holds a handle to it.
  void SetDelegate(Component* delegate);
  // A view of the kind `key` (its template): a pooled one when one is free,
  // else `make(parent)` builds a new one under the list's object. Null when
  // make gives none.
  GameObject* GetCellView(const std::string& key, const std::function<GameObject*(GameObject* parent)>& make);
  // Asks the delegate again for everything and shows the content scrolled to
  // `scrollPositionFactor` of its range (0 top, 1 bottom). Stops any coasting.
  void ReloadData(float scrollPositionFactor = 0);
  // Places entry `dataIndex` so that the point at `cellOffset` of its height
  // (spacing included) is at `scrollerOffset` of the view's height, both from
  // the top, within the scroll range. Immediate.
  void JumpToDataIndex(int dataIndex, float scrollerOffset = 0, float cellOffset = 0);

  float ScrollPosition() const { return position_; }
  void SetScrollPosition(float position);
  float ScrollSize() const;  // how far the content can move: content height - view height, at least 0
  float velocity() const { return velocity_; }
  bool dragging() const { return dragging_; }
  // The views now shown, by entry index.
  const std::map<int, Ref<GameObject>>& activeCells() const { return active_; }
  // The top of entry i from the content's top.
  float CellTop(int dataIndex) const;

  void OnUpdate() override;

  static void Fields(FieldList<ScrollList>& f) {
    f.Add("viewSize", &ScrollList::viewSize)
        .Add("spacing", &ScrollList::spacing)
        .Add("decelerationRate", &ScrollList::decelerationRate)
        .Add("wheelStep", &ScrollList::wheelStep)
        .Add("dragThreshold", &ScrollList::dragThreshold);
  }

 private:
  ScrollListDelegate* Delegate() const;
  void Refresh();  // recycles what left the view, asks for what came in
  void Recycle(int dataIndex);
  void Layout(int dataIndex, GameObject& view);
  bool PointInView(Vec2 screenFromBottom, float& unitsPerPixel) const;

  Ref<Component> delegate_;
  std::vector<float> tops_;  // per entry, then the content height
  std::map<int, Ref<GameObject>> active_;
  std::map<std::string, std::vector<Ref<GameObject>>> pool_;
  std::map<const GameObject*, std::string> viewTemplate_;
  float position_ = 0;
  float velocity_ = 0;
  // The press inside the view.
  bool pressedInView_ = false, dragging_ = false;
  float pressY_ = 0, lastY_ = 0, unitsPerPixel_ = 1;
};

}  // namespace lw
