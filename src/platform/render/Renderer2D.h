// Draws the scene on a canvas: the world through the main camera, then the
// user interface on top.
//
// World: every active ShapeRenderer, LineRenderer (two points or more),
// SkeletonAnimation and ParticleEffect outside a UI canvas, by sortingOrder and
// then tree order (skeletons count as order 0). UI: Images (rounded rectangle
// and a named icon), Texts and ShapeRenderers under a CanvasScaler, laid out as
// in UILayout.h, by sortingOrder and then tree order, faded by CanvasGroups.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/render/DrawShape.h"
#include "platform/core/Engine.h"

namespace lw {

class Canvas;
class Component;
class GameObject;

class Renderer2D : public EngineSystem {
 public:
  explicit Renderer2D(Canvas& canvas);
  // Draws the current scene of the live engine. Also sets Screen to the
  // canvas size, so that camera and pointer conversions match the picture.
  void Draw();
  // A window: Draw and Present. Headless: nothing (screenshots call Draw).
  void EndFrame() override;
  Canvas& canvas() { return canvas_; }

  // The fill colour when there is no camera.
  static constexpr Color kNoCameraColor{0.12f, 0.12f, 0.16f, 1};

 private:
  struct Item {
    enum Kind { Shape, Line, Skeleton, Particles, UIImage, UIText, UIShape } kind;
    int order = 0;
    int seq = 0;  // tree order
    const Component* component = nullptr;
    Affine2 matrix;  // world items: the object's world matrix; UI: canvas space to screen pixels
    float alpha = 1;
    bool faded = false;  // a button that cannot be used
  };
  class Collector;
  void DrawItem(const Item& item);
  void DrawShapeRenderer(const Item& item, const Affine2& m, float widthScale);
  void DrawImage(const Item& item);
  void DrawText(const Item& item);

  Canvas& canvas_;
  std::vector<Item> world_, ui_;
  std::vector<DrawShape> shapes_;
  std::vector<Vec2> points_;
  std::set<std::string> reported_;  // problems already logged once
  const GameObject* pressed_ = nullptr;  // the object of the button held down, this draw
};

}  // namespace lw
