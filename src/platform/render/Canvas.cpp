#include "platform/render/Canvas.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <list>
#include <map>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/Triangulation.h"
#include "platform/render/DirtyRegions.h"
#include "platform/render/SurfaceFill.h"

namespace lw {
namespace {

constexpr int kMaxHeadlessSide = 16384;
constexpr int kMaxFontPx = 512;         // larger text is rendered at this size and scaled up
constexpr size_t kTextCacheCapacity = 256;
constexpr size_t kMaxOpenFonts = 48;
constexpr float kCurveTolerancePx = 0.25f;  // largest gap between a true arc and its chords
// Vertices beyond this many pixels outside the screen are clipped before they reach
// SDL: its software rasteriser converts positions to int and would overflow.
constexpr float kGuardBandPx = 8192.0f;

Uint8 ToByte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<Uint8>(std::lround(v * 255.0f));
}

SDL_Color ToSdl(Color c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }

bool Finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Chords needed for an arc of the given angle and pixel radius to stay within tolerance.
int ArcSegments(float radiusPx, float angle) {
  int full;
  if (!(radiusPx > kCurveTolerancePx)) {
    full = 8;
  } else {
    double step = 2.0 * std::acos(1.0 - kCurveTolerancePx / static_cast<double>(radiusPx));
    full = static_cast<int>(std::ceil(2.0 * kPi / step));
    full = std::clamp(full, 8, 256);
  }
  return std::max(1, static_cast<int>(std::ceil(full * angle / (2.0 * kPi))));
}

// Longest axis scale of a matrix, to size curves drawn through it.
float MaxScale(const Affine2& m) {
  return std::sqrt(std::max(m.a * m.a + m.b * m.b, m.c * m.c + m.d * m.d));
}

// Sutherland-Hodgman clipping of a convex polygon against an axis-aligned box.
std::vector<Vec2> ClipToBox(std::vector<Vec2> poly, float x0, float y0, float x1, float y1) {
  auto clipEdge = [&](auto inside, auto intersect) {
    std::vector<Vec2> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
      bool pin = inside(p), qin = inside(q);
      if (pin) out.push_back(p);
      if (pin != qin) out.push_back(intersect(p, q));
    }
    poly = std::move(out);
  };
  auto atX = [](float x) {
    return [x](Vec2 p, Vec2 q) { return Vec2{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)}; };
  };
  auto atY = [](float y) {
    return [y](Vec2 p, Vec2 q) { return Vec2{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y}; };
  };
  clipEdge([=](Vec2 p) { return p.x >= x0; }, atX(x0));
  if (poly.empty()) return poly;
  clipEdge([=](Vec2 p) { return p.x <= x1; }, atX(x1));
  if (poly.empty()) return poly;
  clipEdge([=](Vec2 p) { return p.y >= y0; }, atY(y0));
  if (poly.empty()) return poly;
  clipEdge([=](Vec2 p) { return p.y <= y1; }, atY(y1));
  return poly;
}

// An allocator whose resize leaves new elements unset (default- rather than
// value-initialised): a frame's vertex pool grows by thousands of vertices
// that are written right after, and zeroing them first cost as much again.
template <class T>
struct UnsetOnResize : std::allocator<T> {
  UnsetOnResize() = default;
  template <class U>
  UnsetOnResize(const UnsetOnResize<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UnsetOnResize<U>;
  };
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using VertexPool = std::vector<SDL_Vertex, UnsetOnResize<SDL_Vertex>>;

struct TextEntry {
  std::string key;
  SDL_Texture* texture = nullptr;  // null: rendering failed, remembered so it is not retried each frame
  int w = 0, h = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Canvas internals

struct Canvas::Impl {
  bool isHeadless = true;
  bool videoStarted = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;  // headless target
  // The surface a software renderer draws the frame on, written into
  // directly for opaque geometry; null when the renderer is not SDL's own
  // software one drawing on memory we can see.
  SDL_Surface* direct = nullptr;
  bool intoLayer = false;  // drawing into the stroke layer, not the frame
  // With a surface to draw on, the stroke layer and the place translucent
  // triangles are filled before they are blended are this image (SDL would
  // make a scratch image for each translucent triangle).
  SDL_Surface* scratch = nullptr;
  bool intoScratch = false;
  SDL_Rect scratchClip{};  // where a fill into the scratch image may write

