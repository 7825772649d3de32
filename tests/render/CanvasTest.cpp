#include "platform/render/Canvas.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Log.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace lw {
namespace {

constexpr Color kBlack{0, 0, 0, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};

// Collects error lines while alive.
class ErrorLines {
 public:
  ErrorLines() {
    token = Log::AddListener([this](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) lines.emplace_back(text);
    });
  }
  ~ErrorLines() { Log::RemoveListener(token); }
  std::vector<std::string> lines;

 private:
  int token;
};

bool Near(Color a, Color b, float tol = 2.5f / 255.0f) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
         std::abs(a.a - b.a) <= tol;
}

std::string Str(Color c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.3f %.3f %.3f %.3f)", c.r, c.g, c.b, c.a);
  return buf;
}

// 90 x 160 pixels showing world x in [-4.5, 4.5] and y in [-8, 8]: 10 pixels per
// unit, world origin at pixel (45, 80).
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas = Canvas::CreateHeadless(90, 160);
    ASSERT_NE(canvas, nullptr);
    canvas->SetView({0, 0}, 8);
    canvas->Clear(kBlack);
  }
  std::unique_ptr<Canvas> canvas;
};

struct Pixel {
  int x, y;
};

struct ShapeCase {
  const char* name;
  std::function<void(Canvas&)> draw;
  std::vector<Pixel> lit;    // must show the shape's colour
  std::vector<Pixel> clear;  // must keep the background
};

