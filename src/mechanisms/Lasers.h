// Beams: a laser that scans a stretch to its left for an enemy and fires once,
// and the beam renderer that draws a beam from its fire point to what it hits.
#pragma once

#include "mechanisms/Mechanism.h"
#include "platform/render/LineRenderer.h"

namespace lw {

// Fires once at the first enemy met within 50 units to its left.
class TrapLazeLv67 : public Mechanism {
 public:
  Ref<GameObject> laze_on;   // the laser's look before it fired
  Ref<GameObject> laze_off;  // and after
  bool checkIsDie = false;   // it has fired

  static constexpr float kReach = 50;

  void OnUpdate() override;

  static void Fields(FieldList<TrapLazeLv67>& f) {
    f.Add("laze_on", &TrapLazeLv67::laze_on).Add("laze_off", &TrapLazeLv67::laze_off);
  }

 protected:
  void CheckData(DataCheck& check) const override;
};

// Draws a beam along the object's right axis (its negative with isLeft) from
// the fire point to the first collider of the "Player" layer in its way, or
// defDistanceRay long when nothing stands in front of it. `impact`, when
// given, is placed at the beam's end (a glow where the beam hits) and shown
// only while the beam's renderer is on.
class CutLazer : public Mechanism {
 public:
  float defDistanceRay = 10;
  Ref<GameObject> laserFirePoint;
  Ref<LineRenderer> lineRenderer;  // the beam: two points
  bool isLeft = false;
  Ref<GameObject> impact;

  void OnCreate() override;
  void OnUpdate() override;
  Vec2 beamEnd() const { return end_; }

  static void Fields(FieldList<CutLazer>& f) {
    f.Add("defDistanceRay", &CutLazer::defDistanceRay)
        .Add("laserFirePoint", &CutLazer::laserFirePoint)
        .Add("lineRenderer", &CutLazer::lineRenderer)
        .Add("isLeft", &CutLazer::isLeft)
        .Add("impact", &CutLazer::impact);
  }

 protected:
  void CheckData(DataCheck& check) const override;

 private:
  Vec3 placement_;      // the component's own placement, taken at creation
  uint32_t layerMask_ = 0;
  Vec2 end_;
  // An object's world x axis, and the unit vector last made of it.
  struct Axis {
    Vec2 from, unit;
    Vec2 Of(const GameObject& g);
  };
  Axis selfAxis_, fireAxis_;
  // Where the glow was last placed, and the placement epoch that left it.
  Vec3 glowAt_;
  uint64_t glowPlacedAt_ = 0;
};

}  // namespace lw