  bool EnsureScratch() {
    if (scratch && scratch->w >= width && scratch->h >= height) return true;
    if (scratch) SDL_FreeSurface(scratch);
    scratch = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    return CanFillDirectly(scratch);
  }
  void ClearScratch(const SDL_Rect& r) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      std::memset(static_cast<Uint8*>(scratch->pixels) + static_cast<ptrdiff_t>(y) * scratch->pitch + r.x * 4, 0,
                  static_cast<size_t>(r.w) * 4);
    }
  }
  // Blends the scratch image's `from` onto the frame at `to`, clipped as the frame is.
  void BlendScratch(const SDL_Rect& from, const SDL_Rect& to, Uint8 alpha) {
    SDL_SetSurfaceBlendMode(scratch, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceColorMod(scratch, 255, 255, 255);
    SDL_SetSurfaceAlphaMod(scratch, alpha);
    SDL_SetClipRect(direct, clipOn ? &clip : nullptr);
    SDL_Rect src = from, dst = to;
    SDL_BlitSurface(scratch, &src, direct, &dst);
  }
  // A window drawn by the software renderer straight on the window's own
  // surface, which keeps the image between frames: a present sends the
  // regions that changed to the display, not the whole window.
  bool softwareWindow = false;
  std::vector<SDL_Rect> shown;  // regions drawn since the last present
  bool showAll = true;
  int width = 0, height = 0;
  Vec2 center{0, 0};
  float size = 5.0f;

  // Text
  bool ttfStarted = false;
  bool ttfReported = false;
  std::string fontRegular = Canvas::DefaultFontPath();
  std::string fontBold = Canvas::DefaultBoldFontPath();
  std::map<std::pair<int, bool>, TTF_Font*> fonts;  // null: could not be opened
  std::set<std::string> reportedFonts;
  std::list<TextEntry> textLru;  // most recent first
  std::unordered_map<std::string, std::list<TextEntry>::iterator> textIndex;

  // Offscreen layer for translucent strokes.
  SDL_Texture* layer = nullptr;
  int layerW = 0, layerH = 0;
  bool layerFailed = false;

  // Window pointer state: the mouse or one finger is the pointer.
  bool mouseHeld = false;
  bool fingerHeld = false;
  SDL_TouchID primaryTouch = 0;
  SDL_FingerID primaryFinger = 0;
  std::set<std::pair<SDL_TouchID, SDL_FingerID>> fingers;
  Vec2 lastPointer{0, 0};

  // SDL's software rasteriser truncates vertex positions to whole pixels; half a
  // pixel added first makes that rounding, so shapes are not pulled up and left.
  float snapBias = 0.0f;

  VertexPool vertexScratch;
  std::vector<Vec2> pointScratch;

  // ---- Geometry batches
  // On a graphics device each SDL_RenderGeometry call is a command of SDL's
  // queue with its own vertex copy and state checks. Triangle commands that
  // follow each other in draw order and blend alike (opaque ones unblended,
  // translucent ones blended) are sent as one call, colours travelling with
  // the vertices; so are draws of one texture. Only neighbours are merged, so
  // the painter's order, and the picture, stay. (Blending opaque triangles
  // along with the translucent ones next to them gives the same pixels and
  // fewer calls, but the window's turn was slower on Mesa's llvmpipe, which
  // then blends every pixel of them.)
  bool deviceGeometry = false;  // SDL draws geometry on a graphics device
  bool batchingOn = true;
  std::vector<SDL_Vertex> batch;
  SDL_Texture* batchTexture = nullptr;  // the batch's texture, or null for plain triangles
  bool batchOpaque = false;  // the batch is of opaque triangles, drawn without blending
  Canvas::DrawStats stats, lastStats;

  bool Batching() const { return deviceGeometry && batchingOn && !direct && !intoLayer && !intoScratch; }

  // Triangles in draw order: added to the batch, or drawn.
  void QueueTris(const SDL_Vertex* v, int count, SDL_Color col) {
    if (count <= 0) return;
    if (!Batching()) return DrawVertices(v, count, col);
    const bool opaque = col.a == 255;
    if (!batch.empty() && (batchTexture || batchOpaque != opaque)) FlushBatch();
    batchOpaque = opaque;
    batch.insert(batch.end(), v, v + count);
  }

  // A texture drawn into `dst` tinted by `col`, as two triangles of a batch
  // of that texture; false when batches are off (the caller copies it).
  bool QueueTexture(SDL_Texture* texture, SDL_Color col, const SDL_FRect& dst) {
    if (!Batching()) return false;
    if (!batch.empty() && batchTexture != texture) FlushBatch();
    batchTexture = texture;
    const float x0 = dst.x, y0 = dst.y, x1 = dst.x + dst.w, y1 = dst.y + dst.h;
    // The diagonal SDL's own copy uses: top right to bottom left.
    batch.insert(batch.end(), {SDL_Vertex{{x0, y0}, col, {0, 0}}, SDL_Vertex{{x1, y0}, col, {1, 0}},
                               SDL_Vertex{{x0, y1}, col, {0, 1}}, SDL_Vertex{{x1, y0}, col, {1, 0}},
                               SDL_Vertex{{x1, y1}, col, {1, 1}}, SDL_Vertex{{x0, y1}, col, {0, 1}}});
    return true;
  }

  void FlushBatch() {
    if (batch.empty()) return;
    if (batchTexture) {
      // The tint is in the vertices.
      SDL_SetTextureColorMod(batchTexture, 255, 255, 255);
      SDL_SetTextureAlphaMod(batchTexture, 255);
    }
    RenderGeometry(batch.data(), static_cast<int>(batch.size()), batchTexture, !batchTexture && batchOpaque);
    batch.clear();
    batchTexture = nullptr;
  }

  void RenderGeometry(const SDL_Vertex* v, int count, SDL_Texture* texture, bool opaque) {
    // Opaque colour looks the same without blending, and SDL's software path
    // fills such triangles in place instead of blending each through a scratch surface.
    if (opaque) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    ++stats.geometryCalls;
    if (SDL_RenderGeometry(renderer, texture, v, count, nullptr, 0) != 0) {
      Log::Error(std::string("Canvas: drawing failed: ") + SDL_GetError());
    }
    if (opaque) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  }
  // Triangulations of the polygons drawn lately, by their outline: a level's
  // shapes are cut into triangles once, not every frame.
  std::unordered_map<uint64_t, std::vector<Vec2>> triangulations;

  // ---- Lines being drawn
  // The end of a line that grows (the player's stroke) gains a point or two
  // a frame. Its last piece keeps its triangles per segment and per join with
  // the screen points they were cut from; the next frame cuts only what reads
  // a point that is new or moved: the new segments, the old end's cap (now a
  // join) and the new end. A segment reads its two points, a join its point,
  // its neighbours and whether it ends the line, so a part whose points are
  // all unchanged and followed by one more point is cut the same again.
  struct StrokeTail {
    float hw = 0;
    size_t s0 = 0;               // the piece's first segment
    std::vector<Vec2> points;    // the line's screen points from the piece's first read on
    std::vector<Vec2> segTris, joinTris;
    std::vector<uint32_t> segEnds, joinEnds;  // where each segment's, each join's triangles end
    uint64_t lastUsed = 0;
  };
  std::vector<StrokeTail> tails;  // the few lines drawn at once
  uint64_t tailClock = 0;

  // The kept tail whose piece starts at segment s0 reading `first`, or a
  // cleared one (the least recently used of a few).
  StrokeTail& TailFor(float hw, size_t s0, Vec2 first) {
    constexpr size_t kTails = 4;
    StrokeTail* pick = nullptr;
    for (StrokeTail& t : tails) {
      if (t.hw == hw && t.s0 == s0 && !t.points.empty() && t.points[0] == first) {
        pick = &t;
        break;
      }
    }
    if (!pick) {
      if (tails.size() < kTails) {
        pick = &tails.emplace_back();
      } else {
        pick = &*std::min_element(tails.begin(), tails.end(),
                                  [](const StrokeTail& a, const StrokeTail& b) { return a.lastUsed < b.lastUsed; });
      }
      pick->hw = hw;
      pick->s0 = s0;
      pick->points.clear();
      pick->segTris.clear();
      pick->joinTris.clear();
      pick->segEnds.clear();
      pick->joinEnds.clear();
    }
    pick->lastUsed = ++tailClock;
    return *pick;
  }

  // ---- The retained frame
  // Between Clear and the end of the frame (Present, a read-back, the next
  // Clear) draw calls are recorded, not drawn. At the end the frame is
  // compared with the one before: only the pixels under what changed (what
  // went, what came, what moved) are drawn again, clipped to those regions,
  // with every command that touches them; the rest of the image is the last
  // frame's. A settled scene costs almost nothing to draw, a live stroke
  // costs its newest segment.
  struct Cmd {
    enum Kind : uint8_t { Tris, Layered, Text } kind = Tris;
    SDL_Color col{};
    uint32_t first = 0, count = 0;  // Tris: into pool; Layered: into layerPool
    // Tris replayed from a recorded call: the record's own vertices, left in
    // place until the record is dropped (a frame after it was last drawn), so
    // this frame and the next, which compares with it, can read them; null:
    // `first` is into pool.
    const SDL_Vertex* kept = nullptr;
    SDL_Texture* texture = nullptr;  // Text
    SDL_FRect dst{};
    SDL_Rect box{};                  // the pixels it may touch
    uint64_t hash = 0;
  };
  struct Frame {
    std::vector<Cmd> cmds;
    VertexPool pool;
    std::vector<Vec2> layerPool;
    SDL_Color clear{};
    int width = 0, height = 0;
    void Reset() {
      cmds.clear();
      pool.clear();
      layerPool.clear();
    }
  };
  // What a draw call recorded, by a hash of everything it was given (points,
  // matrix, view, colour, width): a shape drawn again unchanged (a level's
  // ground, a finished piece of the player's line, a label's box) replays
  // its triangles instead of tessellating and hashing them again. A call is
  // kept from the second frame running it is seen (what moves every frame,
  // an animated character's parts, is not copied for nothing), and dropped
  // the frame after it was last drawn.
  struct Recorded {
    std::vector<Cmd> cmds;  // first: into verts or points
    std::vector<SDL_Vertex> verts;
    std::vector<Vec2> points;
    uint64_t lastFrame = 0;
    bool kept = false;
  };
  std::unordered_map<uint64_t, Recorded> recorded;
  uint64_t frameNumber = 0;
  uint64_t callHash = 0;  // set by a keyed call for its next Submit: the key stands for the triangles
  // Scratch of the frame comparison, kept to spare allocations.
  std::unordered_map<uint64_t, uint32_t> matchHead;
  std::vector<uint32_t> matchNext;
  std::vector<char> matchKept;

  // Key of a draw call: `kind` tells the calls apart, then what they were given.
  uint64_t CallKey(uint64_t kind, std::span<const Vec2> pts, const Affine2& full, SDL_Color col, float extra) const {
    struct {
      Affine2 m;
      float extra, bias;
      int w, h;
      SDL_Color col;
    } head{full, extra, snapBias, width, height, col};
    return HashBytes(HashBytes(kind, &head, sizeof head), pts.data(), pts.size() * sizeof(Vec2));
  }

  // Replays a recorded call into the frame; false when there is none.
  bool Replay(uint64_t key) {
    if (!recording) return false;
    auto it = recorded.find(key);
    if (it == recorded.end() || !it->second.kept) return false;
    Recorded& r = it->second;
    r.lastFrame = frameNumber;
    for (Cmd c : r.cmds) {
      if (c.kind == Cmd::Tris) {
        // Drawn from the record itself: nothing is copied for a call that did
        // not change (most of a level's vertices: its ground and props).
        c.kept = r.verts.data() + c.first;
      } else {
        const uint32_t at = static_cast<uint32_t>(cur.layerPool.size());
        cur.layerPool.insert(cur.layerPool.end(), r.points.begin() + c.first, r.points.begin() + c.first + c.count);
        c.first = at;
      }
      cur.cmds.push_back(c);
    }
    return true;
  }

  // Keeps what the frame's commands from `firstCmd` on hold, under `key`.
  void Remember(uint64_t key, size_t firstCmd) {
    if (!recording) return;
    auto [it, first] = recorded.try_emplace(key);
    Recorded& r = it->second;
    const bool again = !first && r.lastFrame + 1 == frameNumber;
    r.lastFrame = frameNumber;
    if (!again) return;
    r.kept = true;
    r.cmds.clear();
    r.verts.clear();
    r.points.clear();
    r.lastFrame = frameNumber;
    for (size_t i = firstCmd; i < cur.cmds.size(); ++i) {
      Cmd c = cur.cmds[i];
      if (c.kind == Cmd::Tris) {
        const uint32_t at = static_cast<uint32_t>(r.verts.size());
        const SDL_Vertex* v = VerticesOf(c, cur);
        r.verts.insert(r.verts.end(), v, v + c.count);
        c.first = at;
        c.kept = nullptr;
      } else if (c.kind == Cmd::Layered) {
        const uint32_t at = static_cast<uint32_t>(r.points.size());
        r.points.insert(r.points.end(), cur.layerPool.begin() + c.first, cur.layerPool.begin() + c.first + c.count);
        c.first = at;
      } else {
        continue;  // textures are not drawn through here
      }
      r.cmds.push_back(c);
    }
  }

  static const SDL_Vertex* VerticesOf(const Cmd& c, const Frame& f) {
    return c.kept ? c.kept : f.pool.data() + c.first;
  }

  void ForgetUnused() {
    for (auto it = recorded.begin(); it != recorded.end();) {
      it = it->second.lastFrame + 1 < frameNumber ? recorded.erase(it) : std::next(it);
    }
  }

  bool recording = false;
  bool retainedOk = true;  // false: every frame is drawn in full (a window without a frame texture)
  bool prevValid = false;  // the image holds exactly `prev`
  Frame cur, prev;
  SDL_Texture* frameTarget = nullptr;  // window: the image kept between frames
  bool clipOn = false;
  SDL_Rect clip{};

  // Streaming textures of pictures, most recently drawn first.
  struct PictureTexture {
    std::uint64_t id = 0, version = 0;
    int width = 0, height = 0;
    SDL_Texture* texture = nullptr;
  };
  std::list<PictureTexture> pictures;
  void ClearPictures() {
    for (auto& p : pictures) SDL_DestroyTexture(p.texture);
    pictures.clear();
  }

  ~Impl() {
    if (scratch) SDL_FreeSurface(scratch);
    ClearPictures();
    recording = false;
    prevValid = false;
    if (frameTarget) SDL_DestroyTexture(frameTarget);
    ClearTextCache();
    CloseFonts();
    if (layer) SDL_DestroyTexture(layer);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    if (window) SDL_DestroyWindow(window);
    if (ttfStarted) TTF_Quit();
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  float PixelsPerUnit() const { return static_cast<float>(height) / (2.0f * size); }

  Affine2 View() const {
    float ppu = PixelsPerUnit();
    return {ppu, 0, 0, -ppu, width * 0.5f - center.x * ppu, height * 0.5f + center.y * ppu};
  }

  void Flush() const { SDL_RenderFlush(renderer); }

  // Writes `n` points as vertices moved by (ox, oy) and then `bias`; gives
  // their extent as (x0, y0, x1, y1), and whether every point lay inside
  // [0, w] x [0, h] (not for NaN). Apart from Submit, so that the extent
  // stays in registers.
  __attribute__((noinline)) static SDL_FRect CopyPlaced(const Vec2* in, size_t n, SDL_Vertex* out, float ox,
                                                        float oy, float bias, SDL_Color col, float w, float h,
                                                        bool& inside) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    const SDL_Vertex model{{0, 0}, col, {0, 0}};
    bool all = true;
    for (size_t k = 0; k < n; ++k) {
      const Vec2 p = in[k];
      all &= (p.x >= 0) & (p.x <= w) & (p.y >= 0) & (p.y <= h);
      const float x = p.x + ox + bias, y = p.y + oy + bias;
      x0 = x < x0 ? x : x0;
      x1 = x1 < x ? x : x1;
      y0 = y < y0 ? y : y0;
      y1 = y1 < y ? y : y1;
      out[k] = model;
      out[k].position = {x, y};
    }
    inside = all;
    return {x0, y0, x1, y1};
  }

  // Draws triangles given as screen points, three per triangle, optionally
  // shifted by `offset` (drawing into the stroke layer).
  void Submit(const std::vector<Vec2>& tri, SDL_Color col, Vec2 offset = {}) {
    const uint64_t callHash = std::exchange(this->callHash, 0);
    if (col.a == 0 || tri.size() < 3) return;
    // Recorded, the vertices go straight into the frame's pool.
    const bool record = recording && offset.x == 0 && offset.y == 0;
    auto& verts = record ? cur.pool : vertexScratch;
    const size_t start = record ? verts.size() : 0;
    if (!record) verts.clear();
    // Room for every point as it is (each written once, below); a triangle
    // clipped to the guard band may need more.
    verts.resize(start + tri.size());
    SDL_Vertex* out = verts.data() + start;
    SDL_Vertex* end = verts.data() + verts.size();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;  // the vertices' extent (they are finite)
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float ox = offset.x, oy = offset.y, bias = snapBias;
    // Offset, then bias: summed the other way the sums round differently.
    auto put = [&](Vec2 p) __attribute__((always_inline)) {
      const float x = p.x + ox + bias, y = p.y + oy + bias;
      x0 = std::min(x0, x); x1 = std::max(x1, x);
      y0 = std::min(y0, y); y1 = std::max(y1, y);
      *out++ = {{x, y}, col, {0, 0}};
    };
    // Most calls lie on the screen as a whole (every point finite and inside
    // it: no triangle is culled or clipped below) and are copied as they
    // are; the others are written again triangle by triangle.
    const size_t whole = tri.size() / 3 * 3;
    bool onScreen = false;
    const SDL_FRect e = CopyPlaced(tri.data(), whole, out, ox, oy, bias, col, w, h, onScreen);
    if (onScreen) {
      out += whole;
      x0 = e.x, y0 = e.y, x1 = e.w, y1 = e.h;
    }
    for (size_t i = 0; !onScreen && i + 2 < tri.size(); i += 3) {
      const Vec2 p0 = tri[i], p1 = tri[i + 1], p2 = tri[i + 2];
      if (!Finite(p0) || !Finite(p1) || !Finite(p2)) continue;
      const float minX = std::min({p0.x, p1.x, p2.x}), maxX = std::max({p0.x, p1.x, p2.x});
      const float minY = std::min({p0.y, p1.y, p2.y}), maxY = std::max({p0.y, p1.y, p2.y});
      if (maxX < 0 || maxY < 0 || minX > w || minY > h) continue;  // wholly off screen
      if (minX >= -kGuardBandPx && minY >= -kGuardBandPx && maxX <= w + kGuardBandPx && maxY <= h + kGuardBandPx) {
        put(p0);
        put(p1);
        put(p2);
        continue;
      }
      const auto poly = ClipToBox({p0, p1, p2}, -kGuardBandPx, -kGuardBandPx, w + kGuardBandPx, h + kGuardBandPx);
      if (poly.size() < 3) continue;
      const size_t need = 3 * (poly.size() - 2);
      if (static_cast<size_t>(end - out) < need) {
        const size_t used = static_cast<size_t>(out - verts.data());
        verts.resize(used + need + (tri.size() - i));
        out = verts.data() + used;
        end = verts.data() + verts.size();
      }
      for (size_t k = 1; k + 1 < poly.size(); ++k) {
        put(poly[0]);
        put(poly[k]);
        put(poly[k + 1]);
      }
    }
    const size_t at = static_cast<size_t>(out - verts.data());
    verts.resize(at);
    if (at == start) return;
    const uint32_t count = static_cast<uint32_t>(at - start);
    if (record) {
      Cmd c;
      c.kind = Cmd::Tris;
      c.col = col;
      c.first = static_cast<uint32_t>(start);
      c.count = count;
      // A call's key stands for its triangles: the same input tessellates the same.
      c.hash = callHash ? callHash : HashBytes(kSeedTris, verts.data() + start, count * sizeof(SDL_Vertex));
      c.box = BoxOf(x0, y0, x1, y1);
      if (c.box.w > 0 && c.box.h > 0) {
        cur.cmds.push_back(c);
      } else {
        verts.resize(start);
      }
      return;
    }
    DrawVertices(verts.data(), static_cast<int>(count), col);
  }

  // The part of `area` that the triangles (three points each; at(i) is the
  // i-th point's screen position) can light, a pixel to spare; empty when
  // none reaches it. A translucent batch is cleared, filled and blended only
  // there: the inside of a ring (a panel's outline) has nothing to blend.
  template <class At>
  static SDL_Rect Reach(int count, At at, const SDL_Rect& area) {
    const float ax0 = static_cast<float>(area.x), ay0 = static_cast<float>(area.y);
    const float ax1 = static_cast<float>(area.x + area.w), ay1 = static_cast<float>(area.y + area.h);
    float x0 = ax1, y0 = ay1, x1 = ax0, y1 = ay0;
    for (int i = 0; i + 2 < count; i += 3) {
      const Vec2 a = at(i), b = at(i + 1), c = at(i + 2);
      if (!Finite(a) || !Finite(b) || !Finite(c)) continue;
      const float tx0 = std::min({a.x, b.x, c.x}) - 1, tx1 = std::max({a.x, b.x, c.x}) + 1;
      const float ty0 = std::min({a.y, b.y, c.y}) - 1, ty1 = std::max({a.y, b.y, c.y}) + 1;
      if (tx1 < ax0 || ty1 < ay0 || tx0 > ax1 || ty0 > ay1) continue;
      x0 = std::min(x0, tx0); x1 = std::max(x1, tx1);
      y0 = std::min(y0, ty0); y1 = std::max(y1, ty1);
    }
    const int ix0 = static_cast<int>(std::floor(std::clamp(x0, ax0, ax1)));
    const int iy0 = static_cast<int>(std::floor(std::clamp(y0, ay0, ay1)));
    const int ix1 = static_cast<int>(std::ceil(std::clamp(x1, ax0, ax1)));
    const int iy1 = static_cast<int>(std::ceil(std::clamp(y1, ay0, ay1)));
    if (ix1 <= ix0 || iy1 <= iy0) return {0, 0, 0, 0};
    return {ix0, iy0, ix1 - ix0, iy1 - iy0};
  }

  void DrawVertices(const SDL_Vertex* v, int count, SDL_Color col) {
    if (intoScratch) {
      ++stats.spanFills;
      FillOpaqueGeometry(scratch, scratchClip, v, count, SDL_MapRGBA(scratch->format, col.r, col.g, col.b, col.a));
      return;
    }
    if (!intoLayer && CanFillDirectly(direct)) {
      // SDL's own software path costs a command per triangle; the same
      // pixels are written here a row at a time (after what SDL still holds).
      SDL_RenderFlush(renderer);
      const SDL_Rect all{0, 0, direct->w, direct->h};
      SDL_Rect area = clipOn ? clip : all;
      if (col.a == 255) {
        ++stats.spanFills;
        FillOpaqueGeometry(direct, area, v, count, SDL_MapRGBA(direct->format, col.r, col.g, col.b, col.a));
        return;
      }
      // Translucent: filled with the colour's alpha on a cleared scratch
      // image and blended once, as SDL blends each triangle's own image. It
      // blends a rectangle differently; a batch with one is left to SDL.
      const SDL_Rect box = Reach(count, [v](int i) { return Vec2{v[i].position.x, v[i].position.y}; }, area);
      if (box.w <= 0 || box.h <= 0) return;
      if (EnsureScratch()) {
        ClearScratch(box);
        if (FillOpaqueGeometry(scratch, box, v, count, SDL_MapRGBA(scratch->format, col.r, col.g, col.b, col.a)) == 0) {
          ++stats.spanFills;
          BlendScratch(box, box, 255);
          return;
        }
      }
    }
    RenderGeometry(v, count, nullptr, col.a == 255);
  }

  static constexpr uint64_t kSeedTris = 1469598103934665603ull;
  static constexpr uint64_t kSeedLayered = 1099511628211ull;
  static constexpr uint64_t kSeedText = 7809847782465536322ull;

  // A 64-bit hash of raw bytes, eight at a time: equal inputs give equal
  // hashes, which is all the frame comparison needs (floats compare by their bits).
  static uint64_t HashBytes(uint64_t h, const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    auto mix = [&h](uint64_t w) {
      h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdull;
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, b + i, 8);
      mix(w);
    }
    uint64_t tail = n;
    for (; i < n; ++i) tail = (tail << 8) | b[i];
    mix(tail);
    return h;
  }

