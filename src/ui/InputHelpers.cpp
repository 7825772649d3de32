/*
 * Turns pointer and screen state into button presses, camera size, swipe events and interface hit
 * tests. BaseButton takes over its Button's click and runs the original binding once two tweens
 * have ended. ScaleScreen refits the camera from its starting size, and InputManager polls the
 * pointer once per update and calls whichever handlers are set.
 */
#include "ui/InputHelpers.h"

#include <cmath>

#include "audio/SoundManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/core/Tween.h"
#include "platform/data/Template.h"
#include "platform/input/Input.h"
#include "platform/ui/SceneActions.h"
#include "platform/ui/UILayout.h"

namespace lw {

// --- BaseButton ----------------------------------------------------------------

void BaseButton::OnCreate() {
  // The button's own binding becomes the action after the bounce; the click
  // itself only starts the bounce.
  auto* b = gameObject()->GetComponent<Button>();
  if (!b) return;
  target_ = b->target;
  method_ = b->method;
  Ref<BaseButton> self = this;
  b->onClick = [self] {
    if (self) self->ButtonClick();
  };
}

void BaseButton::ButtonClick() {
  if (isAnimRun) return;
  if (isSound) {
    if (auto* sm = SoundManager::instance) sm->PlayAudioClip(sm->mainButton);
  }
  isAnimRun = true;
  // The scale to return to, 110 percent growing it by 1.1 in between. The isAnimRun guard matters
  // here: a second press during the bounce would read the enlarged scale and leave the button at
  // that size.
  const Vec3 s = gameObject()->localScale();
  const float k = percentScale / 100.0f;
  Ref<BaseButton> self = this;
  TweenManager& tweens = Engine::Get().tweens();
  tweens.Scale(gameObject(), {s.x * k, s.y * k, s.z}, 0.05f).OnComplete([self, s] {
    if (!self) return;
    Engine::Get().tweens().Scale(self->gameObject(), s, 0.05f).OnComplete([self] {
      if (!self) return;
      self->isAnimRun = false;
      if (self->completedAnimCallback) {
        // Runs a copy, so the callback may replace or clear completedAnimCallback while it is
        // running.
        const auto cb = self->completedAnimCallback;
        cb();
      } else if (self->target_ && !self->method_.empty()) {
        SceneActions::Invoke(*self->target_, self->method_);
      }
    });
  });
}

// --- ScaleScreen ---------------------------------------------------------------

float ScaleScreen::FittedSize(float s0, float aspect) {
  // Also covers a window of height 0, where the division gives infinity or NaN. Otherwise, size 5
  // at aspect 0.5 becomes 5 / (0.5 / 0.5625) = 5.625, while at 0.75 the result 3.75 is smaller and
  // 5 stays.
  if (!(aspect > 0) || !std::isfinite(aspect)) return s0;
  const float s1 = s0 / (aspect / 0.5625f);
  return s0 > s1 ? s0 : s1;
}

void ScaleScreen::OnCreate() {
  Screen::Resized().Subscribe(this);
  c = gameObject()->GetComponent<Camera>();
  if (!c) return;
  // Every fit starts from this value; starting from the current size would widen the view further
  // with each resize.
  authored_ = c->orthographicSize;
  Fit();
}

void ScaleScreen::OnUpdate() {
  if (Screen::width != width_ || Screen::height != height_) Fit();
  SleepUpdates();  // until the screen changes size again
}

void ScaleScreen::Fit() {
  if (!c) return;
  width_ = Screen::width;
  height_ = Screen::height;
  c->orthographicSize = FittedSize(authored_, static_cast<float>(width_) / static_cast<float>(height_));
}

// --- InputManager ----------------------------------------------------------------

namespace {
Vec3 PointerWorld() {
  const Vec2 p = Input::pointer().position();
  Camera* cam = Camera::main();
  return cam ? cam->ScreenToWorldPoint({p.x, p.y, 0}) : Vec3{p.x, p.y, 0};
}
void Raise(const std::function<void()>& event) {
  if (event) event();
}
}  // namespace

Vec3 InputManager::MousePosToWorld() {
  const Vec3 w = PointerWorld();
  return {w.x, w.y, 80};
}

void InputManager::OnUpdate() {
  const Pointer& p = Input::pointer();
  const Vec2 screen = p.position();
  if (p.GetButtonDown()) {
    initialWorldFingerDown = PointerWorld();
    fingerDown = {screen.x, screen.y, 0};
    // Despite its name, fingerUp is the point a swipe is measured from, and fingerDown follows the
    // pointer while it is held.
    fingerUp = screen;
    fingerDownTime = Engine::Get().clock();
    Raise(OnMouseDown);
  } else if (p.GetButton()) {
    runtimeWorldFingerDown = PointerWorld();
    fingerDown = {screen.x, screen.y, 0};
    fingerUpTime = Engine::Get().clock();
    Raise(OnMouseEnter);
    SwipeTest();
  } else if (p.GetButtonUp()) {
    Raise(OnMouseUp);
  }
}

// Runs on each held frame until timeThreshold has passed since the press. The start point moves up
// afterwards, so the distance is that of one frame, not of the whole drag: with threshold 10,
// going from x 100 to 112 raises a right swipe, and going on to 118 raises none. A diagonal move
// can raise one event per axis.
void InputManager::SwipeTest() {
  if (std::chrono::duration<double>(fingerUpTime - fingerDownTime).count() > timeThreshold) return;
  const float dx = fingerDown.x - fingerUp.x;
  if (std::abs(dx) > swipeThreshold) Raise(dx > 0 ? OnSwipeRight : OnSwipeLeft);
  const float dy = fingerDown.y - fingerUp.y;
  if (std::abs(dy) > swipeThreshold) Raise(dy > 0 ? OnSwipeUp : OnSwipeDown);
  fingerUp = {fingerDown.x, fingerDown.y};
}

// --- InputUtil -------------------------------------------------------------------

bool InputUtil::CheckTouchUI() { return HitTestUIFromBottom(Input::pointer().position()).overUI; }

std::vector<GameObject*> InputUtil::GetEventSystemRaycastResults() {
  Engine* e = Engine::Current();
  if (!e) return {};
  const Pointer& p = Input::pointer();
  const Vec2 fromBottom = p.touchCount() == 1 ? p.position() : Vec2{0, 0};
  // The pointer counts y from the bottom and the raycast from the top: on a screen 1920 high, y
  // 100 becomes 1820.
  return RaycastUI(e->roots(), Screen::width, Screen::height,
                   {fromBottom.x, static_cast<float>(Screen::height) - fromBottom.y});
}

bool InputUtil::IsPointerOverUIElement(const std::vector<GameObject*>& hits) {
  const int dontDraw = LayerFromName("DontDraw");
  // Hits on other layers don't count, so an interface element blocks only if its own object is on
  // "DontDraw".
  for (GameObject* g : hits) {
    if (g && g->layer == dontDraw) return true;
  }
  return false;
}

bool InputUtil::IsPointerOverUIElement() { return IsPointerOverUIElement(GetEventSystemRaycastResults()); }

LW_REGISTER_COMPONENT(BaseButton, Component)
LW_REGISTER_COMPONENT(ScaleScreen, Component)
LW_REGISTER_COMPONENT(InputManager, Component)

}  // namespace lw
