/*
 * Generates triangle lists, rasterises each one twice onto surfaces of the same size and format,
 * and counts the pixels that differ; a single one fails the run. Every case is a generator, run
 * once without a clip and once for each of three clip rectangles. The shapes aim at where two
 * fillers are likely to part: edges through pixel centres, triangles with little or no area,
 * halves that may or may not form a rectangle, and corners far outside the surface.
 */
#include "platform/render/SurfaceFill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace lw {
namespace {

// The same geometry drawn by SDL's software renderer and by FillOpaqueGeometry
// must light the same pixels, clipped or not: the canvas relies on it to
// leave every frame as it was. One colour a call, as the canvas draws.
struct Pair {
  static constexpr int kW = 97, kH = 83;  // odd sizes: no accidental alignment
  SDL_Surface* sdl = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* ours = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
  // Draws straight into the sdl surface, so its result can be read from there without a copy back.
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(sdl);
  ~Pair() {
    // The renderer goes first, since it draws into the surface freed next.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(sdl);
    SDL_FreeSurface(ours);
  }
  void Draw(const std::vector<SDL_Vertex>& v, const SDL_Rect* clip) {
    // Without blending the colour is stored as it is, which is what the mapped pixel value gives
    // on the other side.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_RenderSetClipRect(renderer, clip);
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
    // SDL queues draw calls; unflushed, the triangles might not be in the surface yet when the
    // pixels are compared.
    SDL_RenderFlush(renderer);
    // An empty list has no first vertex to take the colour from.
    const SDL_Color c = v.empty() ? SDL_Color{} : v[0].color;
    // SDL reads a null clip as no clipping; here that is spelled out as the whole surface.
    FillOpaqueGeometry(ours, clip ? *clip : SDL_Rect{0, 0, kW, kH}, v.data(), static_cast<int>(v.size()),
                       SDL_MapRGBA(ours->format, c.r, c.g, c.b, c.a));
  }
  int Differing() const {
    int n = 0;
    for (int y = 0; y < kH; ++y) {
      // Rows are stepped by pitch, in bytes, because a row may be longer than its 97 * 4 bytes of
      // pixels.
      const auto* a = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(sdl->pixels) + y * sdl->pitch);
      const auto* b = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(ours->pixels) + y * ours->pitch);
      for (int x = 0; x < kW; ++x) n += a[x] != b[x] ? 1 : 0;
    }
    return n;
  }
};

SDL_Vertex V(float x, float y, SDL_Color c) { return {{x, y}, c, {0, 0}}; }