  // The pixels a shape with this extent can touch, with a margin for the
  // rasteriser's rounding, inside the image.
  SDL_Rect BoxOf(float x0, float y0, float x1, float y1) const {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const int ix0 = static_cast<int>(std::floor(std::clamp(x0 - 2.0f, 0.0f, w)));
    const int iy0 = static_cast<int>(std::floor(std::clamp(y0 - 2.0f, 0.0f, h)));
    const int ix1 = static_cast<int>(std::ceil(std::clamp(x1 + 2.0f, 0.0f, w)));
    const int iy1 = static_cast<int>(std::ceil(std::clamp(y1 + 2.0f, 0.0f, h)));
    return {ix0, iy0, ix1 - ix0, iy1 - iy0};
  }

  void SetClip(const SDL_Rect* r) {
    clipOn = r != nullptr;
    if (r) clip = *r;
    SDL_RenderSetClipRect(renderer, r);
  }

  // The target the frame is drawn on: the window's kept image, or the default one.
  void TargetFrame() {
    SDL_SetRenderTarget(renderer, frameTarget);
    SDL_RenderSetClipRect(renderer, clipOn ? &clip : nullptr);
  }

  // Records a texture drawn at `dst` with `col` (text, a text's ring, a picture).
  void RecordTexture(SDL_Texture* texture, SDL_Color col, const SDL_FRect& dst, uint64_t hash) {
    Cmd cmd;
    cmd.kind = Cmd::Text;
    cmd.col = col;
    cmd.texture = texture;
    cmd.dst = dst;
    hash = HashBytes(hash, &dst, sizeof dst);
    cmd.hash = HashBytes(hash, &col, sizeof col);
    cmd.box = BoxOf(dst.x, dst.y, dst.x + dst.w, dst.y + dst.h);
    if (cmd.box.w > 0 && cmd.box.h > 0) cur.cmds.push_back(cmd);
  }

  void Execute(const Cmd& c, Frame& f) {
    switch (c.kind) {
      case Cmd::Tris:
        QueueTris(VerticesOf(c, f), static_cast<int>(c.count), c.col);
        break;
      case Cmd::Layered: {
        FlushBatch();
        std::vector<Vec2> tri(f.layerPool.begin() + c.first, f.layerPool.begin() + c.first + c.count);
        if (!SubmitLayered(tri, c.col)) Submit(tri, c.col);
        break;
      }
      case Cmd::Text:
        if (QueueTexture(c.texture, c.col, c.dst)) break;
        ++stats.textureCopies;
        SDL_SetTextureColorMod(c.texture, c.col.r, c.col.g, c.col.b);
        SDL_SetTextureAlphaMod(c.texture, c.col.a);
        if (SDL_RenderCopyF(renderer, c.texture, nullptr, &c.dst) != 0) {
          Log::Error(std::string("Canvas: drawing text failed: ") + SDL_GetError());
        }
        break;
    }
  }

  // Starts recording a frame cleared to `col`.
  void BeginFrame(SDL_Color col) {
    EndFrame();
    if (!retainedOk) {
      lastStats = std::exchange(stats, {});
      SDL_SetRenderDrawColor(renderer, col.r, col.g, col.b, col.a);
      SDL_RenderClear(renderer);
      return;
    }
    cur.Reset();
    cur.clear = col;
    cur.width = width;
    cur.height = height;
    recording = true;
  }

  static bool Inside(const SDL_Rect& a, const SDL_Rect& outer) {
    return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w && a.y + a.h <= outer.y + outer.h;
  }

