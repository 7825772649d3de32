// Draws the user interface over the world: the renderer's screen pass for
// everything under a CanvasScaler, laid out as in UILayout.h. Images (a
// rounded rectangle and a named icon), RawImages (a RenderTexture), Texts and ShapeRenderers, by
// sortingOrder and then tree order, faded by CanvasGroups; a button that
// cannot be used looks faded, the one held down a little darker.
#pragma once

#include <memory>
#include <vector>

#include "platform/render/Renderer2D.h"

namespace lw {

class UIRenderer : public ScreenPass {
 public:
  bool Owns(const GameObject& object) const override;
  void Draw(Renderer2D& renderer, const std::vector<std::unique_ptr<GameObject>>& roots) override;

 private:
  struct Item {
    enum Kind { Image, Text, Shape, Picture } kind;
    int order = 0;
    int seq = 0;  // tree order
    const Component* component = nullptr;
    Affine2 matrix;  // canvas space to screen pixels
    float alpha = 1;
    bool faded = false;  // a button that cannot be used
  };
  class Collector;
  void DrawItem(Renderer2D& renderer, const Item& item);
  void DrawImage(Renderer2D& renderer, const Item& item);
  void DrawText(Renderer2D& renderer, const Item& item);
  void DrawPicture(Renderer2D& renderer, const Item& item);

  std::vector<Item> items_;
  const GameObject* pressed_ = nullptr;  // the object of the button held down, this draw
};

}  // namespace lw