TEST_F(CanvasTest, FilledShapesLightTheExpectedPixels) {
  const std::vector<Vec2> square{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  // An L: the notch at the top right (world (1, 1)) must stay empty.
  const std::vector<Vec2> ell{{-2, -2}, {2, -2}, {2, -1}, {-1, -1}, {-1, 2}, {-2, 2}};
  const std::vector<Vec2> ellClockwise(ell.rbegin(), ell.rend());
  const std::vector<ShapeCase> cases = {
      {"convex square", [&](Canvas& c) { c.FillConvex(square, kRed); },
       {{45, 80}, {36, 71}, {54, 89}}, {{33, 80}, {45, 68}, {57, 80}, {45, 92}}},
      {"convex square moved by a matrix",
       [&](Canvas& c) { c.FillConvex(square, kRed, Affine2::TRS({2, 3}, 0, {1, 1})); },
       {{65, 50}, {57, 42}, {73, 58}}, {{45, 80}, {53, 50}, {65, 38}}},
      {"convex square turned 45 degrees",
       [&](Canvas& c) { c.FillConvex(square, kRed, Affine2::TRS({0, 0}, 45, {1, 1})); },
       {{45, 80}, {57, 80}, {45, 68}}, {{54, 71}, {36, 89}}},
      {"concave L, counter-clockwise", [&](Canvas& c) { c.FillPolygon(ell, kRed); },
       {{30, 80}, {60, 95}, {30, 62}}, {{55, 70}, {45, 75}, {62, 62}}},
      {"concave L, clockwise", [&](Canvas& c) { c.FillPolygon(ellClockwise, kRed); },
       {{30, 80}, {60, 95}, {30, 62}}, {{55, 70}, {45, 75}, {62, 62}}},
      {"circle", [&](Canvas& c) { c.FillCircle({0, 0}, 2, kRed); },
       {{45, 80}, {62, 80}, {45, 63}, {31, 90}}, {{60, 65}, {29, 95}, {66, 80}}},
      {"circle under a wide scale is an ellipse",
       [&](Canvas& c) { c.FillCircle({0, 0}, 2, kRed, Affine2::Scale({2, 1})); },
       {{80, 80}, {10, 80}}, {{45, 57}, {45, 103}}},
      {"screen rectangle", [&](Canvas& c) { c.FillRectScreen(10, 10, 20, 30, kRed); },
       {{11, 11}, {28, 38}}, {{31, 20}, {20, 41}, {8, 8}}},
      {"screen rounded rectangle", [&](Canvas& c) { c.FillRoundRectScreen(10, 10, 40, 40, 10, kRed); },
       {{30, 30}, {11, 30}, {30, 48}}, {{11, 11}, {48, 48}, {11, 48}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    canvas->Clear(kBlack);
    tc.draw(*canvas);
    for (Pixel p : tc.lit) {
      EXPECT_TRUE(Near(canvas->PixelAt(p.x, p.y), kRed))
          << "pixel (" << p.x << ", " << p.y << ") is " << Str(canvas->PixelAt(p.x, p.y));
    }
    for (Pixel p : tc.clear) {
      EXPECT_TRUE(Near(canvas->PixelAt(p.x, p.y), kBlack))
          << "pixel (" << p.x << ", " << p.y << ") is " << Str(canvas->PixelAt(p.x, p.y));
    }
  }
}

TEST_F(CanvasTest, TranslucentFillBlendsOverTheBackground) {
  canvas->Clear(kWhite);
  canvas->FillConvex(std::vector<Vec2>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {0, 0, 0, 0.5f});
  Color c = canvas->PixelAt(45, 80);
  EXPECT_NEAR(c.r, 0.5f, 0.01f);
  EXPECT_NEAR(c.a, 1.0f, 0.01f);
  // A fully transparent fill changes nothing.
  canvas->FillConvex(std::vector<Vec2>{{-4, -4}, {4, -4}, {4, 4}}, {0, 0, 0, 0});
  EXPECT_TRUE(Near(canvas->PixelAt(70, 75), kWhite));
}

TEST_F(CanvasTest, GeometryFarOffScreenIsClippedNotMangled) {
  // A huge triangle whose corners are billions of pixels away (past the range of int) still covers the
  // screen exactly where it should.
  canvas->FillConvex(std::vector<Vec2>{{-1e9f, -1}, {1e9f, -1}, {0, 1e9f}}, kRed);
  EXPECT_TRUE(Near(canvas->PixelAt(45, 80), kRed));
  EXPECT_TRUE(Near(canvas->PixelAt(5, 20), kRed));
  EXPECT_TRUE(Near(canvas->PixelAt(45, 95), kBlack));  // below y = -1
  EXPECT_TRUE(Near(canvas->PixelAt(45, 88), kRed));
}

// A fan's triangles are kept or left out one by one: those wholly off the
// screen and those with a corner that is not a number go, the rest stay as
// they were cut, in order, half a pixel added (the software rasteriser's
// rounding). Whether the whole call lies on the screen must not change that.
TEST_F(CanvasTest, AFillKeepsItsOnScreenTrianglesOneByOne) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<Vec2> outline;      // world; the view puts x = 0 at pixel 45, 10 pixels a unit
    std::vector<int> keptTriangles;  // which of the fan's triangles (outline[0], [k + 1], [k + 2]) remain
  } cases[] = {
      {"wholly on the screen", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {0, 1}},
      {"a corner on the screen's right edge (pixel 90) is on it", {{-1, -1}, {4.5f, -1}, {4.5f, 1}, {-1, 1}}, {0, 1}},
      {"the first triangle wholly left of the screen", {{-10, 0}, {-9, 3}, {-8, 4}, {3, 4}, {3, -4}}, {1, 2}},
      {"a corner that is not a number", {{-1, -1}, {1, -1}, {nan, 1}, {-1, 1}, {-2, 0}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas->RedrawAll();
    canvas->Clear(kBlack);
    canvas->FillConvex(c.outline, kRed);
    const std::vector<Vec2> got = canvas->FrameTriangles();
    std::vector<Vec2> want;
    const Affine2 view = canvas->ViewMatrix();
    for (int k : c.keptTriangles) {
      for (Vec2 p : {c.outline[0], c.outline[static_cast<size_t>(k) + 1], c.outline[static_cast<size_t>(k) + 2]}) {
        const Vec2 q = view.Apply(p);
        want.push_back({q.x + 0.5f, q.y + 0.5f});
      }
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].x, want[i].x) << "corner " << i;
      EXPECT_EQ(got[i].y, want[i].y) << "corner " << i;
    }
  }
}

TEST(CanvasViewTest, ScreenToWorldFollowsTheCameraFormulaAndRoundTrips) {
  struct ViewCase {
    int w, h;
    Vec2 center;
    float size;
  };
  const ViewCase views[] = {{90, 160, {0, 0}, 8}, {1080, 1920, {3.5f, -2}, 5}, {200, 100, {-10, 40}, 0.5f}};
  const Vec2 samples[] = {{0, 0}, {17, 33}, {45, 80}, {89.5f, 159}, {-20, 300}};
  for (const auto& v : views) {
    auto canvas = Canvas::CreateHeadless(v.w, v.h);
    ASSERT_NE(canvas, nullptr);
    canvas->SetView(v.center, v.size);
    float W = static_cast<float>(v.w), H = static_cast<float>(v.h), aspect = W / H;
    EXPECT_FLOAT_EQ(canvas->aspect(), aspect);
    for (Vec2 s : samples) {
      SCOPED_TRACE(std::to_string(v.w) + "x" + std::to_string(v.h) + " at " + std::to_string(s.x) +
                   "," + std::to_string(s.y));
      float syFromBottom = H - s.y;
      Vec2 expected{v.center.x + (2 * s.x / W - 1) * v.size * aspect,
                    v.center.y + (2 * syFromBottom / H - 1) * v.size};
      Vec2 world = canvas->ScreenToWorld(s);
      EXPECT_NEAR(world.x, expected.x, 1e-4f * (1 + std::abs(expected.x)));
      EXPECT_NEAR(world.y, expected.y, 1e-4f * (1 + std::abs(expected.y)));
      Vec2 back = canvas->WorldToScreen(world);
      EXPECT_NEAR(back.x, s.x, 1e-2f);
      EXPECT_NEAR(back.y, s.y, 1e-2f);
      Vec2 fromBottom = canvas->WorldToScreenFromBottom(world);
      EXPECT_NEAR(fromBottom.y, syFromBottom, 1e-2f);
      Vec2 again = canvas->ScreenFromBottomToWorld(fromBottom);
      EXPECT_NEAR(again.x, world.x, 1e-3f);
      EXPECT_NEAR(again.y, world.y, 1e-3f);
    }
    // The top-left pixel corner is the view's top-left corner.
    Vec2 topLeft = canvas->ScreenToWorld({0, 0});
    EXPECT_NEAR(topLeft.x, v.center.x - v.size * aspect, 1e-4f);
    EXPECT_NEAR(topLeft.y, v.center.y + v.size, 1e-4f);
  }
}

TEST(CanvasViewTest, RefusesAViewThatIsNotPositiveAndFinite) {
  auto canvas = Canvas::CreateHeadless(90, 160);
  ASSERT_NE(canvas, nullptr);
  canvas->SetView({1, 2}, 8);
  ErrorLines errors;
  Log::SetEchoToStderr(false);
  canvas->SetView({0, 0}, 0);
  canvas->SetView({0, 0}, -3);
  canvas->SetView({NAN, 0}, 4);
  canvas->SetView({0, 0}, INFINITY);
  Log::SetEchoToStderr(true);
  EXPECT_EQ(errors.lines.size(), 4u);
  EXPECT_EQ(canvas->viewCenter(), (Vec2{1, 2}));
  EXPECT_EQ(canvas->orthoSize(), 8.0f);
}

TEST_F(CanvasTest, ThickPolylineCoversItsMiddleWithRoundCaps) {
  // Width 1 world unit = 10 pixels, from screen x 15 to 75 along y = 80.
  canvas->StrokePolyline(std::vector<Vec2>{{-3, 0}, {3, 0}}, 1.0f, kRed);
  for (Pixel p : std::vector<Pixel>{{45, 80}, {45, 76}, {45, 83}, {20, 80}, {70, 80}, {78, 80}, {77, 77}}) {
    EXPECT_TRUE(Near(canvas->PixelAt(p.x, p.y), kRed)) << p.x << "," << p.y;
  }
  // Beyond the half width, and the corner a square cap would fill.
  for (Pixel p : std::vector<Pixel>{{45, 73}, {45, 86}, {79, 76}, {10, 84}, {82, 80}}) {
    EXPECT_TRUE(Near(canvas->PixelAt(p.x, p.y), kBlack)) << p.x << "," << p.y;
  }
}

float DistanceToPolyline(const std::vector<Vec2>& pts, Vec2 q) {
  float best = 1e30f;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    Vec2 a = pts[i], ab = pts[i + 1] - a;
    float t = std::clamp(Dot(q - a, ab) / ab.SqrMagnitude(), 0.0f, 1.0f);
    best = std::min(best, Distance(q, a + ab * t));
  }
  return best;
}