  // A batch redrawn in a region, clipped to it. Drawn in software (the
  // canvas's filler or SDL's), a triangle's pixels depend on its neighbours
  // in the batch: two running triangles that make an axis-aligned rectangle
  // are filled as that rectangle, which lights other pixels than the two
  // triangles would. So there the whole batch is given, as the full draw
  // gives it, and the clip keeps it to the region (the filler lets a
  // triangle outside the clip go at the cost of a test). A graphics device
  // draws each triangle on its own: it is given only the triangles that
  // can reach the region, as its rasteriser pays for each.
  void DrawTrianglesIn(const Cmd& c, const SDL_Rect& r) {
    if (!deviceGeometry) {
      QueueTris(VerticesOf(c, cur), static_cast<int>(c.count), c.col);
      return;
    }
    const float x0 = static_cast<float>(r.x) - 2, y0 = static_cast<float>(r.y) - 2;
    const float x1 = static_cast<float>(r.x + r.w) + 2, y1 = static_cast<float>(r.y + r.h) + 2;
    auto& out = vertexScratch;
    out.clear();
    const SDL_Vertex* v = VerticesOf(c, cur);
    for (uint32_t i = 0; i + 2 < c.count; i += 3) {
      const SDL_FPoint a = v[i].position, b = v[i + 1].position, d = v[i + 2].position;
      if (std::max({a.x, b.x, d.x}) < x0 || std::min({a.x, b.x, d.x}) > x1 || std::max({a.y, b.y, d.y}) < y0 ||
          std::min({a.y, b.y, d.y}) > y1)
        continue;
      out.insert(out.end(), {v[i], v[i + 1], v[i + 2]});
    }
    if (!out.empty()) QueueTris(out.data(), static_cast<int>(out.size()), c.col);
  }

  static bool Overlap(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  }
  static SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
  }

  // Draws the recorded frame: the regions that differ from the last one.
  void EndFrame() {
    if (!recording) return;
    recording = false;
    std::vector<SDL_Rect> dirty;
    const bool full = !prevValid || prev.width != cur.width || prev.height != cur.height ||
                      std::memcmp(&prev.clear, &cur.clear, sizeof cur.clear) != 0;
    if (full) {
      dirty.push_back({0, 0, width, height});
    } else {
      // Commands kept from the last frame, in the same order: matched by
      // hash, each to the earliest unused one after the last match.
      // Per hash, the earliest unused command of the last frame, and from
      // each command the next one with its hash.
      constexpr uint32_t kNone = ~0u;
      matchHead.clear();
      matchNext.assign(prev.cmds.size(), kNone);
      for (uint32_t i = static_cast<uint32_t>(prev.cmds.size()); i-- > 0;) {
        auto [it, added] = matchHead.try_emplace(prev.cmds[i].hash, i);
        if (!added) {
          matchNext[i] = it->second;
          it->second = i;
        }
      }
      std::vector<char>& kept = matchKept;
      kept.assign(prev.cmds.size(), 0);
      long last = -1;
      for (const Cmd& c : cur.cmds) {
        auto it = matchHead.find(c.hash);
        bool matched = false;
        if (it != matchHead.end()) {
          uint32_t& at = it->second;
          while (at != kNone && static_cast<long>(at) <= last) at = matchNext[at];
          if (at != kNone) {
            last = at;
            kept[at] = 1;
            at = matchNext[at];
            matched = true;
          }
        }
        if (!matched) dirty.push_back(c.box);
      }
      for (size_t i = 0; i < prev.cmds.size(); ++i) {
        if (!kept[i]) dirty.push_back(prev.cmds[i].box);
      }
      MergeOverlapping(dirty);
      if (dirty.size() > 16) {
        SDL_Rect all = dirty[0];
        for (const SDL_Rect& r : dirty) all = Union(all, r);
        dirty.assign(1, all);
      }
    }
    if (full) showAll = true;
    if (softwareWindow && !showAll) shown.insert(shown.end(), dirty.begin(), dirty.end());
    for (const SDL_Rect& r : dirty) {
      if (r.w <= 0 || r.h <= 0) continue;
      SetClip(&r);
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer, cur.clear.r, cur.clear.g, cur.clear.b, cur.clear.a);
      SDL_RenderFillRect(renderer, &r);
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
      for (const Cmd& c : cur.cmds) {
        if (!Overlap(c.box, r)) continue;
        ++stats.drawn;
        if (c.kind == Cmd::Tris && !Inside(c.box, r)) {
          DrawTrianglesIn(c, r);
        } else {
          Execute(c, cur);
        }
      }
      FlushBatch();  // before the clip moves on
    }
    SetClip(nullptr);
    stats.commands = static_cast<int>(cur.cmds.size());
    lastStats = std::exchange(stats, {});
    std::swap(prev, cur);
    cur.Reset();
    prevValid = true;
    ++frameNumber;
    ForgetUnused();
    TrimTextCache();
  }

  // The next frame is drawn in full (the image was changed behind the frame's back).
  void Invalidate() {
    EndFrame();
    prevValid = false;
    prev.Reset();
  }

  // Translucent geometry that overlaps itself (a stroke): drawn opaque into a
  // layer, then blended onto the frame once with the colour's alpha.
  // Returns false when no layer can be had; the caller then draws directly.
  bool SubmitLayered(const std::vector<Vec2>& tri, SDL_Color col) {
    const uint64_t callHash = std::exchange(this->callHash, 0);
    if (layerFailed) return false;
    if (recording) {
      Cmd c;
      c.kind = Cmd::Layered;
      c.col = col;
      c.first = static_cast<uint32_t>(cur.layerPool.size());
      c.count = static_cast<uint32_t>(tri.size());
      uint64_t h = callHash;
      if (!h) h = HashBytes(HashBytes(kSeedLayered, &col, sizeof col), tri.data(), tri.size() * sizeof(Vec2));
      float x0 = static_cast<float>(width), y0 = static_cast<float>(height), x1 = 0, y1 = 0;
      for (Vec2 p : tri) {
        if (!Finite(p)) continue;
        x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
      }
      cur.layerPool.insert(cur.layerPool.end(), tri.begin(), tri.end());
      c.box = BoxOf(x0, y0, x1, y1);
      c.hash = h;
      if (c.box.w > 0 && c.box.h > 0) cur.cmds.push_back(c);
      return true;
    }
    float minX = static_cast<float>(width), minY = static_cast<float>(height), maxX = 0, maxY = 0;
    for (Vec2 p : tri) {
      if (!Finite(p)) continue;
      minX = std::min(minX, p.x); maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y); maxY = std::max(maxY, p.y);
    }
    // Clamped to the screen before converting: points may lie far outside it.
    float w = static_cast<float>(width), h = static_cast<float>(height);
    int x0 = static_cast<int>(std::floor(std::clamp(minX - 1, 0.0f, w)));
    int y0 = static_cast<int>(std::floor(std::clamp(minY - 1, 0.0f, h)));
    int x1 = static_cast<int>(std::ceil(std::clamp(maxX + 1, 0.0f, w)));
    int y1 = static_cast<int>(std::ceil(std::clamp(maxY + 1, 0.0f, h)));
    if (x1 <= x0 || y1 <= y0) return true;  // nothing on screen
    SDL_Rect box{x0, y0, x1 - x0, y1 - y0};
    if (CanFillDirectly(direct) && EnsureScratch()) {
      // The same steps on the scratch image: cleared, the stroke in its
      // opaque colour, blended onto the frame with the colour's alpha.
      // Only the part the frame's clip shows, and that the stroke reaches.
      SDL_Rect area = box;
      if (clipOn && !SDL_IntersectRect(&box, &clip, &area)) return true;
      const SDL_Rect shown =
          Reach(static_cast<int>(tri.size()), [&tri](int i) { return tri[static_cast<size_t>(i)]; }, area);
      if (shown.w <= 0 || shown.h <= 0) return true;
      SDL_RenderFlush(renderer);
      const SDL_Rect local{shown.x - box.x, shown.y - box.y, shown.w, shown.h};
      ClearScratch(local);
      SDL_Color opaque = col;
      opaque.a = 255;
      intoScratch = true;
      scratchClip = local;
      Submit(tri, opaque, Vec2{static_cast<float>(-box.x), static_cast<float>(-box.y)});
      intoScratch = false;
      BlendScratch(local, shown, col.a);
      return true;
    }
    if (!layer || layerW < box.w || layerH < box.h) {
      if (layer) SDL_DestroyTexture(layer);
      layerW = std::max(layerW, width);
      layerH = std::max(layerH, height);
      // The frame's own format where known: the software renderer blends a
      // same-format copy much faster than a converting one.
      Uint32 format = surface ? surface->format->format : static_cast<Uint32>(SDL_PIXELFORMAT_ARGB8888);
      layer = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET, layerW, layerH);
      if (!layer) {
        Log::Error(std::string("Canvas: no offscreen layer for translucent strokes (they will show "
                               "overlaps): ") + SDL_GetError());
        layerFailed = true;
        layerW = layerH = 0;
        return false;
      }
      SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_BLEND);
    }
    if (SDL_SetRenderTarget(renderer, layer) != 0) {
      Log::Error(std::string("Canvas: cannot draw into the stroke layer: ") + SDL_GetError());
      layerFailed = true;
      return false;
    }
    SDL_Rect local{0, 0, box.w, box.h};
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderFillRect(renderer, &local);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_Color opaque = col;
    opaque.a = 255;
    intoLayer = true;
    Submit(tri, opaque, Vec2{static_cast<float>(-box.x), static_cast<float>(-box.y)});
    intoLayer = false;
    TargetFrame();
    SDL_SetTextureAlphaMod(layer, col.a);
    ++stats.textureCopies;
    SDL_RenderCopy(renderer, layer, &local, &box);
    return true;
  }

  // Triangle fan of a convex outline already in screen space.
  void FanInto(const std::vector<Vec2>& outline, std::vector<Vec2>& tri) {
    for (size_t i = 1; i + 1 < outline.size(); ++i) {
      tri.push_back(outline[0]);
      tri.push_back(outline[i]);
      tri.push_back(outline[i + 1]);
    }
  }

  // cos and sin of 2 pi i / n for i < n, as the circle code works them out
  // (the angle in float): a disc at every join of every outline cost a sine
  // and a cosine per chord.
  std::unordered_map<int, std::vector<Vec2>> unitCircles;
  const std::vector<Vec2>& UnitCircle(int n) {
    auto [it, added] = unitCircles.try_emplace(n);
    if (added) {
      it->second.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        const float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
        it->second[static_cast<size_t>(i)] = {std::cos(t), std::sin(t)};
      }
    }
    return it->second;
  }

  // A disc of n chords (ArcSegments(r, 2 pi)).
  void DiscInto(Vec2 c, float r, int n, std::vector<Vec2>& tri) {
    const std::vector<Vec2>& unit = UnitCircle(n);
    Vec2 prev{c.x + r, c.y};
    for (int i = 1; i <= n; ++i) {
      const Vec2 u = i == n ? Vec2{} : unit[static_cast<size_t>(i)];
      Vec2 next = i == n ? Vec2{c.x + r, c.y} : Vec2{c.x + r * u.x, c.y + r * u.y};
      tri.push_back(c);
      tri.push_back(prev);
      tri.push_back(next);
      prev = next;
    }
  }

  const std::vector<Vec2>* Triangulation(std::span<const Vec2> pts);
  // A polygon fill known by `call`: replayed, or the outline's kept
  // triangles with each corner mapped to the screen by `toScreen`.
  template <class ToScreen>
  void FillOutline(uint64_t call, std::span<const Vec2> outline, SDL_Color col, ToScreen toScreen) {
    if (Replay(call)) return;
    const size_t firstCmd = cur.cmds.size();
    const std::vector<Vec2>* cut = Triangulation(outline);
    if (!cut) return;
    tessTris.clear();
    for (Vec2 p : *cut) tessTris.push_back(toScreen(p));
    callHash = call;
    Submit(tessTris, col);
    Remember(call, firstCmd);
  }

  // Scratch of the tessellation, kept so that a steady frame allocates nothing.
  std::vector<Vec2> strokePoints, strokeDirs, strokeUsed, tessTris;

  // ---- Text

  bool StartText() {
    if (ttfStarted) return true;
    if (ttfReported) return false;
    if (TTF_Init() != 0) {
      Log::Error(std::string("Canvas: text is off, the font library did not start: ") +
                 TTF_GetError());
      ttfReported = true;
      return false;
    }
    ttfStarted = true;
    return true;
  }

  TTF_Font* Font(int px, bool bold) {
    auto key = std::make_pair(px, bold);
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    // World text under a zooming camera asks for many sizes; do not keep them all open.
    // Rendered texts do not need their font any more, so dropping every font is safe.
    if (fonts.size() >= kMaxOpenFonts) CloseFonts();
    bool synthetic = bold && fontBold.empty();
    const std::string& path = bold && !synthetic ? fontBold : fontRegular;
    TTF_Font* font = nullptr;
    if (!path.empty()) font = TTF_OpenFont(path.c_str(), px);
    if (!font) {
      // One line per missing file, not one per label per frame.
      if (reportedFonts.insert(path).second) {
        Log::Error("Canvas: cannot open font '" + path + "', text will not be drawn: " +
                   (path.empty() ? std::string("no path set") : std::string(TTF_GetError())));
      }
    } else {
      if (synthetic) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    fonts[key] = font;
    return font;
  }

  void CloseFonts() {
    for (auto& [k, font] : fonts) {
      if (font) TTF_CloseFont(font);
    }
    fonts.clear();
  }

  void ClearTextCache() {
    Invalidate();
    for (auto& e : textLru) {
      if (e.texture) SDL_DestroyTexture(e.texture);
    }
    textLru.clear();
    textIndex.clear();
  }

  // The white text texture for a string, from the cache or freshly rendered.
  // Colour is applied per draw through colour and alpha modulation, so fading
  // a label does not create a texture per frame.
  // `outline` > 0: the glyphs' ring of that many font pixels instead (the
  // texture is `outline` pixels larger on every side).
  const TextEntry* Text(std::string_view utf8, int px, bool bold, int lineAlign, int outline = 0) {
    if (utf8.empty() || !StartText()) return nullptr;
    bool multiline = utf8.find('\n') != std::string_view::npos;
    if (!multiline) lineAlign = TTF_WRAPPED_ALIGN_LEFT;  // one line: alignment is the caller's box
    std::string key = std::to_string(px) + (bold ? "b" : "r") + std::to_string(lineAlign) + 'o' +
                      std::to_string(outline) + '|';
    key.append(utf8);
    if (auto it = textIndex.find(key); it != textIndex.end()) {
      textLru.splice(textLru.begin(), textLru, it->second);
      return &*it->second;
    }
    TTF_Font* font = Font(px, bold);
    if (!font) return nullptr;
    std::string text(utf8);
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* surf;
    ++stats.textRenders;
    if (outline > 0) TTF_SetFontOutline(font, outline);
    if (multiline) {
      TTF_SetFontWrappedAlign(font, lineAlign);
      surf = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white, 0);
    } else {
      surf = TTF_RenderUTF8_Blended(font, text.c_str(), white);
    }
    if (outline > 0) TTF_SetFontOutline(font, 0);
    TextEntry entry;
    entry.key = key;
    if (!surf) {
      Log::Error("Canvas: cannot render text '" + text + "': " + TTF_GetError());
    } else {
      entry.texture = SDL_CreateTextureFromSurface(renderer, surf);
      entry.w = surf->w;
      entry.h = surf->h;
      SDL_FreeSurface(surf);
      if (!entry.texture) {
        Log::Error("Canvas: cannot make a texture for text '" + text + "': " + SDL_GetError());
      } else {
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);  // sizes between whole pixels
      }
    }
    textLru.push_front(std::move(entry));
    textIndex[key] = textLru.begin();
    TrimTextCache();
    return &textLru.front();
  }

  // Drops the least recently used texts beyond the capacity; not while a
  // frame is recorded, whose commands still name their textures.
  void TrimTextCache() {
    if (recording) return;
    while (textLru.size() > kTextCacheCapacity) {
      TextEntry& old = textLru.back();
      if (old.texture) SDL_DestroyTexture(old.texture);
      textIndex.erase(old.key);
      textLru.pop_back();
    }
  }

  // Font pixel size to render at, and the scale to draw it with.
  static bool FontPixels(float sizePx, int& px, float& scale) {
    if (!(sizePx >= 0.5f) || !std::isfinite(sizePx)) return false;
    px = std::clamp(static_cast<int>(std::lround(sizePx)), 1, kMaxFontPx);
    scale = sizePx / static_cast<float>(px);
    return true;
  }

  static int LineAlign(float alignX) {
    if (alignX < 0.25f) return TTF_WRAPPED_ALIGN_LEFT;
    if (alignX > 0.75f) return TTF_WRAPPED_ALIGN_RIGHT;
    return TTF_WRAPPED_ALIGN_CENTER;
  }

  // ---- Window helpers

  // Window: the image the frames are drawn on and kept in between (a
  // window's own back buffer is not kept across Present). Without one every
  // frame is drawn in full, straight to the window.
  void MakeFrameTarget() {
    EndFrame();
    Invalidate();
    SDL_SetRenderTarget(renderer, nullptr);
    if (frameTarget) SDL_DestroyTexture(frameTarget);
    frameTarget = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!frameTarget || SDL_SetRenderTarget(renderer, frameTarget) != 0) {
      if (retainedOk) Log::Info(std::string("Canvas: every frame is drawn in full (no frame texture: ") + SDL_GetError() + ")");
      if (frameTarget) SDL_DestroyTexture(frameTarget);
      frameTarget = nullptr;
      SDL_SetRenderTarget(renderer, nullptr);
      retainedOk = false;
      return;
    }
    retainedOk = true;
    SDL_SetTextureBlendMode(frameTarget, SDL_BLENDMODE_NONE);
  }

  // Every texture belongs to the renderer: dropped with it, or when the
  // device lost them. Text and pictures are made again when next drawn.
  void DropTextures() {
    ClearTextCache();
    ClearPictures();
    if (frameTarget) SDL_DestroyTexture(frameTarget);
    frameTarget = nullptr;
    if (layer) SDL_DestroyTexture(layer);
    layer = nullptr;
    layerW = layerH = 0;
  }

  // Window: SDL's software renderer on the window's surface. The surface
  // changes with the window's size, and the renderer with it.
  bool UseWindowSurface() {
    EndFrame();
    DropTextures();
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    direct = nullptr;
    // The surface in the display's own memory, not a texture of another renderer.
    if (!SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target) renderer = SDL_CreateSoftwareRenderer(target);
    if (!renderer) return false;
    direct = target;
    softwareWindow = true;
    retainedOk = true;
    snapBias = 0.5f;
    width = target->w;
    height = target->h;
    showAll = true;
    shown.clear();
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    return true;
  }

  void UpdateSize() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w > 0 && h > 0) {
      width = w;
      height = h;
    }
  }

  // Window points to drawable pixels (they differ on high-density displays).
  Vec2 WindowToPixels(float x, float y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    float sx = ww > 0 ? static_cast<float>(width) / static_cast<float>(ww) : 1.0f;
    float sy = wh > 0 ? static_cast<float>(height) / static_cast<float>(wh) : 1.0f;
    return {x * sx, y * sy};
  }

  CanvasEvent PointerEvent(CanvasEvent::Kind kind, Vec2 px) {
    lastPointer = px;
    CanvasEvent e{kind};
    e.x = px.x;
    e.y = px.y;
    e.touches = static_cast<int>(fingers.size());
    return e;
  }
};

