// The user interface over the world: the UI layout and fading, icons, and
// button clicks.
#include "platform/ui/UIRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/input/Input.h"
#include "platform/render/RenderTexture.h"
#include "platform/ui/UIButtonInput.h"
#include "platform/ui/UIElements.h"
#include "platform/ui/UIIcons.h"
#include "platform/ui/UILayout.h"
#include "support/RenderFixture.h"

namespace lw {
namespace {

// The UI: a canvas with an image at (300, -500) canvas units.
class Renderer2DUITest : public Renderer2DTest {
 protected:
  // Builds the tree Canvas > Panel > Image. Local positions add up down the tree, so (100, -200)
  // and (200, -300) put the image 300 units right of the canvas centre and 500 below it. The tests
  // derive their probe points from that sum, so moving either object means changing their
  // arithmetic too.
  void SetUp() override {
    Renderer2DTest::SetUp();
    canvasObj = engine.CreateObject("Canvas");
    scaler = canvasObj->AddComponent<CanvasScaler>();
    scaler->referenceResolution = {1080, 1920};
    panel = engine.CreateObject("Panel", canvasObj);
    panel->SetLocalPosition({100, -200});
    GameObject* g = engine.CreateObject("Image", panel);
    g->SetLocalPosition({200, -300});
    image = g->AddComponent<Image>();
    image->size = {200, 200};
    image->color = kGreen;
  }
  GameObject* canvasObj = nullptr;
  GameObject* panel = nullptr;
  CanvasScaler* scaler = nullptr;
  Image* image = nullptr;
};

// Works out the scale independently of the renderer, as a blend of the two axis ratios in log
// space, then probes pixels just inside and just outside the square that it predicts.
TEST_F(Renderer2DUITest, ImagesLandWhereTheScaleSays) {
  for (float match : {0.0f, 0.5f, 1.0f}) {
    scaler->matchWidthOrHeight = match;
    // 200 x 400 against 1080 x 1920: the two axes disagree, so `match` moves the image.
    const double s = std::exp2((1 - match) * std::log2(200.0 / 1080.0) + match * std::log2(400.0 / 1920.0));
    // Canvas y grows upwards while AtScreen counts from the top, so 500 units below the centre
    // becomes +500 * s. With match 0, s is 200 / 1080, about 0.185, which gives a centre near
    // (155.6, 292.6) and a half side of 18.5 pixels. With match 1, s is about 0.208 and the centre
    // moves to about (162.5, 304.2).
    const Vec2 centre{static_cast<float>(100 + 300 * s), static_cast<float>(200 + 500 * s)};
    const float half = static_cast<float>(100 * s);
    renderer->Draw();
    EXPECT_TRUE(Near(AtScreen(centre), kGreen)) << "match " << match << ": " << Str(AtScreen(centre));
    // The probes stay 1.5 pixels away from the predicted edge, so that a blended edge pixel does
    // not decide the result.
    EXPECT_TRUE(Near(AtScreen({centre.x + half - 1.5f, centre.y - half + 1.5f}), kGreen)) << match;
    EXPECT_TRUE(Near(AtScreen({centre.x + half + 1.5f, centre.y}), kSky)) << match;
    EXPECT_TRUE(Near(AtScreen({centre.x, centre.y - half - 1.5f}), kSky)) << match;
  }
}

// One group sits on the panel and one on the image itself, so the image's opacity is the product
// of both alphas. The expected pixel is the sky mixed with green by that product.
TEST_F(Renderer2DUITest, CanvasGroupsFadeAndHide) {
  auto* group = panel->AddComponent<CanvasGroup>();
  auto* inner = image->gameObject()->AddComponent<CanvasGroup>();
  const double s = scaler->ScaleFactor(kW, kH);
  const Vec2 centre{static_cast<float>(100 + 300 * s), static_cast<float>(200 + 500 * s)};
  struct Case {
    float outer, inner;
    bool innerEnabled;
    float expected;  // the image's share of the pixel
  };
  // Half times half leaves a quarter of the green. In the case with a disabled inner group its
  // alpha of 0 is ignored, so the image shows in full.
  const Case cases[] = {{0, 1, true, 0}, {1, 0, true, 0}, {0.5f, 1, true, 0.5f}, {0.5f, 0.5f, true, 0.25f},
                        {1, 0, false, 1}, {1, 1, true, 1}};
  for (const Case& c : cases) {
    group->alpha = c.outer;
    inner->alpha = c.inner;
    // Set in each round, because the objects are shared by the cases and a disabled group would
    // otherwise stay disabled for the next one.
    inner->SetEnabled(c.innerEnabled);
    renderer->Draw();
    const Color want{Lerp(kSky.r, kGreen.r, c.expected), Lerp(kSky.g, kGreen.g, c.expected),
                     Lerp(kSky.b, kGreen.b, c.expected), 1};
    EXPECT_TRUE(Near(AtScreen(centre), want, 4.0f / 255)) << c.outer << " x " << c.inner << ": " << Str(AtScreen(centre));
  }
}

TEST_F(Renderer2DUITest, TextIconsAndUIShapesAreDrawnOnTheCanvas) {
  image->icon = "play";
  image->color = kBlue;
  GameObject* label = engine.CreateObject("Label", canvasObj);
  label->SetLocalPosition({0, 600});
  auto* text = label->AddComponent<Text>();
  text->text = "Level 7";
  text->fontSize = 100;
  text->color = kRed;
  GameObject* dot = engine.CreateObject("Dot", canvasObj);
  dot->SetLocalPosition({-300, -600});
  auto* shape = dot->AddComponent<ShapeRenderer>();
  shape->shape = ShapeKind::Circle;
  shape->radius = 60;  // canvas units
  shape->color = kGreen;
  renderer->Draw();

  const float s = scaler->ScaleFactor(kW, kH);
  const Vec2 iconCentre{100 + 300 * s, 200 + 500 * s};
  EXPECT_TRUE(Near(AtScreen(iconCentre), {1, 1, 1, 1})) << "a white play triangle on a dark button";
  // 90 of the square's 100 units from its centre on both axes: still on the button, but in a
  // corner that the icon leaves free.
  EXPECT_TRUE(Near(AtScreen({iconCentre.x - 90 * s, iconCentre.y - 90 * s}), kBlue));
  // Red pixels of the label around its place, none far from it.
  int red = 0, stray = 0;
  const Vec2 labelAt{100, 200 - 600 * s};
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Color c = canvas->PixelAt(x, y);
      if (c.r > 0.8f && c.g < 0.3f && c.b < 0.3f) {
        // The allowed box reaches 700 units to either side, one font size of 100 for each of the 7
        // characters, and 100 units up and down. That is generous on purpose: the test pins the
        // label's place, not its exact glyph widths.
        const bool nearLabel = std::abs(x - labelAt.x) < 100 * 7 * s && std::abs(y - labelAt.y) < 100 * s;
        ++(nearLabel ? red : stray);
      }
    }
  }
  EXPECT_GT(red, 20);
  EXPECT_EQ(stray, 0);
  const Vec2 dotAt{100 - 300 * s, 200 + 600 * s};
  EXPECT_TRUE(Near(AtScreen(dotAt), kGreen));
  // With a radius of 60 units, a probe at 50 must hit the circle and one at 70 must miss it. This
  // shows that the radius is scaled like the positions are.
  EXPECT_TRUE(Near(AtScreen({dotAt.x + 50 * s, dotAt.y}), kGreen));
  EXPECT_TRUE(Near(AtScreen({dotAt.x + 70 * s, dotAt.y}), kSky));
}

