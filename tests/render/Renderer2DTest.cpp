// The renderer on a headless canvas: what is drawn where, what is hidden and
// the order of overlapping shapes.
#include "platform/render/Renderer2D.h"

#include <gtest/gtest.h>

#include "platform/render/LineRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "support/RenderFixture.h"

namespace lw {
namespace {

// Each sample point is picked from the geometry set up here: the box covers -1 to 1 both ways, and
// the line, 0.4 wide around y = 3, covers 2.8 to 3.2, so 3.4 is sky.
TEST_F(Renderer2DTest, DrawsShapesLinesAndDotsWhereTheCameraSeesThem) {
  Box("Box", {0, 0}, {2, 2}, kRed);
  GameObject* lineObj = engine.CreateObject("Line");
  auto* line = lineObj->AddComponent<LineRenderer>();
  line->color = kBlue;
  line->startWidth = 0.4f;
  line->SetPositions({{-2, 3, 0}, {2, 3, 0}});
  GameObject* sparks = engine.CreateObject("Sparks");
  sparks->SetLocalPosition({-1.5f, -3});
  auto* fx = sparks->AddComponent<ParticleEffect>();
  fx->color = kGreen;
  fx->size = 0.3f;
  // With no speed the dots stay on their object, and no frame runs between Play and Draw, so the
  // object's own position is where to look for them.
  fx->speed = 0;
  fx->Play();
  renderer->Draw();

  EXPECT_EQ(Screen::width, kW);
  EXPECT_EQ(Screen::height, kH);
  EXPECT_TRUE(Near(AtWorld({0, 0}), kRed)) << Str(AtWorld({0, 0}));
  EXPECT_TRUE(Near(AtWorld({0.9f, -0.9f}), kRed));
  EXPECT_TRUE(Near(AtWorld({1.2f, 0}), kSky)) << "the box is 2 units wide";
  EXPECT_TRUE(Near(AtWorld({0, 3}), kBlue)) << Str(AtWorld({0, 3}));
  EXPECT_TRUE(Near(AtWorld({0, 3.4f}), kSky)) << "the line is 0.4 units wide";
  EXPECT_TRUE(Near(AtWorld({-1.5f, -3}), kGreen)) << Str(AtWorld({-1.5f, -3}));
  EXPECT_TRUE(Near(canvas->PixelAt(2, 2), kSky));

  // The view follows the camera object.
  camera->gameObject()->SetLocalPosition({1, 0, -10});
  renderer->Draw();
  // At 40 pixels a unit the box now covers 80 pixels, from 80 left of the screen centre up to the
  // centre itself: 30 left is inside it, 10 right is past its edge.
  EXPECT_TRUE(Near(canvas->PixelAt(kW / 2 - 30, kH / 2), kRed)) << "box centre 40 px left of the screen centre";
  EXPECT_TRUE(Near(canvas->PixelAt(kW / 2 + 10, kH / 2), kSky));
}

TEST_F(Renderer2DTest, ObjectSpaceShapesOutlinesAndLocalLines) {
  // A circle on a rotated, scaled parent: placed and sized by the world matrix.
  GameObject* parent = engine.CreateObject("Parent");
  parent->SetLocalPosition({-1, 2});
  parent->SetLocalScale({2, 2, 1});
  // The parent's scale acts on the offset as well as on the size: the centre lands at x = -1 + 2 *
  // 0.5 = 0, y = 2, and 3.2 is then 1.2 away, outside the radius.
  auto* circle = Box("Circle", {0.5f, 0}, {1, 1}, kRed, parent);
  circle->shape = ShapeKind::Circle;
  circle->radius = 0.5f;  // 1 unit in the world
  // An outline without a colour of its own is a darker shade of the fill.
  auto* ground = Box("Ground", {0, -3}, {4, 1}, {0.4f, 0.8f, 0.4f, 1});
  ground->outlineWidth = 0.2f;
  // A local-space line moves with its object.
  GameObject* lineObj = engine.CreateObject("LocalLine");
  lineObj->SetLocalPosition({0, -1});
  auto* line = lineObj->AddComponent<LineRenderer>();
  line->useWorldSpace = false;
  line->color = kBlue;
  line->SetPositions({{1, 0, 0}, {2, 0, 0}});
  renderer->Draw();

  EXPECT_TRUE(Near(AtWorld({0, 2}), kRed)) << Str(AtWorld({0, 2}));
  EXPECT_TRUE(Near(AtWorld({0.85f, 2}), kRed)) << "radius 1 after the parent's scale";
  EXPECT_TRUE(Near(AtWorld({0, 3.2f}), kSky));
  EXPECT_TRUE(Near(AtWorld({0, -3}), {0.4f, 0.8f, 0.4f, 1}));
  // The top edge of the ground, -3 + 0.5, so the sample falls on the outline and not on the fill.
  const Color edge = AtWorld({0, -2.5f});
  // Red should be 0.4 * 0.62 = 0.248. The plain fill is about 39 steps of 255 away from that, so a
  // tolerance of 6 still tells a missing outline.
  EXPECT_TRUE(Near(edge, {0.4f * 0.62f, 0.8f * 0.62f, 0.4f * 0.62f, 1}, 6.0f / 255)) << Str(edge);
  EXPECT_TRUE(Near(AtWorld({1.5f, -1}), kBlue));
  // Where the line would be if its points were taken as world positions.
  EXPECT_TRUE(Near(AtWorld({1.5f, 0}), kSky));
}

TEST_F(Renderer2DTest, DisabledRenderersAndInactiveObjectsAreNotDrawn) {
  auto* off = Box("Off", {2, -2}, {1, 1}, kRed);
  off->SetEnabled(false);
  GameObject* hiddenParent = engine.CreateObject("HiddenParent");
  Box("Child", {-2, -2}, {1, 1}, kBlue, hiddenParent);
  hiddenParent->SetActive(false);
  auto* hiddenSelf = Box("HiddenSelf", {0, 2}, {1, 1}, kGreen);
  hiddenSelf->gameObject()->SetActive(false);
  GameObject* shortLine = engine.CreateObject("OnePointLine");
  auto* line = shortLine->AddComponent<LineRenderer>();
  // One point makes no segment, so nothing shows although the line is enabled and its object
  // active.
  line->SetPositions({{0, -3, 0}});
  renderer->Draw();
  EXPECT_TRUE(Near(AtWorld({2, -2}), kSky));
  EXPECT_TRUE(Near(AtWorld({-2, -2}), kSky));
  EXPECT_TRUE(Near(AtWorld({0, 2}), kSky));
  EXPECT_TRUE(Near(AtWorld({0, -3}), kSky));

  // Shown again, each appears where it was.
  off->SetEnabled(true);
  hiddenParent->SetActive(true);
  hiddenSelf->gameObject()->SetActive(true);
  renderer->Draw();
  EXPECT_TRUE(Near(AtWorld({2, -2}), kRed));
  EXPECT_TRUE(Near(AtWorld({-2, -2}), kBlue));
  EXPECT_TRUE(Near(AtWorld({0, 2}), kGreen));
}

// The boxes overlap from x = -0.5 to 1, and 0.25 lies in that part; -0.8 is covered by A alone and
// 1.3 by B alone, so those two keep their colours whatever the order. On equal orders the box made
// later is on top.
TEST_F(Renderer2DTest, SortingOrderThenTreeOrderDecidesWhatIsOnTop) {
  struct Case {
    int first, second;  // sortingOrder of the red box (made first) and the blue one
    Color top;
  };
  const Case cases[] = {{5, 1, kRed}, {1, 5, kBlue}, {3, 3, kBlue}, {-2, -7, kRed}};
  auto* a = Box("A", {0, 0}, {2, 2}, kRed);
  auto* b = Box("B", {0.5f, 0}, {2, 2}, kBlue);
  for (const Case& c : cases) {
    // The same two boxes serve every case, so a Draw must follow orders changed since the one
    // before it.
    a->sortingOrder = c.first;
    b->sortingOrder = c.second;
    renderer->Draw();
    EXPECT_TRUE(Near(AtWorld({0.25f, 0}), c.top)) << c.first << " vs " << c.second;
    EXPECT_TRUE(Near(AtWorld({-0.8f, 0}), kRed));
    EXPECT_TRUE(Near(AtWorld({1.3f, 0}), kBlue));
  }
}

}  // namespace
}  // namespace lw
