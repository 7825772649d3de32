// The base of every behaviour: a component lives on one scene object and reacts
// to the engine's steps. See docs/engine.md for the order of the steps.
#pragma once

#include <string>

#include "platform/core/Object.h"
#include "platform/core/Routine.h"

namespace lw {

class GameObject;
class Collider2D;
struct Collision2D;
class ComponentType;

class Component : public Object {
 public:
  ~Component() override;

  // Steps, overridden as needed.
  virtual void OnCreate() {}       // at instantiation (or first activation)
  virtual void OnFirstFrame() {}   // once, before the first per-frame update
  virtual void OnUpdate() {}       // every frame while enabled and active
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Contacts, dispatched after the physics step.
  virtual void OnTriggerEnter(Collider2D& /*other*/) {}
  virtual void OnTriggerExit(Collider2D& /*other*/) {}
  virtual void OnCollisionBegin(const Collision2D& /*collision*/) {}
  virtual void OnCollisionEnd(const Collision2D& /*collision*/) {}

  GameObject* gameObject() const { return gameObject_; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, and its object active in the hierarchy.
  bool isActiveAndEnabled() const;
  const ComponentType* type() const { return type_; }
  // Marked for destruction, itself or with its object: out of the world, freed
  // at the end of the frame (see Engine::Destroy).
  bool destroyPending() const;

  // Runs the routine at once up to its first wait. Not on an inactive object,
  // nor on a component marked for destruction: nothing starts, the handle is empty.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle& handle) { handle.Stop(); }
  void StopAllRoutines();

  // A component with nothing to do until some event can leave the per-frame
  // update list (SleepUpdates) and come back (WakeUpdates), in its creation-
  // order place: woken by an earlier component's update, it is updated in
  // that same frame; by a later one, from the next frame. Asleep or not, the
  // other steps (enable, disable, contacts, routines) are as before, and a
  // disable or deactivation does not wake it. New components are awake.
  void SleepUpdates();
  void WakeUpdates();
  bool updatesAsleep() const { return updatesAsleep_; }

  template <class T>
  T* GetComponent() const;

 private:
  friend class GameObject;
  friend class Engine;
  friend struct TemplateInstantiator;
  GameObject* gameObject_ = nullptr;
  const ComponentType* type_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;       // OnCreate has run
  bool started_ = false;       // OnFirstFrame has run
  bool enableNotified_ = false;  // OnEnable ran without a matching OnDisable
  bool wantsUpdate_ = true;
  bool destroyPending_ = false;
  bool freeing_ = false;  // its memory goes now: off the update list first
  bool updatesAsleep_ = false;
};

}  // namespace lw
