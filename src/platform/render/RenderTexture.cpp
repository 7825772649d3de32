/*
 * Shares pictures by name without keeping them alive: the registry holds weak pointers, so Named
 * makes a new, empty texture once the last holder has let go.
 */
#include "platform/render/RenderTexture.h"

#include <map>

namespace lw {
namespace {
std::map<std::string, std::weak_ptr<RenderTexture>>& Registry() {
  static std::map<std::string, std::weak_ptr<RenderTexture>> textures;
  return textures;
}
std::uint64_t gNextId = 1;
}  // namespace

RenderTexture::RenderTexture(std::string name) : name_(std::move(name)), id_(gNextId++) {}

std::shared_ptr<RenderTexture> RenderTexture::Named(const std::string& name) {
  auto& reg = Registry();
  if (auto live = reg[name].lock()) return live;
  auto made = std::make_shared<RenderTexture>(name);
  reg[name] = made;
  return made;
}

std::shared_ptr<RenderTexture> RenderTexture::Find(const std::string& name) {
  auto& reg = Registry();
  auto it = reg.find(name);
  return it == reg.end() ? nullptr : it->second.lock();
}

bool RenderTexture::Write(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // Widened before multiplying, so large sizes do not overflow int; 2 x 2 needs 16 bytes. A
  // refused write keeps the old picture and version.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  pixels_.assign(rgba.begin(), rgba.end());
  width_ = width;
  height_ = height;
  ++version_;
  return true;
}

void RenderTexture::SetNativeSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  nativeWidth_ = width;
  nativeHeight_ = height;
}

void RenderTexture::Clear() {
  pixels_.clear();
  width_ = height_ = 0;
  // Clearing counts as a change, so a backend can notice the picture is gone.
  ++version_;
}

}  // namespace lw
