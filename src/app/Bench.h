// `lumiwen bench [N...]`: what a frame of each level costs, measured inside
// the program on its reference stroke, drawn at full length.
//
// For every level with a reference solution (or the ones named) the stroke
// is stretched to kBenchStrokePoints points along the same path (one point a
// frame, as a finger draws, from the second frame or, on a timing level, the
// middle of its window), and the level is played 14 s from there, `runs`
// times (three by default) on a fresh session, the first time drawn. It prints, per level:
//   - frame ÷ step: the wall time of Engine::Frame (every system, update,
//     routine and tween; headless, so no drawing) over the time spent inside
//     b2World::Step, over the frames of play ("play": every frame after the
//     one that builds the level) and split into frames where some body is
//     awake ("moving") and frames where every body sleeps ("at rest"); then
//     the same over every frame, the building one included ("+build"), and
//     the wall time of that first frame (the level read and instantiated,
//     "build ms", median of the runs);
//   - the headless draw of a frame (Renderer2D::Draw on the 540x960 canvas),
//     median and 99th percentile;
//   - when a display is there ($DISPLAY, e.g. under xvfb-run), the loop turn
//     of the window (events, frame, draw, present, without the wait for the
//     next turn) while the stroke is drawn: median, 99th percentile, max.
// Medians over the levels close the table.
#pragma once

#include <vector>

namespace lw {

inline constexpr int kBenchStrokePoints = 250;

int RunBench(const std::vector<int>& levels, int runs = 3);

}  // namespace lw
