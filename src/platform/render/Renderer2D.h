// Draws the scene on a canvas: the world through the main camera, then the
// screen passes (the user interface, platform/ui/UIRenderer.h) on top.
//
// World: every active ShapeRenderer, LineRenderer (two points or more),
// SkeletonAnimation and ParticleEffect outside the subtrees a screen pass owns,
// by sortingOrder and then tree order (skeletons count as order 0).
#pragma once

#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/render/DrawShape.h"
#include "platform/render/ScreenPass.h"
#include "platform/core/Engine.h"

namespace lw {

class Canvas;
class Component;
class GameObject;
class ShapeRenderer;

class Renderer2D : public EngineSystem {
 public:
  explicit Renderer2D(Canvas& canvas);
  // Passes are drawn in the order added; not owned, they outlive the renderer's use.
  void AddScreenPass(ScreenPass* pass) { passes_.push_back(pass); }
  // Draws the current scene of the live engine. Also sets Screen to the
  // canvas size, so that camera and pointer conversions match the picture.
  void Draw();
  // A window: Draw and Present. Headless: nothing (screenshots call Draw).
  void EndFrame() override;
  Canvas& canvas() { return canvas_; }

  // A ShapeRenderer through matrix `m` (shape units to the canvas's world),
  // outline widths times `widthScale`, colours times `alpha`. For screen passes.
  void DrawShapeRenderer(const ShapeRenderer& shape, const Affine2& m, float widthScale, float alpha);
  // Logs `message` as an error the first time `key` is reported by this renderer.
  void ReportOnce(const std::string& key, const std::string& message);

  // The fill colour when there is no camera.
  static constexpr Color kNoCameraColor{0.12f, 0.12f, 0.16f, 1};

 private:
  struct Item {
    enum Kind { Shape, Line, Skeleton, Particles } kind;
    int order = 0;
    int seq = 0;  // tree order
    const Component* component = nullptr;
    Affine2 matrix;  // the object's world matrix
  };
  // What a component's class draws as, or -1 for nothing. Found by
  // dynamic_cast once per class and kept by its type: a level walks hundreds
  // of components a frame, most of which draw nothing.
  int DrawnAs(const Component& component);
  std::vector<std::pair<const std::type_info*, int>> drawnAs_;
  void Collect(GameObject& object, const Affine2& parentWorld);
  void DrawItem(const Item& item);

  Canvas& canvas_;
  std::vector<ScreenPass*> passes_;
  std::vector<Item> world_;
  int seq_ = 0;
  std::vector<Vec2> points_;
  std::set<std::string> reported_;  // problems already logged once
};

}  // namespace lw