TEST(UIIconsTest, EveryIconDrawsInsideItsBoxAndUnknownNamesDrawNothing) {
  auto canvas = Canvas::CreateHeadless(120, 120);
  ASSERT_NE(canvas, nullptr);
  const Color bg{0.2f, 0.3f, 0.9f, 1};
  for (auto name : UIIconNames()) {
    // Wipes the previous icon, whose pixels would otherwise be counted for this one.
    canvas->Clear(bg);
    ASSERT_TRUE(DrawUIIcon(*canvas, name, {60, 60}, 80, {1, 1, 1, 1}, bg)) << name;
    int inside = 0, outside = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 120; ++x) {
        // Coverage is measured as difference from the background, so a pixel painted in the
        // background's own colour counts as untouched.
        if (Near(canvas->PixelAt(x, y), bg)) continue;
        // An 80 pixel box around (60, 60) covers pixels 20 to 99. The test allows one more on each
        // side for soft edges.
        const bool inBox = x >= 19 && x <= 100 && y >= 19 && y <= 100;
        ++(inBox ? inside : outside);
      }
    }
    EXPECT_GT(inside, 600) << name << " draws too little";
    // The box has 80 * 80 = 6400 pixels, so an icon must change more than 600 and fewer than 5120
    // of them.
    EXPECT_LT(inside, 6400 * 0.8) << name << " fills its whole box";
    EXPECT_EQ(outside, 0) << name << " spills out of its box";
  }
  canvas->Clear(bg);
  EXPECT_FALSE(DrawUIIcon(*canvas, "no-such-icon", {60, 60}, 80, {1, 1, 1, 1}, bg));
  EXPECT_TRUE(Near(canvas->PixelAt(60, 60), bg));
}

