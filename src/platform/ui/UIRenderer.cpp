/*
 * Paints the user interface in two passes, so that sorting order comes before tree order in
 * deciding what covers what. Draw notes which button is held, then walks the scene with Collector,
 * which turns drawable components into items holding a copy of their matrix and alpha. The sorted
 * items go through DrawItem to the routine for their kind, which works out pixels from the stored
 * matrix. The item list and the held object are members rebuilt by each Draw, and the drawing
 * routines rely on both.
 */
#include "platform/ui/UIRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/render/Canvas.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/ShapeRenderer.h"
#include "platform/ui/UIButtonInput.h"
#include "platform/ui/UIElements.h"
#include "platform/ui/UIIcons.h"
#include "platform/ui/UILayout.h"

namespace lw {
namespace {

constexpr Color kInk{0.1f, 0.11f, 0.18f, 1};
constexpr Color kIconLight{1, 1, 1, 1};

bool FinitePositive(float v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Gathers what to draw while the scene is walked.
class UIRenderer::Collector : public SceneVisitor {
 public:
  explicit Collector(UIRenderer& r) : r_(r) {}

  void UI(GameObject& g, const UIPlacement& place) override {
    // Skips this object alone; the walk still visits its children, whose alpha is also zero
    // because groups multiply.
    if (place.alpha <= 0) return;
    for (auto& c : g.components()) {
      if (!c->enabled()) continue;
      const Component* comp = c.get();
      if (auto* img = dynamic_cast<const lw::Image*>(comp)) {
        // The reference points into items_, and a later Add may reallocate the vector, so it must
        // be used before the next one.
        Item& it = Add(Item::Image, img->sortingOrder, comp, place);
        // A button that cannot be used is shown faded.
        const Button* b = g.GetComponent<Button>();
        // Looks for a Button on this same object, so an image on a child of the button is not
        // faded by it. A disabled Button component does not fade the image either.
        it.faded = b && b->enabled() && (!b->interactable || !place.interactable);
      } else if (auto* t = dynamic_cast<const lw::Text*>(comp)) {
        if (!t->text.empty()) Add(Item::Text, t->sortingOrder, comp, place);
      } else if (auto* raw = dynamic_cast<const lw::RawImage*>(comp)) {
        if (!raw->texture.empty()) Add(Item::Picture, raw->sortingOrder, comp, place);
      } else if (auto* s = dynamic_cast<const ShapeRenderer*>(comp)) {
        Add(Item::Shape, s->sortingOrder, comp, place);
      }
    }
  }

 private:
  Item& Add(Item::Kind kind, int order, const Component* c, const UIPlacement& place) {
    // The component pointer is borrowed, so the scene must stay unchanged until the items are
    // drawn. seq_ records the order of the walk.
    r_.items_.push_back({kind, order, seq_++, c, place.toScreen, place.alpha, false});
    return r_.items_.back();
  }
  UIRenderer& r_;
  int seq_ = 0;
};

// Tests the object itself, not its parents: true where a canvas starts, and only if the scaler is
// enabled.
bool UIRenderer::Owns(const GameObject& object) const { return CanvasScalerOn(object) != nullptr; }

void UIRenderer::Draw(Renderer2D& renderer, const std::vector<std::unique_ptr<GameObject>>& roots) {
  items_.clear();
  // Cleared first so that an earlier press does not linger when there is no engine, no button
  // input or no held button.
  pressed_ = nullptr;
  if (Engine* e = Engine::Current()) {
    if (auto* input = e->GetSystem<UIButtonInput>()) {
      if (Button* held = input->pressedButton()) pressed_ = held->gameObject();
    }
  }
  Canvas& canvas = renderer.canvas();
  Collector collect(*this);
  VisitScene(roots, canvas.width(), canvas.height(), collect);
  // std::sort does not keep equal items in place, so seq breaks ties: (90, 3) comes before (90,
  // 7), and both before (100, 1). Later items land on top, which agrees with the hit test, where
  // the last of equal order wins.
  auto byOrder = [](const Item& a, const Item& b) { return a.order != b.order ? a.order < b.order : a.seq < b.seq; };
  std::sort(items_.begin(), items_.end(), byOrder);
  for (const Item& it : items_) DrawItem(renderer, it);
}

void UIRenderer::DrawItem(Renderer2D& renderer, const Item& it) {
  switch (it.kind) {
    case Item::Shape: {
      // Canvas units through the UI placement; the canvas's world calls get a
      // matrix that undoes the view, and widths are turned into world units.
      Canvas& canvas = renderer.canvas();
      const Affine2 m = canvas.ViewMatrix().Inverse() * it.matrix;
      renderer.DrawShapeRenderer(*static_cast<const ShapeRenderer*>(it.component), m,
                                 UIScale(it.matrix) / canvas.pixelsPerUnit(), it.alpha);
      break;
    }
    case Item::Image:
      DrawImage(renderer, it);
      break;
    case Item::Text:
      DrawText(renderer, it);
      break;
    case Item::Picture:
      DrawPicture(renderer, it);
      break;
  }
}

void UIRenderer::DrawPicture(Renderer2D& renderer, const Item& it) {
  auto* raw = static_cast<const lw::RawImage*>(it.component);
  const auto texture = RenderTexture::Find(raw->texture);
  if (!texture || texture->empty()) return;
  // Upright and centred on the object, like an Image of the same size.
  const Vec2 centre = it.matrix.Apply({0, 0});
  // The column lengths give the scale without rotation or the y flip: at d = -2 and c = 0, sy is
  // 2, so a height of 100 becomes 200 pixels.
  const float sx = std::sqrt(it.matrix.a * it.matrix.a + it.matrix.b * it.matrix.b);
  const float sy = std::sqrt(it.matrix.c * it.matrix.c + it.matrix.d * it.matrix.d);
  const float w = raw->size.x * sx, h = raw->size.y * sy;
  // Zero, negative and NaN sizes all stop here. ImageRect differs in taking the absolute size.
  if (!(w > 0) || !(h > 0)) return;
  Canvas::Picture pic{texture->id(), texture->version(), texture->pixels().data(), texture->width(), texture->height()};
  renderer.canvas().DrawPictureScreen(pic, centre.x - w * 0.5f, centre.y - h * 0.5f, w, h, raw->color.a * it.alpha);
}

void UIRenderer::DrawImage(Renderer2D& renderer, const Item& it) {
  Canvas& canvas = renderer.canvas();
  auto* img = static_cast<const lw::Image*>(it.component);
  const ScreenRect r = ImageRect(*img, it.matrix);
  if (!(r.w > 0) || !(r.h > 0)) return;
  Color c = img->color;
  // Fading takes precedence over the pressed look, which applies only to images on the held
  // button's own object.
  if (it.faded) {
    c = WithAlpha(Scaled(c, 0.78f), 0.5f);
  } else if (pressed_ && pressed_ == img->gameObject()) {
    c = Scaled(c, 0.85f);  // a button being pressed darkens a little
  }
  const Color fill = WithAlpha(c, it.alpha);
  canvas.FillRoundRectScreen(r.x, r.y, r.w, r.h, img->cornerRadius * UIScale(it.matrix), fill);
  if (img->icon.empty()) return;
  // Ink is picked from the colour after fading or darkening, so a light image can switch from dark
  // to light ink. The icon takes its alpha from the fill and so fades along with it.
  const Color ink = Luminance(c) > 0.8f ? kInk : kIconLight;
  const Color iconColor{ink.r, ink.g, ink.b, fill.a};
  const Vec2 centre{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  // The icon box is 56% of the shorter side, 56 pixels on a 200x100 image. Passing `fill` as the
  // background makes holes match the image.
  if (!DrawUIIcon(canvas, img->icon, centre, 0.56f * std::min(r.w, r.h), iconColor, fill)) {
    renderer.ReportOnce("icon:" + img->icon, "Renderer2D: '" + img->gameObject()->Path() + "' asks for the icon '" +
                                                 img->icon + "', which does not exist; it is drawn without one");
  }
}

void UIRenderer::DrawText(Renderer2D& renderer, const Item& it) {
  Canvas& canvas = renderer.canvas();
  auto* t = static_cast<const lw::Text*>(it.component);
  // Text is sized by the vertical scale alone: font size 48 at scale 1.5 gives 72 pixels.
  const float sizePx = t->fontSize * std::sqrt(it.matrix.c * it.matrix.c + it.matrix.d * it.matrix.d);
  if (!FinitePositive(sizePx)) return;
  const Vec2 anchor = it.matrix.Apply({0, 0});
  const Color c = WithAlpha(t->color, it.alpha);
  const float outlinePx = t->outlineWidth * std::sqrt(it.matrix.c * it.matrix.c + it.matrix.d * it.matrix.d);
  // An outline replaces the shadow below; a zero width or a transparent ring falls through to
  // plain text.
  if (FinitePositive(outlinePx) && t->outlineColor.a > 0) {
    const Color ring = WithAlpha(t->outlineColor, it.alpha);
    canvas.DrawTextOutlinedScreen(t->text, anchor, sizePx, c, ring, outlinePx, 0.5f, 0.5f, t->bold);
    return;
  }
  // Light text gets a soft shadow so it reads on the bright sky.
  if (Luminance(t->color) > 0.7f) {
    const Color shadow{kInk.r, kInk.g, kInk.b, 0.3f * c.a};
    // Drawn before the text to lie beneath it. Screen y grows downward, so 72 pixel text drops its
    // shadow by about 4 pixels.
    canvas.DrawTextScreen(t->text, {anchor.x, anchor.y + sizePx * 0.06f}, sizePx, shadow, 0.5f, 0.5f, t->bold);
  }
  canvas.DrawTextScreen(t->text, anchor, sizePx, c, 0.5f, 0.5f, t->bold);
}

}  // namespace lw
