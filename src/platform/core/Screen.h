// The size of the game's drawing surface in pixels (the window, or the
// headless frame: 540 x 960 unless set).
#pragma once

namespace lw {

struct Screen {
  static int width;
  static int height;
  static void Set(int w, int h) {
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;
  }
};

}  // namespace lw
