#include "mechanisms/Lasers.h"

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

void CutLazer::OnUpdate() {
  Physics2D* physics = Physics2D::Current();
  if (!physics || !laserFirePoint || !lineRenderer) return;
  layerMask_ = LayerMask::Of(kPlayerLayer).value;
  const Vec2 d = isLeft ? -gameObject()->right() : gameObject()->right();
  const Vec2 start = laserFirePoint->position().xy();
  const Vec2 axis = isLeft ? -laserFirePoint->right() : laserFirePoint->right();
  Vec2 end = start + axis * defDistanceRay;
  const RaycastHit2D probe = physics->Raycast(gameObject()->position().xy(), d);
  if (probe.collider) {
    // The beam stops at the first "Player" object in its way; the ray's
    // length is the mask's numeric value, far beyond any scene.
    const RaycastHit2D hit = physics->Raycast(start, d, static_cast<float>(layerMask_), LayerMask{layerMask_});
    if (hit.collider) end = hit.point;
  }
  end_ = end;
  lineRenderer->SetPositionCount(2);
  lineRenderer->SetPosition(0, {start.x, start.y, 0});
  lineRenderer->SetPosition(1, {end.x, end.y, 0});
  if (impact) {
    impact->SetPosition({end.x, end.y, impact->position().z});
    // The glow is where the beam hits: none while the beam is dark.
    if (impact->activeSelf() != lineRenderer->enabled()) impact->SetActive(lineRenderer->enabled());
  }
}

LW_REGISTER_COMPONENT(TrapLazeLv67, Mechanism)
LW_REGISTER_COMPONENT(CutLazer, Mechanism)

}  // namespace lw