TEST_F(CanvasTest, GentlyCurvedStrokeHasNoCracks) {
  // Many short segments with small turns: the joints between segment quads must be
  // filled, or pixel-wide cracks cross the line.
  for (float width : {0.5f, 0.8f, 2.0f}) {
    SCOPED_TRACE(width);
    std::vector<Vec2> world, screen;
    for (int i = 0; i <= 64; ++i) {
      float t = kPi * static_cast<float>(i) / 64.0f;
      world.push_back({3.2f * std::cos(t), 5.0f * std::sin(t) - 3});
      screen.push_back(canvas->WorldToScreen(world.back()));
    }
    canvas->Clear(kBlack);
    canvas->StrokePolyline(world, width, kRed);
    float inner = width * canvas->pixelsPerUnit() * 0.5f - 1.5f;
    int holes = 0;
    for (int y = 0; y < canvas->height(); ++y) {
      for (int x = 0; x < canvas->width(); ++x) {
        Vec2 centre{x + 0.5f, y + 0.5f};
        if (DistanceToPolyline(screen, centre) <= inner && !Near(canvas->PixelAt(x, y), kRed)) ++holes;
      }
    }
    EXPECT_EQ(holes, 0);
  }
}

TEST_F(CanvasTest, StrokeWidthIsInWorldUnitsWhateverTheMatrix) {
  canvas->StrokePolyline(std::vector<Vec2>{{-1, 0}, {1, 0}}, 1.0f, kRed, false, Affine2::Scale({3, 3}));
  EXPECT_TRUE(Near(canvas->PixelAt(20, 80), kRed));   // placed by the matrix: x spans -3..3
  EXPECT_TRUE(Near(canvas->PixelAt(45, 83), kRed));
  EXPECT_TRUE(Near(canvas->PixelAt(45, 73), kBlack));  // but not thickened by it
}