// Clicks: a press that starts and ends on a button calls it once.
class ButtonClickTest : public Renderer2DUITest {
 protected:
  // The base set-up must run first, since it creates the image and the scaler used here. The
  // screen gets the canvas's size so that pointer positions and drawn pixels share one scale.
  void SetUp() override {
    Renderer2DUITest::SetUp();
    Screen::Set(kW, kH);
    engine.AddSystem(&input);
    engine.AddSystem(&buttons);
    button = image->gameObject()->AddComponent<Button>();
    button->onClick = [this] { ++clicks; };
    const float s = scaler->ScaleFactor(kW, kH);
    onButton = {100 + 300 * s, kH - (200 + 500 * s)};  // from the bottom, as the pointer reports
    // The button reaches 100 units from its centre, so 120 units to the left is just outside it at
    // the same height.
    offButton = {onButton.x - 120 * s, onButton.y};
  }
  // The engine was given the addresses of two members of this fixture. They are taken out before
  // the base tears down, because members of a derived class are destroyed before those of its
  // base.
  void TearDown() override {
    engine.RemoveSystem(&buttons);
    engine.RemoveSystem(&input);
    Renderer2DUITest::TearDown();
  }
  // Press and release get a frame each, so the buttons see them as separate steps. The last frame
  // has no new input and would reveal a click that fires twice.
  void Tap(Vec2 down, Vec2 up) {
    Input::pointer().QueueDown(down);
    engine.Frame();
    Input::pointer().QueueUp(up);
    engine.Frame();
    engine.Frame();
  }
  Input input;
  UIButtonInput buttons;
  Button* button = nullptr;
  Vec2 onButton, offButton;
  int clicks = 0;
};

TEST_F(ButtonClickTest, PressAndReleaseOnTheButtonClicksOnce) {
  Tap(onButton, onButton);
  EXPECT_EQ(clicks, 1);
  Tap(onButton, offButton);
  Tap(offButton, onButton);
  EXPECT_EQ(clicks, 1) << "a press must start and end on the button";
  EXPECT_TRUE(HitTestUIFromBottom(onButton).overUI);
  EXPECT_FALSE(HitTestUIFromBottom(offButton).overUI);
}

