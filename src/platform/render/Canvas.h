// The drawing surface: a window on screen, or an offscreen image for headless
// runs and tests. Both backends draw through the same SDL renderer code, so a
// headless screenshot shows exactly what the window would.
//
// Coordinates: world space is y-up and seen through an orthographic camera;
// screen space is in pixels with y from the TOP (as SDL gives it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Affine2.h"
#include "platform/core/Math.h"

namespace lw {

struct CanvasEvent {
  // Paused: the window lost the focus, was minimised or the app went to the
  // background; Resumed: it came back. Each may repeat; the receiver keeps state.
  enum Kind { PointerDown, PointerMove, PointerUp, Quit, Resized, Wheel, Paused, Resumed } kind;
  float x = 0, y = 0;  // pixels, y from the top as SDL gives
  int width = 0, height = 0;  // Resized: the new drawable size in pixels
  float wheel = 0;  // Wheel: notches turned, positive away from the user (scroll up)
  // Pointer events from a touch screen: the number of fingers on the screen
  // after this event (0 for the mouse). A second finger going down or up is
  // reported as a PointerMove at the primary pointer's last position.
  int touches = 0;
};

class Canvas {
 public:
  // A resizable window of the given size (shrunk to fit the display, keeping
  // its shape). nullptr and an error line when there is no display.
  static std::unique_ptr<Canvas> CreateWindow(int width, int height, const std::string& title);
  // An offscreen RGBA image; needs no display and no video system.
  static std::unique_ptr<Canvas> CreateHeadless(int width, int height);

  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const;   // drawable pixels (a high-density window has more pixels than points)
  int height() const;
  bool headless() const;

  // World view: orthographic camera centred at `center`; `orthoSize` is half
  // the view height in world units, half the width is orthoSize * aspect.
  // A size that is not a positive finite number is refused (error line).
  void SetView(Vec2 center, float orthoSize);
  Vec2 viewCenter() const;
  float orthoSize() const;
  float aspect() const;          // width / height
  float pixelsPerUnit() const;   // height / (2 * orthoSize), the same on both axes

  Vec2 WorldToScreen(Vec2 world) const;          // pixels, y from the top
  Vec2 ScreenToWorld(Vec2 pixelsFromTop) const;
  // The same with screen y measured from the bottom, as the pointer reports it.
  Vec2 WorldToScreenFromBottom(Vec2 world) const;
  Vec2 ScreenFromBottomToWorld(Vec2 pixelsFromBottom) const;
  // World to pixels-from-top as a matrix, for callers that batch their own points.
  Affine2 ViewMatrix() const;

  // Starts a frame. What is drawn until the frame ends (Present, SavePng,
  // PixelAt, the next Clear) is recorded and compared with the last frame:
  // only the regions that differ are drawn again (docs/engine.md, "Drawing").
  void Clear(Color c);
  // The next frame is drawn in full, as if nothing had been drawn before.
  void RedrawAll();

  // World-space drawing. `m` is applied before the view (a scene object's
  // world matrix). Fully transparent colours draw nothing.
  void FillConvex(std::span<const Vec2> pts, Color c, const Affine2& m = Affine2::Identity());
  // Any closed outline, concave or crossing itself, filled by the non-zero
  // winding rule (TriangulateOutline).
  void FillPolygon(std::span<const Vec2> pts, Color c, const Affine2& m = Affine2::Identity());
  // FillPolygon of `outline` with each point placed by `place` (then seen
  // through the view): the triangles are cut from the outline itself and
  // kept, so a shape that moves every frame (an animated part) is not
  // triangulated again. The same pixels as FillPolygon of the placed points,
  // but for vertices within a rounding step of a pixel's edge.
  void FillPlacedPolygon(std::span<const Vec2> outline, const Affine2& place, Color c);
  // Under a non-uniform scale the circle becomes the matching ellipse.
  void FillCircle(Vec2 center, float radius, Color c, const Affine2& m = Affine2::Identity());
  // Width is in world units and is not scaled by `m` (m only places the points).
  // Round joins and caps; translucent strokes are composited once, so the
  // overlaps at joins do not show darker.
  void StrokePolyline(std::span<const Vec2> pts, float width, Color c, bool closed = false,
                      const Affine2& m = Affine2::Identity());

