// Opaque one-colour triangles written straight into a 32-bit SDL surface,
// lighting exactly the pixels SDL's software renderer lights for the same
// SDL_RenderGeometry call (an opaque colour drawn without blending).
//
// SDL's software path hands every triangle to its rasteriser as a command
// of its own and tests every pixel of each triangle's bounding box; a level
// frame has thousands of small triangles (outlines, round joins), so that
// cost was most of a frame. This fills each row's span directly. The rules
// are SDL's: vertex positions truncated to whole pixels, pixel centres
// sampled, the top-left rule on shared edges, and a pair of triangles that
// makes an axis-aligned rectangle filled as that rectangle.
#pragma once

#include <SDL.h>

namespace lw {

// `pixel` is the colour already mapped to the surface's format. Only pixels
// inside `clip` (and the surface) are written. The surface must be 4 bytes a
// pixel and need no locking. Returns how many rectangles it filled as such.
int FillOpaqueGeometry(SDL_Surface* target, const SDL_Rect& clip, const SDL_Vertex* vertices, int count,
                        Uint32 pixel);

// True when FillOpaqueGeometry can write into this surface.
bool CanFillDirectly(const SDL_Surface* target);

}  // namespace lw