TEST(SurfaceFill, LightsTheSamePixelsAsSdlsSoftwareRenderer) {
  // A fixed seed, so a failing run can be repeated with the same sequence of numbers.
  std::mt19937 rng(7);
  auto uni = [&rng](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  const SDL_Color red{220, 30, 40, 255}, ink{43, 47, 69, 255};
  using Make = std::function<std::vector<SDL_Vertex>()>;
  struct Case {
    const char* what;
    Make make;
  } cases[] = {
      {"scattered triangles, fractional and negative corners",
       [&] {
         std::vector<SDL_Vertex> v;
         // 300 corners make 100 triangles, reaching up to 20 pixels past each side of the surface.
         for (int i = 0; i < 300; ++i) v.push_back(V(uni(-20, 117), uni(-20, 103), red));
         return v;
       }},
      {"tiny slivers and degenerate ones",
       [&] {
         std::vector<SDL_Vertex> v;
         for (int i = 0; i < 100; ++i) {
           const float x = uni(0, 97), y = uni(0, 83);
           // The first and third corners share a height and the second is at most 0.6 away from
           // it, so many of these pass between pixel centres and light nothing.
           v.insert(v.end(), {V(x, y, ink), V(x + uni(-3, 3), y + uni(-0.6f, 0.6f), ink), V(x + uni(-3, 3), y, ink)});
         }
         v.insert(v.end(), {V(5, 5, ink), V(10, 10, ink), V(15, 15, ink)});  // no area
         return v;
       }},
      {"rectangles as triangle pairs, whole and half pixels, either diagonal",
       [&] {
         std::vector<SDL_Vertex> v;
         for (int i = 0; i < 40; ++i) {
           float x = uni(-10, 90), y = uni(-10, 80), w = uni(0.2f, 30), h = uni(0.2f, 30);
           // Every third rectangle has its first corner on a pixel centre, where the rule for ties
           // on an edge decides.
           if (i % 3 == 0) x = std::round(x) + 0.5f, y = std::round(y) + 0.5f;
           // Even ones are split from top left to bottom right, odd ones from top right to bottom
           // left.
           if (i % 2 == 0) {
             v.insert(v.end(), {V(x, y, red), V(x + w, y, red), V(x + w, y + h, red), V(x, y, red),
                                V(x + w, y + h, red), V(x, y + h, red)});
           } else {
             v.insert(v.end(), {V(x + w, y, red), V(x + w, y + h, red), V(x, y + h, red), V(x + w, y, red),
                                V(x, y + h, red), V(x, y, red)});
           }
         }
         return v;
       }},
      {"a fan and a thick stroke's quads split at their centre line",
       [&] {
         std::vector<SDL_Vertex> v;
         const float cx = 48.3f, cy = 41.7f;
         for (int i = 0; i < 24; ++i) {
           const float a = 6.2831853f * i / 24, b = 6.2831853f * (i + 1) / 24;
           v.insert(v.end(), {V(cx, cy, red), V(cx + 20 * std::cos(a), cy + 20 * std::sin(a), red),
                              V(cx + 20 * std::cos(b), cy + 20 * std::sin(b), red)});
         }
         for (int i = 0; i < 30; ++i) {
           const float ax = 3.0f * i + 0.25f, ay = 10 + 8 * std::sin(0.4f * i), bx = ax + 3, by = 10 + 8 * std::sin(0.4f * (i + 1));
           // (ox, oy) is the segment's normal, 1.6 long: a level segment gives (0, 1.6), a stroke
           // 3.2 wide. The length cannot be zero, as each segment advances 3 in x.
           const float dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy), ox = -dy / len * 1.6f, oy = dx / len * 1.6f;
           v.insert(v.end(), {V(ax, ay, red), V(ax + ox, ay + oy, red), V(bx + ox, by + oy, red), V(ax, ay, red),
                              V(bx + ox, by + oy, red), V(bx, by, red), V(ax, ay, red), V(bx, by, red),
                              V(bx - ox, by - oy, red), V(ax, ay, red), V(bx - ox, by - oy, red), V(ax - ox, ay - oy, red)});
         }
         return v;
       }},
      // The filler tests each pixel of a small box and walks the rows of a
      // larger one: boxes on both sides of that size, thin and squat.
      {"triangles whose boxes hold 10 to 80 pixels",
       [&] {
         std::vector<SDL_Vertex> v;
         for (int i = 0; i < 200; ++i) {
           const float x = uni(-4, 95), y = uni(-4, 80);
           const float w = uni(1.5f, i % 2 ? 12.0f : 5.0f), h = uni(1.5f, i % 2 ? 5.0f : 12.0f);
           // The corners touch all four sides of the w by h box, so its size is the one chosen
           // above: up to 12 by 5 for odd i, 5 by 12 for even.
           v.insert(v.end(), {V(x, y, red), V(x + w, y + uni(0, h), red), V(x + uni(0, w), y + h, red)});
         }
         return v;
       }},
      {"large triangles, many rows each, steep and shallow edges",
       [&] {
         std::vector<SDL_Vertex> v;
         for (int i = 0; i < 40; ++i) {
           const float x = uni(-60, 150), y = uni(-60, 140);
           // The second corner is at least 40 rows below the first, and the third within 3 columns
           // of it, which usually makes that edge steep.
           v.insert(v.end(), {V(x, y, ink), V(x + uni(-150, 150), y + uni(40, 150), ink),
                              V(x + uni(-3, 3), y + uni(-150, 150), ink)});
         }
         return v;
       }},
      {"right-angled halves that pair, nearly pair or do not, repeated corners between them",
       [&] {
         std::vector<SDL_Vertex> v;
         for (int i = 0; i < 60; ++i) {
           // The half-pixel shift goes by i % 4 and the shape by i % 5, so each shape comes both
           // with and without it.
           const float x = std::round(uni(-5, 90)) + (i % 4 == 0 ? 0.5f : 0.0f), y = std::round(uni(-5, 75));
           const float w = std::round(uni(1, 12)), h = std::round(uni(1, 12));
           switch (i % 5) {
             case 0:  // a rectangle, then one more half sharing its diagonal
               // The last half is the first one again, wound the other way, so it must add no
               // pixels.
               v.insert(v.end(), {V(x, y, red), V(x + w, y, red), V(x + w, y + h, red), V(x, y, red),
                                  V(x + w, y + h, red), V(x, y + h, red), V(x, y, red), V(x + w, y + h, red),
                                  V(x + w, y, red)});
               break;
             case 1:  // a degenerate triangle between the two halves
               v.insert(v.end(), {V(x, y, red), V(x + w, y, red), V(x + w, y + h, red), V(x, y, red), V(x, y, red),
                                  V(x + w, y + h, red), V(x, y, red), V(x + w, y + h, red), V(x, y + h, red)});
               break;
             case 2:  // two halves of different rectangles sharing an edge
               // The second half reaches 2 * h down, not h; filled as a rectangle, the pair would
               // lose its lower part.
               v.insert(v.end(), {V(x, y, red), V(x + w, y, red), V(x + w, y + h, red), V(x, y, red),
                                  V(x + w, y + h, red), V(x, y + 2 * h, red)});
               break;
             case 3:  // halves whose corners differ by a fraction of a pixel
               v.insert(v.end(), {V(x, y, red), V(x + w, y, red), V(x + w, y + h, red), V(x, y, red),
                                  V(x + w + 0.25f, y + h, red), V(x, y + h, red)});
               break;
             default:  // a triangle with a repeated corner, then a rectangle
               v.insert(v.end(), {V(x, y, red), V(x, y, red), V(x + w, y + h, red), V(x, y, red), V(x + w, y, red),
                                  V(x + w, y + h, red), V(x, y, red), V(x + w, y + h, red), V(x, y + h, red)});
               break;
           }
         }
         return v;
       }},
      {"small fans on whole-pixel corners: pixel centres on the edges they share",
       [&] {
         std::vector<SDL_Vertex> v;
         const int rim[8][2] = {{3, 1}, {1, 3}, {-1, 3}, {-3, 1}, {-3, -1}, {-1, -3}, {1, -3}, {3, -1}};
         for (int i = 0; i < 60; ++i) {
           // Pixel centres lie at halves, so spokes between whole corners can cross them: at scale
           // 2 the one to (6, 2) passes (1.5, 0.5). Shifted fans are always those of scale 1, as
           // both go by i % 3.
           const float cx = std::floor(uni(2, 94)) + (i % 3 == 0 ? 0.5f : 0.0f), cy = std::floor(uni(2, 80));
           const int scale = 1 + i % 3;
           for (int k = 0; k < 8; ++k) {
             const int* a = rim[k];
             // The last corner wraps round to the first and closes the fan.
             const int* b = rim[(k + 1) % 8];
             v.insert(v.end(), {V(cx, cy, ink), V(cx + scale * a[0], cy + scale * a[1], ink),
                                V(cx + scale * b[0], cy + scale * b[1], ink)});
           }
         }
         return v;
       }},
  };
  // The last clip runs past the surface, to 140 by 130, leaving 37 by 33 pixels of it to fill.
  const SDL_Rect clips[] = {{0, 0, Pair::kW, Pair::kH}, {13, 7, 41, 29}, {60, 50, 80, 80}};
  for (auto& c : cases) {
    for (int clip = -1; clip < 3; ++clip) {
      SCOPED_TRACE(std::string(c.what) + ", clip " + std::to_string(clip));
      Pair p;
      ASSERT_TRUE(p.sdl && p.ours && p.renderer);
      // Made once and given to both fillers. Each call takes new random numbers, so the clips of a
      // case see different shapes, and changing one case changes the shapes of those after it.
      const std::vector<SDL_Vertex> v = c.make();
      p.Draw(v, clip < 0 ? nullptr : &clips[clip]);
      EXPECT_EQ(p.Differing(), 0);
    }
  }
}

}  // namespace
}  // namespace lw