// ---------------------------------------------------------------------------
// Creation

Canvas::Canvas(std::unique_ptr<Impl> impl_) : impl(std::move(impl_)) {}
Canvas::~Canvas() = default;

const char* Canvas::DefaultFontPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }
const char* Canvas::DefaultBoldFontPath() {
  return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

std::unique_ptr<Canvas> Canvas::CreateHeadless(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxHeadlessSide || height > kMaxHeadlessSide) {
    Log::Error("Canvas: headless size " + std::to_string(width) + "x" + std::to_string(height) +
               " is out of range (1.." + std::to_string(kMaxHeadlessSide) + ")");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->isHeadless = true;
  impl->width = width;
  impl->height = height;
  // A plain memory surface and SDL's software renderer: no video system, no display.
  // ARGB8888 is the format SDL's software blitters are fastest on (text, layers).
  impl->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!impl->surface) {
    Log::Error(std::string("Canvas: cannot allocate the headless image: ") + SDL_GetError());
    return nullptr;
  }
  impl->renderer = SDL_CreateSoftwareRenderer(impl->surface);
  if (!impl->renderer) {
    Log::Error(std::string("Canvas: cannot create the software renderer: ") + SDL_GetError());
    return nullptr;
  }
  impl->snapBias = 0.5f;
  impl->direct = impl->surface;
  SDL_SetRenderDrawBlendMode(impl->renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(impl->renderer, 0, 0, 0, 255);
  SDL_RenderClear(impl->renderer);
  return std::unique_ptr<Canvas>(new Canvas(std::move(impl)));
}

namespace {

// The name of the CPU rasteriser behind an OpenGL renderer (Mesa's llvmpipe,
// softpipe, swrast), or "" for graphics hardware, another renderer, or when
// the renderer was asked for by name (SDL_RENDER_DRIVER).
std::string CpuRasteriserOf(const std::string& rendererName) {
  if (rendererName.rfind("opengl", 0) != 0 || SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return "";
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString || !SDL_GL_GetCurrentContext()) return "";
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* value = getString(kGlRenderer);
  if (!value) return "";
  std::string text(reinterpret_cast<const char*>(value));
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* cpu : {"llvmpipe", "softpipe", "software rasterizer", "swrast"}) {
    if (lower.find(cpu) != std::string::npos) return text;
  }
  return "";
}

}  // namespace

