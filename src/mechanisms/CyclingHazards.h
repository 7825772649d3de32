// Hazards that switch themselves on and off for ever: a laser beam and two
// electric arcs. Each is on from its first frame, for its on time, then off
// for its off time, and so on. The laser stops cycling (staying on) once the
// line has touched it; the arcs never stop.
#pragma once

#include "mechanisms/Mechanism.h"
#include "platform/physics/Collider2D.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/ParticleEffect.h"

namespace lw {

// The shared cycle: a look and a collider switched together.
class CyclingHazard : public Mechanism {
 public:
  void OnFirstFrame() override;
  // While off: until the hazard comes on again.
  double SecondsUntilActs() const override;
  bool isOn() const { return on_; }

 protected:
  virtual float OnSeconds() const = 0;
  virtual float OffSeconds() const = 0;
  virtual void Switch(bool on) = 0;
  // Whether the cycle goes on (TrapLaze: until the line touched it).
  virtual bool Cycling() const { return true; }
  void CheckPeriods(DataCheck& check, const char* onField, const char* offField) const;
  // Moves the sparks to the contact point and plays them.
  static void Spark(ParticleEffect* effect, const Collision2D& c);

 private:
  Routine Cycle();
  bool on_ = false;
  double phaseEndsAt_ = -1;
};

class TrapLaze : public CyclingHazard {
 public:
  Ref<LineRenderer> sprite;  // the beam's look
  Ref<Collider2D> col;       // the beam's collider
  float timeLazeOn = 1;
  float timeLazeOff = 1;
  bool active = true;  // the cycle goes on while true

  void OnCollisionBegin(const Collision2D& c) override;

  static void Fields(FieldList<TrapLaze>& f) {
    f.Add("sprite", &TrapLaze::sprite)
        .Add("col", &TrapLaze::col)
        .Add("timeLazeOn", &TrapLaze::timeLazeOn)
        .Add("timeLazeOff", &TrapLaze::timeLazeOff);
  }

 protected:
  void CheckData(DataCheck& check) const override;
  float OnSeconds() const override { return timeLazeOn; }
  float OffSeconds() const override { return timeLazeOff; }
  void Switch(bool on) override;
  bool Cycling() const override { return active; }
};

// The electric arcs share their fields; they differ in what they zap and when.
class TrapElectric : public CyclingHazard {
 public:
  Ref<GameObject> electric;  // the visible discharge
  Ref<Collider2D> col;
  float timeElectricOn = 1;
  float timeElectricOff = 1;
  Ref<ParticleEffect> effect;  // sparks where something touched it

  static void Fields(FieldList<TrapElectric>& f) {
    f.Add("electric", &TrapElectric::electric)
        .Add("col", &TrapElectric::col)
        .Add("timeElectricOn", &TrapElectric::timeElectricOn)
        .Add("timeElectricOff", &TrapElectric::timeElectricOff)
        .Add("effect", &TrapElectric::effect);
  }

 protected:
  void CheckData(DataCheck& check) const override;
  float OnSeconds() const override { return timeElectricOn; }
  float OffSeconds() const override { return timeElectricOff; }
  void Switch(bool on) override;
};

// Zaps the line: sparks at once, the line gone 0.1 s later.
class TrapElectricLevel32 : public TrapElectric {
 public:
  void OnCollisionBegin(const Collision2D& c) override;
};

// Zaps the line and hazards alike, both at once.
class TrapElectricLevel76 : public TrapElectric {
 public:
  void OnCollisionBegin(const Collision2D& c) override;
};

}  // namespace lw
