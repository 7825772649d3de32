// Small pieces that scenes attach where they need them:
//  - BaseButton: a button's bounce and click sound; the bound action runs when
//    the bounce ends (0.1 s after the press); presses during it are dropped.
//  - ScaleScreen: widens the camera's view on screens narrower than 9:16, so
//    the authored width of the playfield always fits.
//  - InputManager: a pointer tracker raising press, hold, release and swipe
//    events, and finding the object under the finger.
//  - InputUtil: whether the pointer is over the interface.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/core/Camera.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/ui/UIElements.h"

namespace lw {

class BaseButton : public Component {
 public:
  std::function<void()> completedAnimCallback;  // bound by code; else the button's scene binding
  float percentScale = 110;
  bool isAnimRun = false;
  bool isSound = true;

  void OnCreate() override;
  void ButtonClick();

  static void Fields(FieldList<BaseButton>& f) {
    f.Add("percentScale", &BaseButton::percentScale).Add("isSound", &BaseButton::isSound);
  }

 private:
  // The button's own scene binding, run after the bounce.
  Ref<Component> target_;
  std::string method_;
};

class ScaleScreen : public Component {
 public:
  Ref<Camera> c;
  void OnCreate() override;
  // A desktop window can change its shape: fit again when it does (asleep
  // in between, woken by Screen::Resized).
  void OnUpdate() override;
  // max(size, size * 0.5625 / aspect).
  static float FittedSize(float authoredSize, float aspect);

 private:
  void Fit();
  float authored_ = 0;
  int width_ = 0, height_ = 0;
};

class InputManager : public Component {
 public:
  using Clock = std::chrono::system_clock;
  float swipeThreshold = 10;
  float timeThreshold = 0.3f;
  std::function<void()> OnSwipeLeft, OnSwipeRight, OnSwipeUp, OnSwipeDown;
  std::function<void()> OnMouseDown, OnMouseEnter, OnMouseUp;
  Vec3 fingerDown;
  Clock::time_point fingerDownTime;
  Vec2 fingerUp;
  Clock::time_point fingerUpTime;
  Vec3 initialWorldFingerDown;
  Vec3 runtimeWorldFingerDown;

  void OnUpdate() override;
  static Vec3 MousePosToWorld();  // z = 80
  template <class T>
  T* GetTouchObject(bool runtime) const {
    const Vec3 p = runtime ? runtimeWorldFingerDown : initialWorldFingerDown;
    return GetTouchObject<T>(Vec2{p.x, p.y});
  }
  template <class T>
  static T* GetTouchObject(Vec2 world) {
    Physics2D* physics = Physics2D::Current();
    if (!physics) return nullptr;
    for (Collider2D* c : physics->OverlapPointAll(world, LayerMask{0xffffffffu})) {
      if (T* t = c->gameObject()->GetComponent<T>()) return t;
    }
    return nullptr;
  }

  static void Fields(FieldList<InputManager>& f) {
    f.Add("swipeThreshold", &InputManager::swipeThreshold).Add("timeThreshold", &InputManager::timeThreshold);
  }

 private:
  void SwipeTest();
};

struct InputUtil {
  static bool CheckTouchUI();
  // The interface under the one finger on the screen, or under the screen
  // origin when none or several touch it.
  static std::vector<GameObject*> GetEventSystemRaycastResults();
  static bool IsPointerOverUIElement(const std::vector<GameObject*>& hits);  // one on "DontDraw"
  static bool IsPointerOverUIElement();
};

}  // namespace lw
