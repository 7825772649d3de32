// A picture that code writes and the screen shows: RGBA bytes, rows top first,
// with a version that moves on at every write so a drawing backend uploads it
// only when it changed. Found by name ("CrossTVVertical"): whoever writes it
// (a video player) and whoever shows it (a RawImage) need not know each other.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lw {

class RenderTexture {
 public:
  // The texture of that name, made empty on first use. Lives while someone holds it.
  static std::shared_ptr<RenderTexture> Named(const std::string& name);
  // The texture of that name if someone holds it, else nullptr.
  static std::shared_ptr<RenderTexture> Find(const std::string& name);

  // Copies a width × height RGBA picture; a size that does not match the bytes is refused.
  bool Write(const std::vector<std::uint8_t>& rgba, int width, int height);
  void Clear();
  // The size the texture is made for, in pixels, as its owner declares it
  // (a video screen of 140 x 248); 0 x 0 when nobody did. Pictures written
  // later keep it; a UI image that takes the texture's native size uses it.
  void SetNativeSize(int width, int height);
  int nativeWidth() const { return nativeWidth_; }
  int nativeHeight() const { return nativeHeight_; }

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return pixels_.empty(); }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  std::uint64_t version() const { return version_; }
  std::uint64_t id() const { return id_; }  // unique in the run, never reused

  explicit RenderTexture(std::string name);

 private:
  std::string name_;
  int width_ = 0, height_ = 0;
  int nativeWidth_ = 0, nativeHeight_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t version_ = 0;
  std::uint64_t id_;
};

}  // namespace lw