TEST_F(CanvasTest, ClosedStrokeDrawsTheClosingSide) {
  std::vector<Vec2> square{{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  canvas->StrokePolyline(square, 0.4f, kRed, false);
  EXPECT_TRUE(Near(canvas->PixelAt(25, 80), kBlack));  // the left side, (-2, 0), is open
  canvas->StrokePolyline(square, 0.4f, kRed, true);
  EXPECT_TRUE(Near(canvas->PixelAt(25, 80), kRed));
  EXPECT_TRUE(Near(canvas->PixelAt(45, 80), kBlack));  // an outline, not a fill
}

TEST_F(CanvasTest, TranslucentStrokeShowsNoDarkerJoints) {
  // A zig-zag with sharp joints: every joint is covered by two segments and a disc.
  std::vector<Vec2> zig{{-3, -3}, {0, 2}, {3, -3}, {3, 3}};
  Color half{1, 1, 1, 0.5f};
  canvas->StrokePolyline(zig, 1.5f, half);
  Color joint = canvas->PixelAt(45, 60);   // world (0, 2)
  Color middle = canvas->PixelAt(30, 85);  // world (-1.5, -0.5), middle of the first segment
  Color corner = canvas->PixelAt(75, 110); // world (3, -3)
  EXPECT_NEAR(middle.r, 0.5f, 0.02f);
  EXPECT_NEAR(joint.r, middle.r, 0.01f) << Str(joint);
  EXPECT_NEAR(corner.r, middle.r, 0.01f) << Str(corner);
  EXPECT_TRUE(Near(canvas->PixelAt(45, 100), kBlack));
}

TEST_F(CanvasTest, DegenerateInputDrawsNothingAndDoesNotCrash) {
  const float nan = NAN;
  canvas->FillConvex(std::vector<Vec2>{{0, 0}, {1, 1}}, kRed);
  canvas->FillPolygon(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, kRed);  // no area
  canvas->FillPolygon(std::vector<Vec2>{{0, 0}, {nan, 1}, {2, 0}}, kRed);
  canvas->FillCircle({0, 0}, -1, kRed);
  canvas->FillCircle({0, 0}, nan, kRed);
  canvas->StrokePolyline(std::vector<Vec2>{}, 1, kRed);
  canvas->StrokePolyline(std::vector<Vec2>{{0, 0}, {1, 0}}, 0, kRed);
  canvas->FillRectScreen(10, 10, -5, 5, kRed);
  canvas->DrawTextScreen("", {45, 80}, 20, kRed);
  canvas->DrawTextScreen("x", {45, 80}, nan, kRed);
  for (int y = 0; y < canvas->height(); y += 3) {
    for (int x = 0; x < canvas->width(); x += 3) {
      ASSERT_TRUE(Near(canvas->PixelAt(x, y), kBlack)) << x << "," << y;
    }
  }
  // A single stroke point is a dot.
  canvas->StrokePolyline(std::vector<Vec2>{{0, 0}, {0, 0}}, 1, kRed);
  EXPECT_TRUE(Near(canvas->PixelAt(45, 80), kRed));
  EXPECT_EQ(canvas->PixelAt(-1, 0), (Color{0, 0, 0, 0}));
  EXPECT_EQ(canvas->PixelAt(0, 160), (Color{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------

TEST_F(CanvasTest, SavePngWritesAPngThatReadsBackTheSame) {
  canvas->FillCircle({0, 0}, 2, kRed);
  auto dir = std::filesystem::temp_directory_path() / ("lumiwen_canvas_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "frame.png").string();
  ASSERT_TRUE(canvas->SavePng(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  std::ifstream in(path, std::ios::binary);
  unsigned char sig[8] = {};
  in.read(reinterpret_cast<char*>(sig), 8);
  EXPECT_EQ(png_sig_cmp(sig, 0, 8), 0);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 90u);
  EXPECT_EQ(image.height, 160u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) << image.message;
  auto at = [&](int x, int y) {
    const unsigned char* p = &px[(static_cast<size_t>(y) * 90 + x) * 4];
    return Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
  };
  EXPECT_TRUE(Near(at(45, 80), kRed));
  EXPECT_TRUE(Near(at(5, 5), kBlack));
  std::filesystem::remove_all(dir);
}

TEST_F(CanvasTest, SavePngReportsAnUnwritablePath) {
  ErrorLines errors;
  Log::SetEchoToStderr(false);
  EXPECT_FALSE(canvas->SavePng("/nonexistent-dir/frame.png"));
  EXPECT_FALSE(canvas->SavePng(""));
  Log::SetEchoToStderr(true);
  EXPECT_EQ(errors.lines.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-dir/frame.png.part"));
}

// ---------------------------------------------------------------------------

struct LitBox {
  int count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  bool allReddish = true;
};

LitBox Lit(const Canvas& canvas) {
  LitBox box;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      Color c = canvas.PixelAt(x, y);
      if (c.r + c.g + c.b < 0.1f) continue;
      ++box.count;
      box.minX = std::min(box.minX, x); box.maxX = std::max(box.maxX, x);
      box.minY = std::min(box.minY, y); box.maxY = std::max(box.maxY, y);
      if (c.g > 0.05f || c.b > 0.05f) box.allReddish = false;
    }
  }
  return box;
}

bool FontsPresent() {
  return std::filesystem::exists(Canvas::DefaultFontPath()) &&
         std::filesystem::exists(Canvas::DefaultBoldFontPath());
}

TEST(CanvasTextTest, TextDrawsInItsColourInsideItsAlignedBox) {
  if (!FontsPresent()) GTEST_SKIP() << "DejaVu fonts are not installed";
  auto canvas = Canvas::CreateHeadless(200, 120);
  ASSERT_NE(canvas, nullptr);
  for (bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    canvas->Clear(kBlack);
    Vec2 size = canvas->MeasureTextScreen("Level 12", 24, bold);
    ASSERT_GT(size.x, 40);
    ASSERT_GT(size.y, 15);
    // Top-left alignment: the ink starts at the anchor and stays in the measured box.
    canvas->DrawTextScreen("Level 12", {20, 30}, 24, kRed, 0, 0, bold);
    LitBox box = Lit(*canvas);
    EXPECT_GT(box.count, 60);
    EXPECT_TRUE(box.allReddish);
    EXPECT_GE(box.minX, 20);
    EXPECT_GE(box.minY, 30);
    EXPECT_LE(box.maxX, 20 + size.x);
    EXPECT_LE(box.maxY, 30 + size.y);
    // Bottom-right alignment puts the box left of and above the anchor.
    canvas->Clear(kBlack);
    canvas->DrawTextScreen("Level 12", {180, 100}, 24, kRed, 1, 1, bold);
    box = Lit(*canvas);
    EXPECT_GE(box.minX, 180 - size.x - 1);
    EXPECT_LE(box.maxX, 180);
    EXPECT_LE(box.maxY, 100);
  }
}

TEST(CanvasTextTest, WorldTextScalesWithTheViewAndFadesWithAlpha) {
  if (!FontsPresent()) GTEST_SKIP() << "DejaVu fonts are not installed";
  auto canvas = Canvas::CreateHeadless(90, 160);
  ASSERT_NE(canvas, nullptr);
  canvas->SetView({0, 0}, 8);  // 10 px per unit
  canvas->Clear(kBlack);
  canvas->DrawTextWorld("88", {0, 0}, 3, kWhite);  // 30 px text centred on pixel (45, 80)
  LitBox near = Lit(*canvas);
  canvas->SetView({0, 0}, 16);  // 5 px per unit: half as large
  canvas->Clear(kBlack);
  canvas->DrawTextWorld("88", {0, 0}, 3, kWhite);
  LitBox far = Lit(*canvas);
  ASSERT_GT(near.count, 0);
  ASSERT_GT(far.count, 0);
  float nearW = static_cast<float>(near.maxX - near.minX), farW = static_cast<float>(far.maxX - far.minX);
  EXPECT_NEAR(farW / nearW, 0.5f, 0.15f);
  EXPECT_NEAR((near.minX + near.maxX) / 2.0f, 45, 2);
  EXPECT_NEAR((near.minY + near.maxY) / 2.0f, 80, 4);

  // The same string drawn again with a lower alpha comes out dimmer (the cached
  // texture takes the colour of each draw).
  canvas->Clear(kBlack);
  canvas->DrawTextScreen("88", {45, 80}, 40, kWhite);
  float full = 0;
  for (int y = 0; y < 160; ++y) full = std::max(full, canvas->PixelAt(45 - 6, y).r);
  canvas->Clear(kBlack);
  canvas->DrawTextScreen("88", {45, 80}, 40, {1, 1, 1, 0.25f});
  float faded = 0;
  for (int y = 0; y < 160; ++y) faded = std::max(faded, canvas->PixelAt(45 - 6, y).r);
  EXPECT_GT(full, 0.9f);
  EXPECT_NEAR(faded, 0.25f * full, 0.03f);
}

TEST(CanvasTextTest, MissingFontLogsOnceAndDrawsNothing) {
  auto canvas = Canvas::CreateHeadless(100, 60);
  ASSERT_NE(canvas, nullptr);
  canvas->SetFontPath("/nonexistent/NoSuchFont.ttf", "/nonexistent/NoSuchFont-Bold.ttf");
  canvas->Clear(kBlack);
  ErrorLines errors;
  Log::SetEchoToStderr(false);
  for (int frame = 0; frame < 5; ++frame) {
    canvas->DrawTextScreen("Level 1", {50, 30}, 20, kWhite);
    canvas->DrawTextScreen("Level 1", {50, 30}, 30, kWhite);
  }
  Vec2 size = canvas->MeasureTextScreen("Level 1", 20);
  Log::SetEchoToStderr(true);
  EXPECT_EQ(errors.lines.size(), 1u);
  EXPECT_EQ(size, (Vec2{0, 0}));
  EXPECT_EQ(Lit(*canvas).count, 0);
}

// ---------------------------------------------------------------------------

TEST(CanvasCreateTest, RefusesBadSizesAndMissingDisplays) {
  ErrorLines errors;
  Log::SetEchoToStderr(false);
  EXPECT_EQ(Canvas::CreateHeadless(0, 100), nullptr);
  EXPECT_EQ(Canvas::CreateHeadless(100, -1), nullptr);
  EXPECT_EQ(Canvas::CreateHeadless(100000, 100), nullptr);
  const char* old = std::getenv("SDL_VIDEODRIVER");
  std::string saved = old ? old : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_EQ(Canvas::CreateWindow(90, 160, "test"), nullptr);
  if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
  Log::SetEchoToStderr(true);
  EXPECT_EQ(errors.lines.size(), 4u);
}

TEST(CanvasCreateTest, WindowBackendDrawsThroughTheSamePath) {
  // SDL's dummy video driver gives a real window renderer without a display.
  const char* old = std::getenv("SDL_VIDEODRIVER");
  std::string saved = old ? old : "";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  {
    auto canvas = Canvas::CreateWindow(90, 160, "test");
    if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
    if (!canvas) GTEST_SKIP() << "no dummy video driver in this SDL build";
    EXPECT_FALSE(canvas->headless());
    ASSERT_EQ(canvas->width(), 90);
    ASSERT_EQ(canvas->height(), 160);
    canvas->SetView({0, 0}, 8);
    canvas->Clear(kBlack);
    canvas->FillConvex(std::vector<Vec2>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, kRed);
    EXPECT_TRUE(Near(canvas->PixelAt(45, 80), kRed));
    EXPECT_TRUE(Near(canvas->PixelAt(30, 80), kBlack));
    canvas->PollEvents();
    canvas->Present();
    // The window keeps its image between presents and redraws what changed:
    // the box moved right leaves black where it was, and a still frame stays.
    const Color blue{0, 0, 1, 1};
    for (int frame = 0; frame < 3; ++frame) {
      canvas->Clear(kBlack);
      canvas->FillConvex(std::vector<Vec2>{{1, -1}, {3, -1}, {3, 1}, {1, 1}}, kRed);
      canvas->FillConvex(std::vector<Vec2>{{-4, 6}, {-2, 6}, {-2, 7}, {-4, 7}}, blue);
      canvas->Present();
    }
    EXPECT_TRUE(Near(canvas->PixelAt(45, 80), kBlack));
    EXPECT_TRUE(Near(canvas->PixelAt(62, 80), kRed));
    EXPECT_TRUE(Near(canvas->PixelAt(15, 15), blue));
  }
  if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// A canvas redraws only what changed since its last frame: after any run of
// frames the image is the one a fresh canvas gives for the last frame alone.
TEST(CanvasRetainedFrame, EndsAsAFreshDrawOfTheLastFrame) {
  using Frame = std::function<void(Canvas&)>;
  auto box = [](Vec2 at, Color c) {
    return [at, c](Canvas& k) {
      const Vec2 pts[] = {{at.x - 1, at.y - 1}, {at.x + 1, at.y - 1}, {at.x + 1, at.y + 1}, {at.x - 1, at.y + 1}};
      k.FillConvex(pts, c);
    };
  };
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, glass{0, 0.5f, 0, 0.5f}, white{1, 1, 1, 1};
  auto both = [](Frame a, Frame b) { return [a, b](Canvas& k) { a(k); b(k); }; };
  auto line = [](int points, Color c) {
    return [points, c](Canvas& k) {
      std::vector<Vec2> pts;
      for (int i = 0; i < points; ++i) pts.push_back({-3 + 0.2f * i, std::sin(0.7f * i)});
      k.StrokePolyline(pts, 0.3f, c);
    };
  };
  auto text = [](const char* s) { return [s](Canvas& k) { k.DrawTextScreen(s, {100, 40}, 24, {0, 0, 0, 1}); }; };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    Color clear{0.8f, 0.9f, 1, 1};
    Color lastClear{0.8f, 0.9f, 1, 1};
  } cases[] = {
      {"a box moves", {box({0, 0}, red), box({1.5f, 0.5f}, red)}},
      {"a box goes", {both(box({0, 0}, red), box({2, 2}, blue)), box({2, 2}, blue)}},
      {"a box comes under another", {box({0, 0}, red), both(box({0.5f, 0}, blue), box({0, 0}, red))}},
      {"two overlapping boxes swap order", {both(box({0, 0}, red), box({0.5f, 0}, blue)),
                                            both(box({0.5f, 0}, blue), box({0, 0}, red))}},
      {"an opaque line grows", {line(3, red), line(20, red), line(40, red), line(41, red)}},
      {"a translucent line grows over a box", {both(box({0, 0}, blue), line(5, glass)),
                                               both(box({0, 0}, blue), line(30, glass))}},
      {"a line shrinks", {line(40, red), line(12, red)}},
      {"a text changes", {text("Level 1"), text("Level 12")}},
      {"the clear colour changes", {box({0, 0}, red), box({0, 0}, red)}, {0.8f, 0.9f, 1, 1}, white},
      {"nothing changes", {box({0, 0}, red), box({0, 0}, red), box({0, 0}, red)}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto kept = Canvas::CreateHeadless(200, 400);
    auto fresh = Canvas::CreateHeadless(200, 400);
    ASSERT_TRUE(kept && fresh);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      kept->Clear(i + 1 == c.frames.size() ? c.lastClear : c.clear);
      c.frames[i](*kept);
      kept->Present();
    }
    fresh->Clear(c.lastClear);
    c.frames.back()(*fresh);
    fresh->Present();
    int differing = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 200; ++x) {
        const Color a = kept->PixelAt(x, y), b = fresh->PixelAt(x, y);
        differing += (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// A line drawn a little more every frame (the player's stroke) keeps the
// triangles it has and cuts only its new end: each frame's triangles are the
// ones a fresh canvas cuts for the same points at once, in the same order.
TEST(CanvasLiveStroke, ALineDrawnPointByPointIsCutAsDrawnAtOnce) {
  // On screen all along (x -2.4 to 2.5 at 70 points).
  auto wave = [](int i) { return Vec2{-2.4f + 0.07f * i, 1.5f * std::sin(0.23f * i) + 0.3f * std::cos(0.9f * i)}; };
  using Points = std::vector<Vec2>;
  auto growing = [&](int frames, int perFrame) {
    std::vector<Points> out;
    for (int f = 1; f <= frames; ++f) {
      Points p;
      for (int i = 0; i < f * perFrame; ++i) p.push_back(wave(i));
      out.push_back(p);
    }
    return out;
  };
  // The end follows the finger between points: the last point moves, then a
  // new one is added where it stopped.
  std::vector<Points> dragged;
  Points line{wave(0)};
  for (int i = 1; i < 40; ++i) {
    line.push_back(wave(i) + Vec2{0.05f, -0.07f});
    dragged.push_back(line);
    line.back() = wave(i);
    dragged.push_back(line);
  }
  // A stroke given up and a new one started at the same point.
  std::vector<Points> restarted = growing(20, 1);
  for (int f = 1; f <= 25; ++f) {
    Points p;
    for (int i = 0; i < f; ++i) p.push_back(Vec2{wave(0).x + 0.1f * i, wave(0).y - 0.05f * i * i * 0.1f});
    restarted.push_back(p);
  }
  // Repeated points (the finger held still) and a sharp turn.
  std::vector<Points> held;
  Points h;
  for (int i = 0; i < 30; ++i) {
    h.push_back(i % 3 == 0 && !h.empty() ? h.back() : (i < 15 ? wave(i) : wave(30 - i) + Vec2{0, 1}));
    held.push_back(h);
  }
  struct Case {
    const char* what;
    std::vector<Points> frames;
    Color color;
  } cases[] = {
      {"a point a frame, across pieces", growing(70, 1), {0.17f, 0.18f, 0.27f, 1}},
      {"three points a frame", growing(20, 3), {0.17f, 0.18f, 0.27f, 1}},
      {"the end follows the finger", dragged, {0.17f, 0.18f, 0.27f, 1}},
      {"a new stroke from the same point", restarted, {0.17f, 0.18f, 0.27f, 1}},
      {"held still, then a sharp turn", held, {0.17f, 0.18f, 0.27f, 1}},
      {"translucent", growing(40, 1), {0.9f, 0.2f, 0.2f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto live = Canvas::CreateHeadless(200, 400);
    ASSERT_NE(live, nullptr);
    live->SetView({0, 0}, 5);
    std::unique_ptr<Canvas> fresh;
    for (size_t f = 0; f < c.frames.size(); ++f) {
      live->Clear({0.8f, 0.9f, 1, 1});
      live->StrokePolyline(c.frames[f], 0.3f, c.color);
      live->Present();
      fresh = Canvas::CreateHeadless(200, 400);
      fresh->SetView({0, 0}, 5);
      fresh->Clear({0.8f, 0.9f, 1, 1});
      fresh->StrokePolyline(c.frames[f], 0.3f, c.color);
      fresh->Present();
      const std::vector<Vec2> kept = live->FrameTriangles(), cut = fresh->FrameTriangles();
      ASSERT_FALSE(cut.empty());
      ASSERT_TRUE(kept == cut) << "frame " << f << ": " << kept.size() << " points kept, " << cut.size() << " cut";
    }
    int differing = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 200; ++x) differing += live->PixelAt(x, y) == fresh->PixelAt(x, y) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define LW_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LW_LEAK_CHECKS 1
#endif
#endif

// Mesa keeps a few allocations for the life of the process (some made at the
// first draws) and unloads its driver before the leak check runs, so they
// cannot be told apart by where they came from: what is allocated on this
// thread while the window lives is left out of the leak check (not out of
// the other checks).
struct DriverAllocations {
#ifdef LW_LEAK_CHECKS
  __lsan::ScopedDisabler ignored;
#endif
};

// A window on OpenGL (SDL's offscreen video driver: no display needed).
std::unique_ptr<Canvas> OpenGLWindow(int w, int h) {
  const char* oldVideo = std::getenv("SDL_VIDEODRIVER");
  const char* oldRender = std::getenv("SDL_RENDER_DRIVER");
  const std::string savedVideo = oldVideo ? oldVideo : "", savedRender = oldRender ? oldRender : "";
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "opengl", 1);
  Log::SetEchoToStderr(false);
  auto canvas = Canvas::CreateWindow(w, h, "test");
  Log::SetEchoToStderr(true);
  if (oldVideo) setenv("SDL_VIDEODRIVER", savedVideo.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
  if (oldRender) setenv("SDL_RENDER_DRIVER", savedRender.c_str(), 1); else unsetenv("SDL_RENDER_DRIVER");
  return canvas;
}

// The frame as RGBA bytes, read back through a PNG.
std::vector<unsigned char> FramePixels(Canvas& canvas) {
  const auto path = std::filesystem::temp_directory_path() / ("lumiwen_gl_" + std::to_string(::getpid()) + ".png");
  std::vector<unsigned char> px;
  if (!canvas.SavePng(path.string())) return px;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.string().c_str())) {
    image.format = PNG_FORMAT_RGBA;
    px.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) px.clear();
  }
  std::filesystem::remove(path);
  return px;
}

// On a graphics device neighbouring commands go out as one geometry call
// each; the picture is the one drawn command by command, on every frame of
// a scene that moves (opaque and translucent shapes taking turns, a line that
// grows, a translucent stroke, text with its shadow, outlined text, a box
// over a label).
TEST(CanvasDevice, BatchedGeometryDrawsWhatEachCommandAloneDraws) {
  const bool fonts = FontsPresent();
  auto scene = [fonts](Canvas& k, int frame) {
    k.Clear({0.8f, 0.9f, 1, 1});
    const float t = static_cast<float>(frame);
    const Vec2 ground[] = {{-5, -8}, {5, -8}, {5, -5}, {-5, -5}};
    k.FillConvex(ground, {0.3f, 0.6f, 0.3f, 1});
    k.StrokePolyline(ground, 0.1f, {0.2f, 0.4f, 0.2f, 1}, true);
    for (int i = 0; i < 6; ++i) {
      const Vec2 at{-3.5f + 1.4f * i, -3 + 0.3f * std::sin(0.5f * t + i)};
      const Vec2 box[] = {{at.x - 0.5f, at.y - 0.5f}, {at.x + 0.5f, at.y - 0.5f}, {at.x + 0.5f, at.y + 0.5f},
                          {at.x - 0.5f, at.y + 0.5f}};
      k.FillConvex(box, i % 2 ? Color{0.9f, 0.5f, 0.1f, 1} : Color{0.1f, 0.3f, 0.9f, 0.6f});
      k.FillCircle(at, 0.25f, {1, 1, 1, i % 3 == 0 ? 0.5f : 1.0f});
    }
    std::vector<Vec2> line;
    for (int i = 0; i < 5 + 3 * frame; ++i) line.push_back({-4 + 0.12f * i, 1.5f * std::sin(0.2f * i)});
    k.StrokePolyline(line, 0.25f, {0.17f, 0.18f, 0.27f, 1});
    k.StrokePolyline(std::vector<Vec2>{{-4, 4}, {0, 5 + 0.1f * t}, {4, 4}}, 0.6f, {1, 0.2f, 0.2f, 0.5f});
    if (fonts) {
      k.DrawTextScreen("Level 7", {60, 42}, 22, {0.1f, 0.1f, 0.2f, 0.3f}, 0.5f, 0.5f, true);  // a shadow
      k.DrawTextScreen("Level 7", {60, 40}, 22, {1, 1, 1, 1}, 0.5f, 0.5f, true);
      k.DrawTextOutlinedScreen(std::to_string(frame), {100, 80}, 30, {1, 0.9f, 0.2f, 1}, {0.2f, 0.1f, 0, 1}, 2);
    }
    k.FillRoundRectScreen(40 + 2 * t, 30, 30, 20, 6, {0.2f, 0.2f, 0.6f, 0.8f});
    k.FillRectScreen(0, 180, 120, 20, {0, 0, 0, 1});
    // A picture, its pixels changing every other frame.
    std::vector<std::uint8_t> rgba(8 * 8 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + (frame / 2) * 91);
    k.DrawPictureScreen({1, static_cast<std::uint64_t>(frame / 2), rgba.data(), 8, 8}, 10, 150, 24, 24, 0.8f);
  };
  constexpr int kFrames = 6;
  std::vector<std::vector<unsigned char>> pictures[2];
  int calls[2] = {0, 0}, first[2] = {0, 0};
  for (int batched = 0; batched < 2; ++batched) {
    [[maybe_unused]] DriverAllocations driver;
    auto canvas = OpenGLWindow(120, 200);
    if (!canvas) GTEST_SKIP() << "no OpenGL through SDL's offscreen video driver here";
    canvas->SetGeometryBatching(batched == 1);
    canvas->SetView({0, 0}, 8);
    for (int f = 0; f < kFrames; ++f) {
      scene(*canvas, f);
      pictures[batched].push_back(FramePixels(*canvas));
      const Canvas::DrawStats s = canvas->lastFrameStats();
      calls[batched] += s.geometryCalls + s.textureCopies;
      if (f == 0) first[batched] = s.geometryCalls + s.textureCopies;
      canvas->Present();
    }
  }
  for (int f = 0; f < kFrames; ++f) {
    ASSERT_FALSE(pictures[0][f].empty());
    EXPECT_TRUE(pictures[0][f] == pictures[1][f]) << "frame " << f;
  }
  // The first frame is drawn in full, in one region: the shapes up to the
  // translucent stroke are seven runs, opaque and translucent by turns (the
  // ground with its outline; shapes two, two, one, two and two at a time;
  // the last three shapes with the line); the stroke is drawn into its layer
  // and copied; then the label and its shadow (one texture), the ring, the
  // number, the two boxes on top (one translucent, one opaque) and the picture.
  EXPECT_EQ(first[1], fonts ? 15 : 12);
  EXPECT_LT(calls[1], calls[0]);
}

}  // namespace
}  // namespace lw