  // Screen-space drawing (user interface): pixels, y from the top.
  void FillRectScreen(float x, float y, float w, float h, Color c);
  void FillRoundRectScreen(float x, float y, float w, float h, float radius, Color c);
  // A picture stretched into the rectangle, faded by `alpha`. The canvas keeps
  // a streaming texture per picture id and uploads the pixels only when the
  // version changed since the last upload (at most a few pictures are kept).
  struct Picture {
    std::uint64_t id = 0;
    std::uint64_t version = 0;
    const std::uint8_t* rgba = nullptr;  // width × height × 4 bytes, rows top first
    int width = 0, height = 0;
  };
  void DrawPictureScreen(const Picture& picture, float x, float y, float w, float h, float alpha = 1);

  // Text. sizePx is the font size (em) in pixels. The anchor is placed at the
  // fraction (alignX, alignY) of the text box: (0, 0) is its top-left corner,
  // (0.5, 0.5) its centre, (1, 1) its bottom-right, in both screen and world
  // calls. Lines split at '\n' and are aligned by alignX. World text stays
  // upright; heightWorld is the font size in world units.
  void DrawTextScreen(std::string_view utf8, Vec2 anchorPx, float sizePx, Color c,
                      float alignX = 0.5f, float alignY = 0.5f, bool bold = false);
  // The same with a ring of colour `ring`, `ringPx` pixels wide, around every
  // glyph (drawn first, from one cached texture), the text on top.
  void DrawTextOutlinedScreen(std::string_view utf8, Vec2 anchorPx, float sizePx, Color c, Color ring, float ringPx,
                              float alignX = 0.5f, float alignY = 0.5f, bool bold = false);
  void DrawTextWorld(std::string_view utf8, Vec2 anchorWorld, float heightWorld, Color c,
                     float alignX = 0.5f, float alignY = 0.5f, bool bold = false);
  // The text box in pixels (width, height); (0, 0) when the font is missing.
  Vec2 MeasureTextScreen(std::string_view utf8, float sizePx, bool bold = false);
  // Font files; an empty bold path uses the regular file with a synthetic bold.
  // Clears the font and text caches.
  void SetFontPath(const std::string& regular, const std::string& bold = "");
  static const char* DefaultFontPath();
  static const char* DefaultBoldFontPath();

  // The current frame as a PNG (written beside the target and renamed over it,
  // so a failed write leaves no partial file). On a window call it before
  // Present: the frame is read back from the renderer.
  bool SavePng(const std::string& path);
  // One pixel of the current frame (tests); out of range gives transparent black.
  Color PixelAt(int x, int y) const;

  // What drawing the last finished frame took (the bench shows it; tests read
  // it). Counted from the end of the frame before to the end of this one.
  struct DrawStats {
    int commands = 0;       // draw commands the frame recorded
    int drawn = 0;          // commands drawn again, once per changed region each touches
    int geometryCalls = 0;  // SDL_RenderGeometry calls (on a graphics device: its draw batches)
    int textureCopies = 0;  // textures drawn by copy (text, pictures and stroke layers off a device)
    int spanFills = 0;      // batches the canvas filled itself on a software image
    int textRenders = 0;    // strings rendered to a texture (the rest came from the cache)
  };
  DrawStats lastFrameStats() const;
  // On a graphics device, triangle commands next to each other in draw order
  // that share their texture and blending are sent as one geometry call (on by
  // default). Off, each command is its own call: what is drawn is the same, which
  // tests compare. Software images are filled by the canvas and are not batched.
  void SetGeometryBatching(bool on);
  // The screen triangles (three points each, in pixels) of the last finished
  // frame's commands, in draw order: tests compare how a shape was cut up.
  std::vector<Vec2> FrameTriangles() const;

  void Present();                         // window: show the frame; headless: nothing
  // Window: SDL events since the last call. Mouse (left button) and touch are
  // one pointer: the first finger down while nothing is pressed becomes the
  // pointer until it lifts; SDL's synthetic mouse events for touches are dropped.
  // Losing focus while pressed reports a PointerUp. Headless: always empty.
  std::vector<CanvasEvent> PollEvents();

  struct Impl;

 private:
  explicit Canvas(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl;
};

}  // namespace lw