TEST_F(ButtonClickTest, NoClickWhenTheButtonCannotTakeIt) {
  struct Case {
    const char* what;
    std::function<void()> set, undo;
    bool clicks;
  };
  GameObject* cover = engine.CreateObject("Cover", canvasObj);
  auto* coverImage = cover->AddComponent<Image>();
  // As large as the reference resolution and centred on the canvas, so it lies over the button.
  // Its colour is fully transparent: what blocks the pointer is its presence, not what can be
  // seen.
  coverImage->size = {1080, 1920};
  coverImage->color = {0, 0, 0, 0};
  coverImage->sortingOrder = 200;
  auto* coverGroup = cover->AddComponent<CanvasGroup>();
  auto* panelGroup = panel->AddComponent<CanvasGroup>();
  cover->SetActive(false);
  // Each case changes one condition, taps, and restores it, so the cases do not build on each
  // other. An undo must reverse all that its set did, or later cases fail for the wrong reason.
  Case cases[] = {
      {"not interactable", [&] { button->interactable = false; }, [&] { button->interactable = true; }, false},
      {"inactive", [&] { button->gameObject()->SetActive(false); }, [&] { button->gameObject()->SetActive(true); }, false},
      {"group not interactable", [&] { panelGroup->interactable = false; }, [&] { panelGroup->interactable = true; }, false},
      {"covered by a higher image", [&] { cover->SetActive(true); }, [&] { cover->SetActive(false); }, false},
      {"cover lets the pointer through",
       [&] { cover->SetActive(true); coverGroup->blocksRaycasts = false; },
       [&] { cover->SetActive(false); coverGroup->blocksRaycasts = true; }, true},
      {"a later image drawn below it",
       [&] { cover->SetActive(true); coverImage->sortingOrder = 0; },
       [&] { cover->SetActive(false); coverImage->sortingOrder = 200; }, true},
      {"faded out but there", [&] { panelGroup->alpha = 0; }, [&] { panelGroup->alpha = 1; }, true},
  };
  for (Case& c : cases) {
    clicks = 0;
    c.set();
    Tap(onButton, onButton);
    c.undo();
    EXPECT_EQ(clicks, c.clicks ? 1 : 0) << c.what;
  }
  // Switched off while held: the release does not click.
  clicks = 0;
  Input::pointer().QueueDown(onButton);
  engine.Frame();
  EXPECT_EQ(buttons.pressedButton(), button);
  // The press was accepted while the button was usable, so this checks that the release looks at
  // the state again.
  button->interactable = false;
  Input::pointer().QueueUp(onButton);
  engine.Frame();
  EXPECT_EQ(clicks, 0);
}

TEST_F(ButtonClickTest, AButtonThatCannotBeUsedLooksFadedAndAHeldOneDarker) {
  // Turns the pointer's position, measured from the bottom, back into one from the top for
  // AtScreen.
  const Vec2 centre{onButton.x, kH - onButton.y};
  renderer->Draw();
  EXPECT_TRUE(Near(AtScreen(centre), kGreen));
  button->interactable = false;
  renderer->Draw();
  // An unusable button has its green lowered to 0.78 and is then mixed half and half with the sky
  // behind it.
  const Color faded{Lerp(kSky.r, 0, 0.5f), Lerp(kSky.g, 0.78f, 0.5f), Lerp(kSky.b, 0, 0.5f), 1};
  EXPECT_TRUE(Near(AtScreen(centre), faded, 4.0f / 255)) << Str(AtScreen(centre));
  button->interactable = true;
  Input::pointer().QueueDown(onButton);
  engine.Frame();
  renderer->Draw();
  // A held button stays opaque, so no sky shows through and just its green drops to 0.85.
  EXPECT_TRUE(Near(AtScreen(centre), {0, 0.85f, 0, 1})) << Str(AtScreen(centre));
}


// A label with an outline: a ring of the outline colour around the glyphs, the
// label's colour inside, the sky beyond the ring.
TEST_F(Renderer2DUITest, OutlinedTextHasARingAroundItsGlyphs) {
  image->SetEnabled(false);
  GameObject* g = engine.CreateObject("Label", canvasObj);
  auto* text = g->AddComponent<Text>();
  text->text = "I";
  text->fontSize = 600;
  text->color = {1, 1, 1, 1};
  text->outlineColor = {0, 0, 0, 1};
  text->outlineWidth = 40;
  renderer->Draw();
  // Along the middle row, from the left edge: sky, then black (the ring), then white (the stem).
  const int y = kH / 2;
  int firstBlack = -1, firstWhite = -1;
  // The scan includes the middle column, where the stem of the centred letter lies. The first
  // match of each colour is kept, and blended pixels between two colours match neither.
  for (int x = 0; x < kW / 2 + 1; ++x) {
    const Color c = canvas->PixelAt(x, y);
    if (firstBlack < 0 && Near(c, {0, 0, 0, 1}, 0.1f)) firstBlack = x;
    if (firstWhite < 0 && Near(c, {1, 1, 1, 1}, 0.1f)) firstWhite = x;
  }
  // Above 0 rules out both -1, for no black found, and a ring that already starts at the screen's
  // edge.
  ASSERT_GT(firstBlack, 0) << "no ring";
  EXPECT_GT(firstWhite, firstBlack) << "the ring lies outside the glyph";
  EXPECT_TRUE(Near(canvas->PixelAt(1, y), kSky));
}

