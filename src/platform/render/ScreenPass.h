// A pass of the renderer drawn after the world, in screen space (the user
// interface is one: platform/ui/UIRenderer.h).
#pragma once

#include <memory>
#include <vector>

namespace lw {

class GameObject;
class Renderer2D;

// Something drawn after the world in screen space that owns whole subtrees of
// the scene: an object it owns is not world, nor is anything under it.
class ScreenPass {
 public:
  virtual ~ScreenPass() = default;
  // Whether `object` (active, reached by the world walk) and its subtree belong to this pass.
  virtual bool Owns(const GameObject& object) const = 0;
  // Draws this pass over the world, on `renderer.canvas()`.
  virtual void Draw(Renderer2D& renderer, const std::vector<std::unique_ptr<GameObject>>& roots) = 0;
};

}  // namespace lw