std::unique_ptr<Canvas> Canvas::CreateWindow(int width, int height, const std::string& title) {
  if (width <= 0 || height <= 0) {
    Log::Error("Canvas: window size " + std::to_string(width) + "x" + std::to_string(height) +
               " is not positive");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->isHeadless = false;
  // Touches come to us as finger events; the mouse must not also pose as a finger.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Log::Error(std::string("Canvas: cannot open a window, the video system did not start: ") +
               SDL_GetError());
    return nullptr;
  }
  impl->videoStarted = true;

  // A phone-shaped window taller than the monitor is shrunk, keeping its shape.
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
      (width > usable.w || height > usable.h)) {
    // A little under the usable area, which does not count the window frame.
    double s = 0.95 * std::min(usable.w / static_cast<double>(width), usable.h / static_cast<double>(height));
    width = std::max(1, static_cast<int>(width * s));
    height = std::max(1, static_cast<int>(height * s));
  }
  impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!impl->window) {
    Log::Error(std::string("Canvas: cannot open a window: ") + SDL_GetError());
    return nullptr;
  }
  SDL_SetWindowMinimumSize(impl->window, 90, 160);
  impl->renderer = SDL_CreateRenderer(impl->window, -1,
                                      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!impl->renderer) {
    std::string accelError = SDL_GetError();
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) {
      Log::Error("Canvas: no renderer for the window (accelerated: " + accelError +
                 "; software: " + SDL_GetError() + ")");
      return nullptr;
    }
  }
  SDL_RendererInfo info;
  std::string name = SDL_GetRendererInfo(impl->renderer, &info) == 0 ? info.name : "";
  const std::string rasteriser = CpuRasteriserOf(name);
  if (name == "software" || !rasteriser.empty()) {
    // SDL's software renderer on the window's surface; also in place of an
    // OpenGL that is itself drawn by the CPU (no graphics hardware): that
    // one costs a hand-off to its threads and a full-window copy a frame.
    if (impl->UseWindowSurface()) {
      Log::Info("Canvas: window renderer 'software' on the window's surface" +
                (rasteriser.empty() ? std::string() : " (instead of OpenGL drawn by " + rasteriser + ")"));
      return std::unique_ptr<Canvas>(new Canvas(std::move(impl)));
    }
    Log::Error(std::string("Canvas: no software renderer on the window's surface: ") + SDL_GetError());
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) return nullptr;
    name = "software";
  }
  Log::Info("Canvas: window renderer '" + name + "'");
  if (name == "software") impl->snapBias = 0.5f;
  impl->deviceGeometry = name != "software";
  impl->UpdateSize();
  if (impl->width <= 0 || impl->height <= 0) {
    impl->width = width;
    impl->height = height;
  }
  SDL_SetRenderDrawBlendMode(impl->renderer, SDL_BLENDMODE_BLEND);
  impl->MakeFrameTarget();
  return std::unique_ptr<Canvas>(new Canvas(std::move(impl)));
}

// ---------------------------------------------------------------------------
// View

int Canvas::width() const { return impl->width; }
int Canvas::height() const { return impl->height; }
bool Canvas::headless() const { return impl->isHeadless; }

void Canvas::SetView(Vec2 center, float orthoSize) {
  if (!Finite(center) || !std::isfinite(orthoSize) || orthoSize <= 0) {
    Log::Error("Canvas: refused view (centre " + std::to_string(center.x) + ", " +
               std::to_string(center.y) + ", size " + std::to_string(orthoSize) +
               "); the size must be positive and all values finite");
    return;
  }
  impl->center = center;
  impl->size = orthoSize;
}

Vec2 Canvas::viewCenter() const { return impl->center; }
float Canvas::orthoSize() const { return impl->size; }
float Canvas::aspect() const {
  return static_cast<float>(impl->width) / static_cast<float>(impl->height);
}
float Canvas::pixelsPerUnit() const { return impl->PixelsPerUnit(); }
Affine2 Canvas::ViewMatrix() const { return impl->View(); }

Vec2 Canvas::WorldToScreen(Vec2 world) const { return impl->View().Apply(world); }

Vec2 Canvas::ScreenToWorld(Vec2 pixelsFromTop) const {
  return ScreenFromBottomToWorld({pixelsFromTop.x, static_cast<float>(impl->height) - pixelsFromTop.y});
}

Vec2 Canvas::WorldToScreenFromBottom(Vec2 world) const {
  Vec2 s = WorldToScreen(world);
  return {s.x, static_cast<float>(impl->height) - s.y};
}

Vec2 Canvas::ScreenFromBottomToWorld(Vec2 p) const {
  float w = static_cast<float>(impl->width), h = static_cast<float>(impl->height);
  float a = w / h;
  return {impl->center.x + (2.0f * p.x / w - 1.0f) * impl->size * a,
          impl->center.y + (2.0f * p.y / h - 1.0f) * impl->size};
}

// ---------------------------------------------------------------------------
// Drawing

void Canvas::Clear(Color c) { impl->BeginFrame(ToSdl(c)); }

void Canvas::RedrawAll() { impl->Invalidate(); }

void Canvas::FillConvex(std::span<const Vec2> pts, Color c, const Affine2& m) {
  SDL_Color col = ToSdl(c);
  if (col.a == 0 || pts.size() < 3) return;
  Affine2 full = impl->View() * m;
  const uint64_t call = impl->CallKey(1, pts, full, col, 0);
  if (impl->Replay(call)) return;
  const size_t firstCmd = impl->cur.cmds.size();
  auto& outline = impl->pointScratch;
  outline.clear();
  for (Vec2 p : pts) outline.push_back(full.Apply(p));
  auto& tri = impl->tessTris;
  tri.clear();
  impl->FanInto(outline, tri);
  impl->callHash = call;
  impl->Submit(tri, col);
  impl->Remember(call, firstCmd);
}

// The kept triangulation of an outline (points before any matrix); null
// when it has none.
const std::vector<Vec2>* Canvas::Impl::Triangulation(std::span<const Vec2> pts) {
  const uint64_t key = HashBytes(kSeedTris, pts.data(), pts.size() * sizeof(Vec2));
  auto found = triangulations.find(key);
  if (found == triangulations.end()) {
    if (triangulations.size() >= 4096) triangulations.clear();
    found = triangulations.emplace(key, TriangulateOutline(pts)).first;
  }
  return found->second.empty() ? nullptr : &found->second;
}

void Canvas::FillPolygon(std::span<const Vec2> pts, Color c, const Affine2& m) {
  SDL_Color col = ToSdl(c);
  if (col.a == 0 || pts.size() < 3) return;
  const Affine2 full = impl->View() * m;
  impl->FillOutline(impl->CallKey(2, pts, full, col, 0), pts, col, [&full](Vec2 p) { return full.Apply(p); });
}

void Canvas::FillPlacedPolygon(std::span<const Vec2> outline, const Affine2& place, Color c) {
  SDL_Color col = ToSdl(c);
  if (col.a == 0 || outline.size() < 3) return;
  const Affine2 view = impl->View();
  const uint64_t call = Impl::HashBytes(impl->CallKey(12, outline, place, col, 0), &view, sizeof view);
  // Placed, then viewed, as the points of FillPolygon would be: an affine map
  // of a triangulation covers the mapped outline.
  impl->FillOutline(call, outline, col, [&view, &place](Vec2 p) { return view.Apply(place.Apply(p)); });
}

void Canvas::FillCircle(Vec2 center, float radius, Color c, const Affine2& m) {
  SDL_Color col = ToSdl(c);
  if (col.a == 0 || !(radius > 0) || !std::isfinite(radius) || !Finite(center)) return;
  Affine2 full = impl->View() * m;
  const uint64_t call = impl->CallKey(3, std::span<const Vec2>(&center, 1), full, col, radius);
  if (impl->Replay(call)) return;
  const size_t firstCmd = impl->cur.cmds.size();
  int n = ArcSegments(radius * MaxScale(full), 2 * kPi);
  const std::vector<Vec2>& unit = impl->UnitCircle(n);
  auto& outline = impl->pointScratch;
  outline.clear();
  for (int i = 0; i < n; ++i) {
    const Vec2 u = unit[static_cast<size_t>(i)];
    outline.push_back(full.Apply({center.x + radius * u.x, center.y + radius * u.y}));
  }
  auto& tri = impl->tessTris;
  tri.clear();
  impl->FanInto(outline, tri);
  impl->callHash = call;
  impl->Submit(tri, col);
  impl->Remember(call, firstCmd);
}