// Text is rendered to a texture once per string, size and weight: a label
// that stays, moves or fades is drawn from its texture; one that changes is
// rendered once, and a string seen lately comes back from the cache.
TEST_F(Renderer2DUITest, ALabelIsRenderedOnlyWhenItChanges) {
  if (!std::filesystem::exists(Canvas::DefaultBoldFontPath())) GTEST_SKIP() << "DejaVu fonts are not installed";
  GameObject* g = engine.CreateObject("Label", canvasObj);
  g->SetLocalPosition({0, 600});
  auto* name = g->AddComponent<Text>();
  name->text = "Level 7";
  name->fontSize = 100;
  name->color = {1, 1, 1, 1};  // light: drawn twice, over its shadow, from one texture
  GameObject* o = engine.CreateObject("Outlined", canvasObj);
  o->SetLocalPosition({0, -600});
  auto* outlined = o->AddComponent<Text>();
  outlined->text = "Great!";
  outlined->fontSize = 120;
  outlined->outlineColor = {0, 0, 0, 1};
  outlined->outlineWidth = 8;
  auto* group = canvasObj->AddComponent<CanvasGroup>();
  // The steps run in order on the same objects and the same cache, so a count depends on the steps
  // before it. Going back to "Level 7" costs 0 because the first step rendered it at size 100,
  // while size 60 is new and costs 1. Outlined text costs 2, one for the glyphs and one for the
  // ring, which makes 3 with the plain label in the first frame.
  struct Step {
    const char* what;
    std::function<void()> change;
    int renders;
  } steps[] = {
      {"first frame: the label, the outlined text and its ring", [] {}, 3},
      {"nothing changes", [] {}, 0},
      {"nothing changes again", [] {}, 0},
      {"the label moves", [&] { g->SetLocalPosition({40, 500}); }, 0},
      {"everything fades", [&] { group->alpha = 0.5f; }, 0},
      {"the label's colour changes", [&] { name->color = {1, 1, 0.5f, 1}; }, 0},
      {"the label's text changes", [&] { name->text = "Level 8"; }, 1},
      {"it stays", [] {}, 0},
      {"back to the first text", [&] { name->text = "Level 7"; }, 0},
      {"a new size", [&] { name->fontSize = 60; }, 1},
      {"the outlined text changes", [&] { outlined->text = "Perfect!"; }, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    renderer->Draw();
    canvas->Present();
    EXPECT_EQ(canvas->lastFrameStats().textRenders, step.renders);
  }
}

}  // namespace
}  // namespace lw

// A picture takes its texture's native size: the declared one first, else the
// picture the texture holds; without either it keeps its own size.
TEST(RawImageNativeSize, DeclaredSizeThenPictureElseUnchanged) {
  using lw::RawImage;
  using lw::RenderTexture;
  RawImage image;
  image.texture = "native-size-test";
  image.size = {10, 20};
  EXPECT_FALSE(image.SetNativeSize()) << "no such texture";
  // The same call failed above because nothing had this name. Now the texture exists but holds no
  // picture, and both failures must leave the size at 10 x 20.
  auto tex = RenderTexture::Named("native-size-test");
  EXPECT_FALSE(image.SetNativeSize()) << "a texture with no size yet";
  EXPECT_EQ(image.size.x, 10);
  // Four bytes a pixel for a picture 3 wide and 2 high, 24 bytes in all.
  ASSERT_TRUE(tex->Write(std::vector<std::uint8_t>(4 * 3 * 2, 255), 3, 2));
  EXPECT_TRUE(image.SetNativeSize());
  EXPECT_EQ(image.size.x, 3);
  EXPECT_EQ(image.size.y, 2);
  // From here the declared 140 x 248 wins over the 3 x 2 picture, and the refused call after it
  // must not disturb it.
  tex->SetNativeSize(140, 248);
  tex->SetNativeSize(0, 5);  // refused: a size is positive
  EXPECT_TRUE(image.SetNativeSize());
  EXPECT_EQ(image.size.x, 140);
  EXPECT_EQ(image.size.y, 248);
}
