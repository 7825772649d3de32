// User-interface pieces: the canvas scaler, text labels, images, groups with
// a shared transparency, and buttons. UI objects are laid out in canvas units
// (the reference resolution scaled to the screen).
#pragma once

#include <functional>
#include <string>

#include "platform/core/Math.h"
#include "platform/core/ComponentRegistry.h"

namespace lw {

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
template <>
struct EnumNames<ScaleMode> {
  static constexpr const char* names[] = {"ConstantPixelSize", "ScaleWithScreenSize"};
};

// scale = 2^lerp(log2(W / rw), log2(H / rh), match); the canvas measures screen / scale.
class CanvasScaler final : public Component {
 public:
  ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
  Vec2 referenceResolution{1080, 1920};
  float matchWidthOrHeight = 0.5f;
  float ScaleFactor(int screenWidth, int screenHeight) const;
  static void Fields(FieldList<CanvasScaler>& f) {
    f.Add("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Add("referenceResolution", &CanvasScaler::referenceResolution)
        .Add("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
  }
};

// Keeps a UI object at its distance from one edge of the canvas: positions
// are authored on the reference resolution, and a screen of another shape
// gives the canvas more (or less) room in one direction. `Top` moves the
// object by half the extra height, so a bar authored 110 units below the top
// stays 110 units below the top on a 9:20 phone. `Center` (the default for
// objects without the component) leaves it where it is.
enum class CanvasEdge { Center, Top, Bottom, Left, Right };
template <>
struct EnumNames<CanvasEdge> {
  static constexpr const char* names[] = {"Center", "Top", "Bottom", "Left", "Right"};
};

class ScreenAnchor final : public Component {
 public:
  CanvasEdge edge = CanvasEdge::Top;
  // The shift in canvas units for a canvas of `canvasSize` authored at `reference`.
  Vec2 Offset(Vec2 canvasSize, Vec2 reference) const;
  static void Fields(FieldList<ScreenAnchor>& f) { f.Add("edge", &ScreenAnchor::edge); }
};

class CanvasGroup final : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  static void Fields(FieldList<CanvasGroup>& f) {
    f.Add("alpha", &CanvasGroup::alpha).Add("interactable", &CanvasGroup::interactable).Add("blocksRaycasts", &CanvasGroup::blocksRaycasts);
  }
};

class Text : public Component {
 public:
  std::string text;
  float fontSize = 48;  // canvas units
  Color color{1, 1, 1, 1};
  bool bold = true;
  int sortingOrder = 100;
  // A ring of this colour around every glyph, `outlineWidth` canvas units
  // wide (0: none), so the label reads on whatever is behind it.
  Color outlineColor{0.1f, 0.11f, 0.18f, 1};
  float outlineWidth = 0;
  static void Fields(FieldList<Text>& f) {
    f.Add("text", &Text::text).Add("fontSize", &Text::fontSize).Add("color", &Text::color).Add("bold", &Text::bold)
        .Add("sortingOrder", &Text::sortingOrder).Add("outlineColor", &Text::outlineColor)
        .Add("outlineWidth", &Text::outlineWidth);
  }
};

class Image final : public Component {
 public:
  Vec2 size{100, 100};  // canvas units
  Color color{1, 1, 1, 1};
  float cornerRadius = 0;
  std::string icon;     // a vector icon drawn on it by name ("play", "back", "skip", "hint", ...)
  int sortingOrder = 90;
  static void Fields(FieldList<Image>& f) {
    f.Add("size", &Image::size).Add("color", &Image::color).Add("cornerRadius", &Image::cornerRadius)
        .Add("icon", &Image::icon).Add("sortingOrder", &Image::sortingOrder);
  }
};

// Shows a named RenderTexture (a video player's picture, say) stretched to
// `size`, tinted by `color`. Nothing is drawn while the texture is empty.
class RawImage : public Component {
 public:
  Vec2 size{100, 100};  // canvas units
  Color color{1, 1, 1, 1};
  std::string texture;  // RenderTexture name
  int sortingOrder = 90;
  // Makes `size` the texture's native size (its declared size, else the
  // picture it holds), one canvas unit a pixel. False, and `size` kept, when
  // the texture does not exist or has no size yet.
  bool SetNativeSize();
  static void Fields(FieldList<RawImage>& f) {
    f.Add("size", &RawImage::size).Add("color", &RawImage::color).Add("texture", &RawImage::texture)
        .Add("sortingOrder", &RawImage::sortingOrder);
  }
};

class Button : public Component {
 public:
  bool interactable = true;
  std::function<void()> onClick;  // bound by code
  Ref<Component> target;   // or bound by the scene: an operation of this component
  std::string method;      // by its name (see SceneActions)
  void OnCreate() override;
  // Runs what the click is bound to.
  void Click();
  static void Fields(FieldList<Button>& f) {
    f.Add("interactable", &Button::interactable).Add("target", &Button::target).Add("method", &Button::method);
  }
};

}  // namespace lw
