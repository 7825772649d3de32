// The primary pointer: the mouse's left button and the first finger, as one.
// Events arrive at any time (window events, a headless script) and are queued;
// BeginFrame applies them at the start of a frame, so a whole frame sees one
// consistent state.
//
// At most one press or release happens per frame: a tap whose down and up
// arrive before the same frame is seen as pressed in that frame and released
// in the next, never lost. Events behind a held-back one wait with it, in order.
#pragma once

#include <deque>

#include "platform/core/Math.h"

namespace lw {

// A pointer event as a window reports it: pixels with y from the TOP, and
// (touch screens) the fingers on the screen after the event, 0 for the mouse.
// A second finger going down or up comes as a Move at the primary pointer's
// last position. The window code turns its own events into these.
struct WindowPointerEvent {
  enum Kind { Down, Move, Up } kind = Down;
  float x = 0, y = 0;
  int touches = 0;
};

class Pointer {
 public:
  void BeginFrame();  // once at the start of each frame: applies queued events

  // Screen pixels, y from the BOTTOM. Non-finite positions are refused (error line).
  void QueueDown(Vec2 screenPx);
  void QueueMove(Vec2 screenPx);
  void QueueUp(Vec2 screenPx);
  // Fingers on the screen (touch screens only), applied in order with the rest.
  void QueueTouches(int fingers);
  // A window's pointer event (y from the top) for a screen `screenHeight` pixels tall.
  void Queue(const WindowPointerEvent& e, int screenHeight);
  // Mouse wheel notches (positive: away from the user); they add up until the
  // next frame, which sees them all in wheelDelta().
  void QueueWheel(float notches);
  float wheelDelta() const { return wheel; }
  // Drops queued events and releases without a released frame (leaving a scene).
  void Reset();
  // A full-screen overlay took this frame's pointer: whoever reads it later in
  // this frame sees no press, hold or release. The pointer itself keeps its
  // state, so the overlay sees the release of a press it took.
  void Swallow() { swallowed = true; }

  bool GetButtonDown() const { return pressed && !swallowed; }  // pressed this frame
  bool GetButton() const { return held && !swallowed; }         // held
  bool GetButtonUp() const { return released && !swallowed; }   // released this frame
  Vec2 position() const { return current; }         // latest applied, screen pixels from the bottom
  // Contacts on the screen. The held pointer counts as one even for the mouse,
  // so a desktop or scripted run looks like a one-finger phone; further fingers
  // count only while multiTouchEnabled is set.
  int touchCount() const;
  size_t queuedEvents() const { return queue.size(); }

  bool multiTouchEnabled = true;

 private:
  enum class Kind { Down, Move, Up, Touches };
  struct Event {
    Kind kind;
    Vec2 pos;
    int fingers = 0;
  };
  void Push(Kind kind, Vec2 pos);

  std::deque<Event> queue;
  bool held = false, pressed = false, released = false;
  bool swallowed = false;  // this frame's state is hidden (Swallow)
  Vec2 current{0, 0};
  int fingers = 0;
  int queuedFingers = 0;  // the count once everything queued is applied
  float wheel = 0, queuedWheel = 0;
};

}  // namespace lw
