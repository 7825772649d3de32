#include "mechanisms/Lasers.h"

#include <cmath>
#include <cstring>

#include "audio/SoundManager.h"
#include "characters/Characters.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/render/LineRenderer.h"

namespace lw {

namespace {
constexpr int kPlayerLayer = 8;
}

void TrapLazeLv67::CheckData(DataCheck& check) const {
  check.Set(laze_on, "laze_on");
  check.Set(laze_off, "laze_off");
}

void TrapLazeLv67::OnUpdate() {
  Physics2D* physics = Physics2D::Current();
  if (!physics || checkIsDie) return;
  const Vec2 from = gameObject()->position().xy();
  const RaycastHit2D hit = physics->Linecast(from, from - Vec2{kReach, 0});
  if (!hit.collider || hit.collider->gameObject()->tag != "OtherCharacter") return;
  checkIsDie = true;
  Show(laze_on, false);
  Show(laze_off, true);
  if (auto* enemy = hit.collider->gameObject()->GetComponent<OtherCharacter>()) {
    enemy->ShowPoseWin();
    if (enemy->anim) enemy->anim->SetAnimation(0, "dien-giat", true);
  }
  if (SoundManager* sm = SoundManager::instance; sm && sm->audioSourceCheck && sm->audioSourceCheck->isPlaying()) {
    sm->audioSourceCheck->Stop();
    sm->PlayAudioClip(sm->enemyDienGiat);
  }
}

void CutLazer::CheckData(DataCheck& check) const {
  check.Set(laserFirePoint, "laserFirePoint");
  check.Set(lineRenderer, "lineRenderer");
  check.Positive(defDistanceRay, "defDistanceRay");
}

void CutLazer::OnCreate() {
  Mechanism::OnCreate();
  placement_ = gameObject()->position();
}

namespace {
bool SameBits(Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
}  // namespace

Vec2 CutLazer::Axis::Of(const GameObject& g) {
  // GameObject::right(), normalised again only when the axis changed: a
  // laser carried along without turning keeps its direction.
  const Vec2 x = g.worldMatrix().ApplyVector({1, 0});
  if (std::memcmp(&x, &from, sizeof x) != 0) {
    from = x;
    unit = x.Normalized();
  }
  return unit;
}

void CutLazer::OnUpdate() {
  Physics2D* physics = Physics2D::Current();
  // Each reference is looked up once a frame.
  GameObject* fire = laserFirePoint.get();
  LineRenderer* beam = lineRenderer.get();
  if (!physics || !fire || !beam) return;
  layerMask_ = LayerMask::Of(kPlayerLayer).value;
  GameObject* self = gameObject();
  const Vec2 right = selfAxis_.Of(*self);
  const Vec2 d = isLeft ? -right : right;
  const Vec2 start = fire->position().xy();
  const Vec2 fireRight = fireAxis_.Of(*fire);
  const Vec2 axis = isLeft ? -fireRight : fireRight;
  Vec2 end = start + axis * defDistanceRay;
  // The beam stops at the first "Player" object in its way, if anything at
  // all lies ahead of the laser; the ray's length is the mask's numeric
  // value, far beyond any scene. With no "Player" object ahead the beam
  // keeps its default length either way: that cast alone answers. (A point
  // or direction that is not finite goes the long way, for the error line.)
  const Vec2 from = self->position().xy();
  if (Finite(from) && Finite(start) && Finite(d)) {
    const RaycastHit2D hit = physics->Raycast(start, d, static_cast<float>(layerMask_), LayerMask{layerMask_});
    if (hit.collider && physics->RaycastAny(from, d)) end = hit.point;
  } else if (physics->RaycastAny(from, d)) {
    const RaycastHit2D hit = physics->Raycast(start, d, static_cast<float>(layerMask_), LayerMask{layerMask_});
    if (hit.collider) end = hit.point;
  }
  end_ = end;
  const Vec3 p0{start.x, start.y, 0}, p1{end.x, end.y, 0};
  if (beam->positionCount() != 2 || !SameBits(beam->positions()[0], p0) || !SameBits(beam->positions()[1], p1)) {
    beam->SetPositionCount(2);
    beam->SetPosition(0, p0);
    beam->SetPosition(1, p1);
  }
  if (GameObject* glow = impact.get()) {
    // Placed again only when that could move it: a new end or depth, or the
    // glow (or what carries it) placed by something else since.
    const Vec3 at{end.x, end.y, glow->position().z};
    if (glow->placedAt() != glowPlacedAt_ || !SameBits(at, glowAt_)) {
      glow->SetPosition(at);
      glowAt_ = at;
      glowPlacedAt_ = glow->placedAt();
    }
    // The glow is where the beam hits: none while the beam is dark.
    if (glow->activeSelf() != beam->enabled()) glow->SetActive(beam->enabled());
  }
}

LW_REGISTER_COMPONENT(TrapLazeLv67, Mechanism)
LW_REGISTER_COMPONENT(CutLazer, Mechanism)

}  // namespace lw