void Canvas::StrokePolyline(std::span<const Vec2> pts, float width, Color c, bool closed,
                            const Affine2& m) {
  SDL_Color col = ToSdl(c);
  if (col.a == 0 || pts.empty() || !(width > 0) || !std::isfinite(width)) return;
  Affine2 full = impl->View() * m;
  float hw = width * impl->PixelsPerUnit() * 0.5f;
  // Screen points without repeats (a zero-length segment has no direction).
  std::vector<Vec2>& p = impl->strokePoints;
  p.clear();
  for (Vec2 q : pts) {
    if (!Finite(q)) continue;
    Vec2 s = full.Apply(q);
    if (!p.empty() && (s - p.back()).SqrMagnitude() < 1e-8f) continue;
    p.push_back(s);
  }
  if (p.empty()) return;
  if (closed && p.size() > 2 && (p.front() - p.back()).SqrMagnitude() < 1e-8f) p.pop_back();
  if (p.size() < 3) closed = false;

  // Every piece shares its corners exactly with its neighbours (no vertex of one
  // lies inside another's edge): SDL's software rasteriser snaps vertices to whole
  // pixels, and a T-junction would open a pixel crack across the line.
  std::vector<Vec2>& tri = impl->tessTris;
  tri.clear();
  size_t n = p.size();
  size_t segments = closed ? n : n - 1;
  // Each segment's direction, read by the segment and by the joins at both its ends.
  std::vector<Vec2>& dirs = impl->strokeDirs;
  dirs.resize(segments);
  for (size_t i = 0; i < segments; ++i) dirs[i] = (p[(i + 1) % n] - p[i]).Normalized();
  const int discChords = ArcSegments(hw, 2 * kPi);
  auto segment = [&](size_t i) {
    Vec2 a = p[i], b = p[(i + 1) % n];
    Vec2 dir = dirs[i];
    Vec2 off{-dir.y * hw, dir.x * hw};
    // The quad split at both centre points, so that joins can meet it there.
    tri.insert(tri.end(), {a, a + off, b + off, a, b + off, b, a, b, b - off, a, b - off, a - off});
  };
  // Joins: a thin wedge on each side closes the sliver between the two quads;
  // a disc rounds the outside of any bend wider than a quarter pixel. Ends get
  // a disc as the round cap.
  auto join = [&](size_t i) {
    bool end = !closed && (i == 0 || i == n - 1);
    if (!end && n > 1) {
      Vec2 in = dirs[(i + n - 1) % n];
      Vec2 out = dirs[i];
      float turn = Cross(in, out);
      if (turn != 0) {
        Vec2 offIn{-in.y * hw, in.x * hw}, offOut{-out.y * hw, out.x * hw};
        tri.insert(tri.end(), {p[i], p[i] + offIn, p[i] + offOut, p[i], p[i] - offIn, p[i] - offOut});
      }
      if (Dot(in, out) > 0 && std::abs(turn) * hw < 0.25f) return;
    }
    impl->DiscInto(p[i], hw, discChords, tri);
  };
  // The end of an open line, segments s0 to the last and every join from s0
  // on (points read from `from`): the part of a kept tail whose points did
  // not change, then what is new, in the order a fresh cut gives.
  auto cutEnd = [&](size_t s0, size_t from) {
    Impl::StrokeTail& t = impl->TailFor(hw, s0, p[from]);
    if (t.points.empty()) {
      // A line not drawn last frame, or one whose start moved (an animated
      // outline, every frame): cut in full, and only its points kept. Its
      // triangles are kept from the next frame that finds it again, a line
      // being drawn, so that lines that move every frame are not copied
      // twice for nothing.
      tri.clear();
      for (size_t i = s0; i < segments; ++i) segment(i);
      for (size_t i = s0; i < n; ++i) join(i);
      t.points.assign(p.begin() + static_cast<long>(from), p.end());
      return;
    }
    size_t same = 0;
    const size_t common = std::min(t.points.size(), n - from);
    while (same < common && t.points[same] == p[from + same]) ++same;
    // Segment or join i is kept while p[i + 1] is unchanged (and was there).
    const size_t unchanged = from + same;
    const size_t kept = unchanged >= s0 + 2 ? unchanged - 1 - s0 : 0;
    auto cut = [&](size_t keep, size_t end, std::vector<uint32_t>& ends, std::vector<Vec2>& tris, auto&& one) {
      ends.resize(std::min(keep, ends.size()));
      tris.resize(ends.empty() ? 0 : ends.back());
      for (size_t i = s0 + ends.size(); i < end; ++i) {
        tri.clear();
        one(i);
        tris.insert(tris.end(), tri.begin(), tri.end());
        ends.push_back(static_cast<uint32_t>(tris.size()));
      }
    };
    cut(kept, segments, t.segEnds, t.segTris, segment);
    cut(kept, n, t.joinEnds, t.joinTris, join);
    t.points.assign(p.begin() + static_cast<long>(from), p.end());
    tri.assign(t.segTris.begin(), t.segTris.end());
    tri.insert(tri.end(), t.joinTris.begin(), t.joinTris.end());
  };
  if (col.a < 255) {
    const uint64_t call = impl->CallKey(4 + (closed ? 1 : 0), p, Affine2::Identity(), col, hw);
    if (impl->Replay(call)) return;
    const size_t firstCmd = impl->cur.cmds.size();
    if (closed) {
      for (size_t i = 0; i < segments; ++i) segment(i);
      for (size_t i = 0; i < n; ++i) join(i);
    } else {
      cutEnd(0, 0);
    }
    impl->callHash = call;
    if (!impl->SubmitLayered(tri, col)) impl->Submit(tri, col);
    impl->Remember(call, firstCmd);
    return;
  }
  // Opaque: one piece per run of segments, each with its own joins. One
  // colour over itself looks the same in any order, and a line that grows
  // keeps its earlier pieces exactly, so a frame redraws only its new end.
  // A piece is known by the points it reads (its own and the neighbours its
  // joins look at) and whether the line is closed or ends in it.
  constexpr size_t kPiece = 16;
  std::vector<Vec2>& used = impl->strokeUsed;
  for (size_t s0 = 0; s0 < std::max<size_t>(segments, 1); s0 += kPiece) {
    const size_t s1 = std::min(segments, s0 + kPiece);
    const bool lastPiece = s1 >= segments;
    used.clear();
    // Points s0 - 1 to s1: segments read s0..s1, joins their neighbours.
    const size_t from = closed ? s0 + n - 1 : (s0 > 0 ? s0 - 1 : 0), to = closed ? s1 + n : s1;
    for (size_t i = from; i <= to; ++i) used.push_back(p[i % n]);
    const float shape = static_cast<float>((closed ? 1 : 0) + (lastPiece ? 2 : 0) + (s0 == 0 ? 4 : 0));
    const uint64_t call = impl->CallKey(6 + static_cast<uint64_t>(shape), used, Affine2::Identity(), col, hw);
    if (impl->Replay(call)) continue;
    const size_t firstCmd = impl->cur.cmds.size();
    tri.clear();
    if (lastPiece && !closed) {
      cutEnd(s0, from);  // the end of a line being drawn: only its new part is cut
    } else {
      for (size_t i = s0; i < s1; ++i) segment(i);
      for (size_t i = s0; i < (lastPiece ? n : s1); ++i) join(i);
    }
    impl->callHash = call;
    impl->Submit(tri, col);
    impl->Remember(call, firstCmd);
  }
}

