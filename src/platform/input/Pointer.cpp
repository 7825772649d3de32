#include "platform/input/Pointer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/Log.h"

namespace lw {

void Pointer::Push(Kind kind, Vec2 pos) {
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) {
    Log::Error("Pointer: ignored an event at a non-finite position");
    return;
  }
  // Moves between two presses or releases all apply in the same frame, so only
  // the last of a run matters; folding them keeps the queue short when frames stall.
  if (kind == Kind::Move && !queue.empty() && queue.back().kind == Kind::Move) {
    queue.back().pos = pos;
    return;
  }
  queue.push_back({kind, pos});
}

void Pointer::QueueDown(Vec2 screenPx) { Push(Kind::Down, screenPx); }
void Pointer::QueueMove(Vec2 screenPx) { Push(Kind::Move, screenPx); }
void Pointer::QueueUp(Vec2 screenPx) { Push(Kind::Up, screenPx); }

void Pointer::QueueTouches(int count) {
  Event e{Kind::Touches, {}};
  e.fingers = std::max(0, count);
  queuedFingers = e.fingers;
  queue.push_back(e);
}

void Pointer::Queue(const WindowPointerEvent& e, int screenHeight) {
  Vec2 p{e.x, static_cast<float>(screenHeight) - e.y};
  switch (e.kind) {
    case WindowPointerEvent::Down: QueueDown(p); break;
    case WindowPointerEvent::Move: QueueMove(p); break;
    case WindowPointerEvent::Up: QueueUp(p); break;
  }
  // After the pointer event, so a held-back press keeps its finger count with it.
  if (e.touches != queuedFingers) QueueTouches(e.touches);
}

void Pointer::QueueWheel(float notches) {
  if (std::isfinite(notches)) queuedWheel += notches;
}

void Pointer::Reset() {
  queue.clear();
  wheel = queuedWheel = 0;
  held = pressed = released = false;
  swallowed = false;
  fingers = queuedFingers = 0;
}

void Pointer::BeginFrame() {
  pressed = released = false;
  wheel = queuedWheel;
  queuedWheel = 0;
  swallowed = false;
  bool changed = false;  // a press or release already happened this frame
  while (!queue.empty()) {
    const Event& e = queue.front();
    switch (e.kind) {
      case Kind::Down:
        if (!held) {
          if (changed) return;  // keep it for the next frame
          held = pressed = changed = true;
        }
        current = e.pos;  // a second down while held only moves
        break;
      case Kind::Up:
        if (held) {
          if (changed) return;
          held = false;
          released = changed = true;
        }
        current = e.pos;  // an up with nothing held only moves
        break;
      case Kind::Move:
        current = e.pos;
        break;
      case Kind::Touches:
        fingers = e.fingers;
        break;
    }
    queue.pop_front();
  }
}

int Pointer::touchCount() const {
  if (swallowed) return 0;
  int self = held ? 1 : 0;
  return multiTouchEnabled ? std::max(self, fingers) : self;
}

}  // namespace lw
