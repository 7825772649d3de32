// Where things land on the screen. Objects under a CanvasScaler are user
// interface: their positions are canvas units from the canvas centre (x right,
// y up), the canvas being the screen divided by the scaler's factor. Every
// other object is in the world. The renderer draws with this layout and the
// button input hit-tests with it, so what is seen is what gets clicked.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/core/Math.h"

namespace lw {

class Button;
class CanvasScaler;
class GameObject;
class Image;

struct UIPlacement {
  Affine2 toScreen;            // the object's canvas space to screen pixels, y from the top
  float alpha = 1;             // every enabled CanvasGroup on and above the object, multiplied
  bool interactable = true;    // false when such a group says so
  bool blocksRaycasts = true;  // false when such a group lets the pointer through
  const CanvasScaler* canvas = nullptr;
};

struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;  // pixels, y from the top; (x, y) is the top-left corner
  bool Contains(Vec2 px) const { return px.x >= x && px.x <= x + w && px.y >= y && px.y <= y + h; }
};

// The rectangle an Image fills: its size centred on the object and scaled with
// it. Rotation is not applied: UI rectangles stay upright.
ScreenRect ImageRect(const Image& image, const Affine2& toScreen);
// Pixels per canvas unit under a placement (the mean of the two axes).
float UIScale(const Affine2& toScreen);

// The enabled CanvasScaler on `object`, if any: such an object starts a canvas,
// and it and everything under it are user interface.
const CanvasScaler* CanvasScalerOn(const GameObject& object);

// Visits the scene in tree order (an object before its children, children in
// order), skipping inactive objects with everything under them.
class SceneVisitor {
 public:
  virtual ~SceneVisitor() = default;
  virtual void World(GameObject& /*object*/, const Affine2& /*worldMatrix*/) {}
  virtual void UI(GameObject& /*object*/, const UIPlacement& /*placement*/) {}
};
void VisitScene(const std::vector<std::unique_ptr<GameObject>>& roots, int screenWidth, int screenHeight,
                SceneVisitor& visitor);

struct UIHit {
  bool overUI = false;       // a raycast-blocking Image is under the point
  Button* button = nullptr;  // the button a click there goes to, if any
};
// What the pointer meets at `px` (pixels, y from the top): the topmost Image
// (in draw order) whose rectangle holds the point, under no group that lets the
// pointer through. Its button is the first Button on it or above it (up to its
// canvas) that is enabled and interactable, under no group that forbids it.
UIHit HitTestUI(const std::vector<std::unique_ptr<GameObject>>& roots, int screenWidth, int screenHeight, Vec2 px);
// The same on the live engine's scene and the Screen size; pointer position
// from the bottom, as the Pointer reports it. Nothing without an engine.
UIHit HitTestUIFromBottom(Vec2 screenFromBottom);

}  // namespace lw