void Canvas::FillRectScreen(float x, float y, float w, float h, Color c) {
  SDL_Color col = ToSdl(c);
  if (col.a == 0 || !(w > 0) || !(h > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
  // Clipped to the frame first: the software rasteriser walks a triangle's
  // whole box, so a cover many screens wide would cost many screens of work.
  const float x0 = std::max(x, 0.0f), y0 = std::max(y, 0.0f);
  const float x1 = std::min(x + w, static_cast<float>(impl->width)), y1 = std::min(y + h, static_cast<float>(impl->height));
  if (!(x1 > x0) || !(y1 > y0)) return;
  x = x0;
  y = y0;
  w = x1 - x0;
  h = y1 - y0;
  std::vector<Vec2> tri{{x, y}, {x + w, y}, {x + w, y + h}, {x, y}, {x + w, y + h}, {x, y + h}};
  impl->Submit(tri, col);
}

void Canvas::DrawPictureScreen(const Picture& pic, float x, float y, float w, float h, float alpha) {
  if (!pic.rgba || pic.width <= 0 || pic.height <= 0 || !(w > 0) || !(h > 0) || !std::isfinite(x) ||
      !std::isfinite(y) || !(alpha > 0))
    return;
  constexpr size_t kKeep = 4;
  Impl& s = *impl;
  auto it = std::find_if(s.pictures.begin(), s.pictures.end(), [&](auto& p) { return p.id == pic.id; });
  if (it != s.pictures.end() && (it->width != pic.width || it->height != pic.height)) {
    SDL_DestroyTexture(it->texture);
    s.pictures.erase(it);
    it = s.pictures.end();
  }
  if (it == s.pictures.end()) {
    SDL_Texture* t = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, pic.width,
                                       pic.height);
    if (!t) {
      Log::Error(std::string("Canvas: cannot make a picture texture: ") + SDL_GetError());
      return;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    s.pictures.push_front({pic.id, pic.version - 1, pic.width, pic.height, t});
    while (s.pictures.size() > kKeep) {
      SDL_DestroyTexture(s.pictures.back().texture);
      s.pictures.pop_back();
    }
    it = s.pictures.begin();
  } else if (it != s.pictures.begin()) {
    s.pictures.splice(s.pictures.begin(), s.pictures, it);
    it = s.pictures.begin();
  }
  if (it->version != pic.version) {
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(it->texture, nullptr, &dst, &pitch) == 0) {
      const size_t row = static_cast<size_t>(pic.width) * 4;
      for (int r = 0; r < pic.height; ++r)
        std::memcpy(static_cast<Uint8*>(dst) + static_cast<size_t>(r) * pitch, pic.rgba + r * row, row);
      SDL_UnlockTexture(it->texture);
      it->version = pic.version;
    }
  }
  SDL_FRect dst{x, y, w, h};
  if (s.recording) {
    // Kept like a text texture; a new picture version is a changed command.
    const uint64_t hash = Impl::HashBytes(Impl::kSeedText, &pic.id, sizeof pic.id);
    s.RecordTexture(it->texture, SDL_Color{255, 255, 255, ToByte(alpha)}, dst,
                    Impl::HashBytes(hash, &pic.version, sizeof pic.version));
    return;
  }
  ++s.stats.textureCopies;
  SDL_SetTextureColorMod(it->texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(it->texture, ToByte(alpha));
  SDL_RenderCopyF(s.renderer, it->texture, nullptr, &dst);
}

void Canvas::FillRoundRectScreen(float x, float y, float w, float h, float radius, Color c) {
  if (!(radius > 0) || !std::isfinite(radius)) return FillRectScreen(x, y, w, h, c);
  SDL_Color col = ToSdl(c);
  if (col.a == 0 || !(w > 0) || !(h > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
  float r = std::min({radius, w * 0.5f, h * 0.5f});
  int seg = ArcSegments(r, kPi * 0.5f);
  // Corner centres clockwise on screen from the top-left, each with its arc's start angle
  // (screen y points down, so angles run clockwise).
  const Vec2 centres[4] = {{x + r, y + r}, {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}};
  const float starts[4] = {kPi, 1.5f * kPi, 0.0f, 0.5f * kPi};
  std::vector<Vec2> outline;
  outline.reserve(4 * (seg + 1));
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i <= seg; ++i) {
      float t = starts[k] + 0.5f * kPi * static_cast<float>(i) / static_cast<float>(seg);
      outline.push_back({centres[k].x + r * std::cos(t), centres[k].y + r * std::sin(t)});
    }
  }
  std::vector<Vec2> tri;
  impl->FanInto(outline, tri);
  impl->Submit(tri, col);
}

// ---------------------------------------------------------------------------
// Text

void Canvas::SetFontPath(const std::string& regular, const std::string& bold) {
  impl->EndFrame();
  impl->ClearTextCache();
  impl->CloseFonts();
  impl->reportedFonts.clear();
  impl->fontRegular = regular;
  impl->fontBold = bold;
}

void Canvas::DrawTextScreen(std::string_view utf8, Vec2 anchorPx, float sizePx, Color c,
                            float alignX, float alignY, bool bold) {
  SDL_Color col = ToSdl(c);
  int px;
  float scale;
  if (col.a == 0 || !Finite(anchorPx) || !Impl::FontPixels(sizePx, px, scale)) return;
  const TextEntry* t = impl->Text(utf8, px, bold, Impl::LineAlign(alignX));
  if (!t || !t->texture) return;
  float w = static_cast<float>(t->w) * scale, h = static_cast<float>(t->h) * scale;
  SDL_FRect dst{anchorPx.x - alignX * w, anchorPx.y - alignY * h, w, h};
  if (impl->recording) {
    impl->RecordTexture(t->texture, col, dst, Impl::HashBytes(Impl::kSeedText, t->key.data(), t->key.size()));
    return;
  }
  ++impl->stats.textureCopies;
  SDL_SetTextureColorMod(t->texture, col.r, col.g, col.b);
  SDL_SetTextureAlphaMod(t->texture, col.a);
  if (SDL_RenderCopyF(impl->renderer, t->texture, nullptr, &dst) != 0) {
    Log::Error(std::string("Canvas: drawing text failed: ") + SDL_GetError());
  }
}

void Canvas::DrawTextOutlinedScreen(std::string_view utf8, Vec2 anchorPx, float sizePx, Color c, Color ring,
                                    float ringPx, float alignX, float alignY, bool bold) {
  SDL_Color col = ToSdl(c);
  SDL_Color ringCol = ToSdl(ring);
  int px;
  float scale;
  if (!Finite(anchorPx) || !Impl::FontPixels(sizePx, px, scale)) return;
  const int outline = std::isfinite(ringPx) ? static_cast<int>(std::lround(ringPx / scale)) : 0;
  if (outline > 0 && ringCol.a > 0) {
    // The plain text's box decides the placement; the ring spills out of it.
    const TextEntry* plain = impl->Text(utf8, px, bold, Impl::LineAlign(alignX));
    const TextEntry* t = impl->Text(utf8, px, bold, Impl::LineAlign(alignX), outline);
    if (plain && t && t->texture) {
      const float w = static_cast<float>(plain->w) * scale, h = static_cast<float>(plain->h) * scale;
      const float o = static_cast<float>(outline) * scale;
      SDL_FRect dst{anchorPx.x - alignX * w - o, anchorPx.y - alignY * h - o, static_cast<float>(t->w) * scale,
                    static_cast<float>(t->h) * scale};
      if (impl->recording) {
        const uint64_t hash = Impl::HashBytes(Impl::kSeedText, t->key.data(), t->key.size());
        impl->RecordTexture(t->texture, ringCol, dst, Impl::HashBytes(hash, &outline, sizeof outline));
      } else {
        ++impl->stats.textureCopies;
        SDL_SetTextureColorMod(t->texture, ringCol.r, ringCol.g, ringCol.b);
        SDL_SetTextureAlphaMod(t->texture, ringCol.a);
        if (SDL_RenderCopyF(impl->renderer, t->texture, nullptr, &dst) != 0) {
          Log::Error(std::string("Canvas: drawing text failed: ") + SDL_GetError());
        }
      }
    }
  }
  if (col.a > 0) DrawTextScreen(utf8, anchorPx, sizePx, c, alignX, alignY, bold);
}

void Canvas::DrawTextWorld(std::string_view utf8, Vec2 anchorWorld, float heightWorld, Color c,
                           float alignX, float alignY, bool bold) {
  DrawTextScreen(utf8, WorldToScreen(anchorWorld), heightWorld * impl->PixelsPerUnit(), c, alignX,
                 alignY, bold);
}

Vec2 Canvas::MeasureTextScreen(std::string_view utf8, float sizePx, bool bold) {
  int px;
  float scale;
  if (!Impl::FontPixels(sizePx, px, scale)) return {};
  const TextEntry* t = impl->Text(utf8, px, bold, TTF_WRAPPED_ALIGN_CENTER);
  if (!t || !t->texture) return {};
  return {static_cast<float>(t->w) * scale, static_cast<float>(t->h) * scale};
}

// ---------------------------------------------------------------------------
// Read-back, output and events

namespace {

// The frame as tightly packed RGBA rows, top row first.
bool ReadFrame(Canvas::Impl& impl, std::vector<Uint8>& rgba) {
  rgba.assign(static_cast<size_t>(impl.width) * impl.height * 4, 0);
  impl.EndFrame();
  impl.Flush();
  if (impl.surface) {
    SDL_Surface* s = impl.surface;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    int rc = SDL_ConvertPixels(impl.width, impl.height, s->format->format, s->pixels, s->pitch,
                               SDL_PIXELFORMAT_RGBA32, rgba.data(), impl.width * 4);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (rc != 0) {
      Log::Error(std::string("Canvas: cannot read the frame back: ") + SDL_GetError());
      return false;
    }
    return true;
  }
  if (SDL_RenderReadPixels(impl.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(),
                           impl.width * 4) != 0) {
    Log::Error(std::string("Canvas: cannot read the frame back: ") + SDL_GetError());
    return false;
  }
  // A window's back buffer has no meaningful alpha.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

}  // namespace

bool Canvas::SavePng(const std::string& path) {
  if (path.empty()) {
    Log::Error("Canvas: cannot save a screenshot: no file name given");
    return false;
  }
  std::vector<Uint8> rgba;
  if (!ReadFrame(*impl, rgba)) return false;
  std::string tmp = path + ".part";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(impl->width);
  image.height = static_cast<png_uint_32>(impl->height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, tmp.c_str(), 0, rgba.data(), impl->width * 4, nullptr)) {
    Log::Error("Canvas: cannot write '" + path + "': " + image.message);
    png_image_free(&image);
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    Log::Error("Canvas: cannot write '" + path + "': " + ec.message());
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

Color Canvas::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= impl->width || y >= impl->height) return {0, 0, 0, 0};
  Uint8 px[4] = {0, 0, 0, 0};
  impl->EndFrame();
  impl->Flush();
  if (impl->surface) {
    SDL_Surface* s = impl->surface;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    Uint32 value;
    std::memcpy(&value, static_cast<const Uint8*>(s->pixels) + static_cast<size_t>(y) * s->pitch + x * 4, 4);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_GetRGBA(value, s->format, &px[0], &px[1], &px[2], &px[3]);
  } else {
    SDL_Rect r{x, y, 1, 1};
    if (SDL_RenderReadPixels(impl->renderer, &r, SDL_PIXELFORMAT_RGBA32, px, 4) != 0) return {0, 0, 0, 0};
    px[3] = 255;
  }
  return {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
}

Canvas::DrawStats Canvas::lastFrameStats() const { return impl->lastStats; }

void Canvas::SetGeometryBatching(bool on) {
  impl->EndFrame();
  impl->batchingOn = on;
}

std::vector<Vec2> Canvas::FrameTriangles() const {
  impl->EndFrame();
  std::vector<Vec2> out;
  const Impl::Frame& f = impl->prev;
  for (const Impl::Cmd& c : f.cmds) {
    if (c.kind == Impl::Cmd::Tris) {
      const SDL_Vertex* v = Impl::VerticesOf(c, f);
      for (uint32_t i = 0; i < c.count; ++i) out.push_back({v[i].position.x, v[i].position.y});
    } else if (c.kind == Impl::Cmd::Layered) {
      out.insert(out.end(), f.layerPool.begin() + c.first, f.layerPool.begin() + c.first + c.count);
    }
  }
  return out;
}

void Canvas::Present() {
  impl->EndFrame();
  if (impl->isHeadless) {
    impl->Flush();
    return;
  }
  if (impl->softwareWindow) {
    Impl& s = *impl;
    s.Flush();
    int rc = 0;
    if (s.showAll) {
      rc = SDL_UpdateWindowSurface(s.window);
    } else if (!s.shown.empty()) {
      rc = SDL_UpdateWindowSurfaceRects(s.window, s.shown.data(), static_cast<int>(s.shown.size()));
    }
    s.shown.clear();
    s.showAll = false;
    // The surface went with a size change not yet seen: a new one, drawn in full next frame.
    if (rc != 0 && !s.UseWindowSurface()) Log::Error(std::string("Canvas: cannot show the frame: ") + SDL_GetError());
    return;
  }
  if (impl->frameTarget) {
    SDL_SetRenderTarget(impl->renderer, nullptr);
    SDL_SetRenderDrawBlendMode(impl->renderer, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(impl->renderer, impl->frameTarget, nullptr, nullptr);
    SDL_SetRenderDrawBlendMode(impl->renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderPresent(impl->renderer);
    impl->TargetFrame();
    return;
  }
  SDL_RenderPresent(impl->renderer);
}

std::vector<CanvasEvent> Canvas::PollEvents() {
  std::vector<CanvasEvent> out;
  if (impl->isHeadless) return out;
  Impl& s = *impl;
  SDL_Event e;
  Uint32 windowId = SDL_GetWindowID(s.window);
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        out.push_back({CanvasEvent::Quit});
        break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != windowId) break;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
          int oldW = s.width, oldH = s.height;
          s.UpdateSize();
          if (s.softwareWindow) s.UseWindowSurface();
          if (s.width != oldW || s.height != oldH) {
            if (!s.softwareWindow) s.MakeFrameTarget();
            CanvasEvent r{CanvasEvent::Resized};
            r.width = s.width;
            r.height = s.height;
            out.push_back(r);
          }
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          s.showAll = true;  // the display lost what it showed; the surface still has it
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
          if (s.mouseHeld || s.fingerHeld) {
            // The release may never reach us; do not leave the pointer stuck down.
            s.mouseHeld = s.fingerHeld = false;
            s.fingers.clear();
            out.push_back(s.PointerEvent(CanvasEvent::PointerUp, s.lastPointer));
          }
          out.push_back({CanvasEvent::Paused});
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_RESTORED) {
          out.push_back({CanvasEvent::Resumed});
        }
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        out.push_back({CanvasEvent::Paused});
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        out.push_back({CanvasEvent::Resumed});
        break;
      case SDL_RENDER_TARGETS_RESET:
        s.Invalidate();
        break;
      case SDL_RENDER_DEVICE_RESET:
        // Every texture's content is gone with the device: render the text again.
        s.DropTextures();
        if (!s.softwareWindow) s.MakeFrameTarget();
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        if (s.mouseHeld || s.fingerHeld) break;
        s.mouseHeld = true;
        out.push_back(s.PointerEvent(CanvasEvent::PointerDown,
                                     s.WindowToPixels(static_cast<float>(e.button.x),
                                                      static_cast<float>(e.button.y))));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        if (!s.mouseHeld) break;
        s.mouseHeld = false;
        out.push_back(s.PointerEvent(CanvasEvent::PointerUp,
                                     s.WindowToPixels(static_cast<float>(e.button.x),
                                                      static_cast<float>(e.button.y))));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || s.fingerHeld) break;
        out.push_back(s.PointerEvent(CanvasEvent::PointerMove,
                                     s.WindowToPixels(static_cast<float>(e.motion.x),
                                                      static_cast<float>(e.motion.y))));
        break;
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        CanvasEvent w{CanvasEvent::Wheel};
        w.wheel = static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
        out.push_back(w);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
        auto id = std::make_pair(e.tfinger.touchId, e.tfinger.fingerId);
        bool primary = s.fingerHeld && s.primaryTouch == id.first && s.primaryFinger == id.second;
        Vec2 px{e.tfinger.x * static_cast<float>(s.width), e.tfinger.y * static_cast<float>(s.height)};
        if (e.type == SDL_FINGERDOWN) {
          s.fingers.insert(id);
          if (!s.mouseHeld && !s.fingerHeld) {
            s.fingerHeld = true;
            s.primaryTouch = id.first;
            s.primaryFinger = id.second;
            out.push_back(s.PointerEvent(CanvasEvent::PointerDown, px));
          } else {
            out.push_back(s.PointerEvent(CanvasEvent::PointerMove, s.lastPointer));
          }
        } else if (e.type == SDL_FINGERMOTION) {
          if (primary) out.push_back(s.PointerEvent(CanvasEvent::PointerMove, px));
        } else {
          if (s.fingers.erase(id) == 0) break;
          if (primary) {
            s.fingerHeld = false;
            out.push_back(s.PointerEvent(CanvasEvent::PointerUp, px));
          } else {
            out.push_back(s.PointerEvent(CanvasEvent::PointerMove, s.lastPointer));
          }
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace lw
