// The size of the game's drawing surface in pixels (the window, or the
// headless frame: 540 x 960 unless set).
#pragma once

#include "platform/core/ComponentWake.h"

namespace lw {

struct Screen {
  static int width;
  static int height;
  static void Set(int w, int h) {
    w = w > 0 ? w : 1;
    h = h > 0 ? h : 1;
    if (w == width && h == height) return;
    width = w;
    height = h;
    Resized().Raise();
  }
  // Raised by Set when the size changes: what fits itself to the screen
  // sleeps until then.
  static WakeSignal& Resized() {
    static WakeSignal signal;
    return signal;
  }
};

}  // namespace lw
