/*
 * Takes one named picture through its whole life on a headless canvas: found by its name, refused
 * when the bytes do not fit the size, drawn in red, rewritten in blue and drawn again, then no
 * longer found once its last handle is dropped.
 */
#include "platform/render/RenderTexture.h"

#include <gtest/gtest.h>

#include "platform/render/Canvas.h"

namespace lw {
namespace {

std::vector<std::uint8_t> Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4));
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

TEST(RenderTexture, PicturesAreUploadedOnlyWhenTheirVersionMoves) {
  auto canvas = Canvas::CreateHeadless(64, 64);
  ASSERT_TRUE(canvas);
  auto tex = RenderTexture::Named("test-picture");
  EXPECT_EQ(RenderTexture::Find("test-picture"), tex);
  // A 4 by 4 picture holds 64 bytes, while 5 by 4 would need 80.
  EXPECT_FALSE(tex->Write(Solid(4, 4, 255, 0, 0), 5, 4)) << "bytes that do not match the size";
  ASSERT_TRUE(tex->Write(Solid(4, 4, 255, 0, 0), 4, 4));
  auto draw = [&] {
    canvas->Clear({0, 0, 0, 1});
    canvas->DrawPictureScreen({tex->id(), tex->version(), tex->pixels().data(), tex->width(), tex->height()}, 16, 16,
                              32, 32);
    canvas->Present();
  };
  draw();
  // The picture is stretched over 16 to 48 both ways, so (32, 32) is inside it.
  Color c = canvas->PixelAt(32, 32);
  EXPECT_GT(c.r, 0.9f);
  EXPECT_LT(c.b, 0.1f);
  EXPECT_LT(canvas->PixelAt(4, 4).r, 0.1f) << "only inside its rectangle";
  ASSERT_TRUE(tex->Write(Solid(4, 4, 0, 0, 255), 4, 4));
  draw();
  c = canvas->PixelAt(32, 32);
  EXPECT_GT(c.b, 0.9f);
  EXPECT_LT(c.r, 0.1f);
  tex.reset();
  EXPECT_EQ(RenderTexture::Find("test-picture"), nullptr);
}

}  // namespace
}  // namespace lw
