// Splits the closed outline of a drawn stroke (or any closed outline) into
// convex pieces that Box2D accepts as polygon fixtures.
//
// The outline may be concave, cross itself any number of times, double back
// and repeat points. Its filled region is taken with the non-zero winding rule.
// Every piece is a counter-clockwise convex polygon of 3..maxVertices points
// that b2PolygonShape::Set keeps exactly as given: no welded or collinear
// points, nothing thinner than minThickness, area far above Box2D's epsilon.
// Slivers that cannot be made safe are dropped, so the pieces cover the
// filled region closely but not always exactly.
//
// An outline that crosses itself at very many places (a scribble folded back
// at every point, say) is not resolved exactly: its fill is sampled on a grid
// of cells as wide as the thinnest allowed piece, and the pieces follow the
// cells that are at least three quarters filled. Their edges then lie up to
// about a quarter of a cell inside the exact ones, and combs of slivers that
// fill less of a cell are left out; they could not have given pieces anyway.
// An outline too large for such a grid (about 130000 cells) keeps the exact
// fill up to 20000 crossing edge pairs; beyond that it is sampled on coarser
// cells, with its edges where they are half filled. Where slivers lie so close
// that they fill three quarters of a cell, they count as solid, hairline gaps
// and all. Either way the time stays bounded: a few milliseconds for a
// stroke's outline of 1600 points, about ten for the worst general outlines
// (a star of a few hundred long edges that all cross each other).
#pragma once

#include <span>
#include <vector>

#include "platform/core/Math.h"

namespace lw {

struct DecompositionOptions {
  // Most vertices of one piece; clamped to 3..8 (Box2D's limit).
  int maxVertices = 8;
  // Pieces with less area are dropped (world units squared).
  float minArea = 1e-5f;
  // Pieces narrower than this in every direction are dropped.
  float minThickness = 0.005f;
  // Points closer than this are merged into one. Box2D merges at 0.0025, so
  // this is kept at no less than twice that.
  float weldDistance = 0.005f;
};

// Convex pieces of the outline's filled region, in the outline's own
// coordinates. Points that are NaN or infinite are skipped; an outline without
// usable area gives an empty list.
std::vector<std::vector<Vec2>> DecomposeOutline(std::span<const Vec2> outline,
                                                const DecompositionOptions& options = {});

// The closed outline of a drawn stroke of half-width halfWidth: 2n points for
// n stroke points (none for fewer than 2). Each point is offset by the unit
// normal (d.y, -d.x) / |d| of the segment d that starts at it, the last point
// by that of the last segment; the left side (minus the normal) runs
// backwards, then the right side (plus the normal) forwards:
//   p[n-1] - h*m[n-1], p[n-2] - h*m[n-1], ..., p[0] - h*m[1],
//   p[0] + h*m[1], ..., p[n-2] + h*m[n-1], p[n-1] + h*m[n-1].
// A segment of zero length has a zero normal, so its start point is not
// offset. This is the outline the game gives the line's collider.
std::vector<Vec2> StrokeOutline(std::span<const Vec2> stroke, float halfWidth);

// True when the piece is safe for b2PolygonShape::Set with a margin: 3..maxVertices
// finite points, counter-clockwise, strictly convex (every point clearly left of
// every edge it is not on), no two points within twice Box2D's weld distance,
// at least 0.005 units thick and with an area far above b2_epsilon; and, with
// Box2D's own float arithmetic replayed, its hull keeps every point and its
// area stays that large (far from the origin, float rounding alone can make a
// sound piece degenerate for Box2D).
bool IsBox2DSafeConvex(std::span<const Vec2> piece, int maxVertices = 8);

}  // namespace lw
