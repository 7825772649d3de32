/*
 * Null-tolerant steps that props string together when something hits them: recognise what touched,
 * place and play an effect, hide or switch objects, free and push a body. An empty effect, body,
 * collider or object handed to a step makes it do nothing, or return null or false, so callers
 * chain steps without checks of their own. No step keeps anything between calls.
 */
#include "mechanisms/Prop.h"

#include "platform/render/ShapeRenderer.h"
#include "platform/render/SkeletonAnimation.h"

namespace lw {

GameObject* Prop::BodyOf(const Collider2D& collider) {
  if (Rigidbody2D* rb = collider.attachedRigidbody()) return rb->gameObject();
  return collider.gameObject();
}

bool Prop::Tagged(const GameObject* g, std::initializer_list<const char*> tags) {
  if (!g) return false;
  for (const char* t : tags) {
    if (g->tag == t) return true;
  }
  return false;
}

Collider2D* Prop::FirstCollider(const GameObject* g) { return g ? g->GetComponent<Collider2D>() : nullptr; }

BoxCollider2D* Prop::FirstBoxCollider(const GameObject* g) { return g ? g->GetComponent<BoxCollider2D>() : nullptr; }

void Prop::EffectAt(const Ref<ParticleEffect>& effect, Vec3 at) {
  if (!effect) return;
  effect->gameObject()->SetPosition(at);
  effect->Play();
}

void Prop::PlayEffect(const Ref<ParticleEffect>& effect) {
  if (effect) effect->Play();
}

void Prop::EffectAtOwnPosition(const Ref<ParticleEffect>& effect) const { EffectAt(effect, gameObject()->position()); }

// Contacts (3, 1) and (4, 1) give (3, 1, 0). With no contact and the other object at (5, 2, 7) the
// result is (5, 2, 0).
Vec3 Prop::ContactPoint(const Collision2D& collision) {
  if (!collision.contacts.empty()) return {collision.contacts.front().x, collision.contacts.front().y, 0};
  return collision.gameObject ? Vec3{collision.gameObject->position().x, collision.gameObject->position().y, 0}
                              : Vec3{};
}

void Prop::Vanish() { gameObject()->SetActive(false); }

void Prop::HideSprite(const GameObject* g) {
  if (!g) return;
  for (auto& c : g->components()) {
    // An object may carry several renderers, so the loop goes through them all. The object itself
    // stays active, colliders included.
    if (auto* s = dynamic_cast<ShapeRenderer*>(c.get())) s->SetEnabled(false);
  }
}

void Prop::HideSkeleton(const GameObject* g) {
  if (!g) return;
  if (auto* anim = g->GetComponentInChildren<SkeletonAnimation>()) anim->gameObject()->SetActive(false);
}

void Prop::SetEnabled(const Ref<Collider2D>& collider, bool enabled) {
  if (collider) collider->SetEnabled(enabled);
}

void Prop::SetActive(const Ref<GameObject>& g, bool active) {
  if (g) g->SetActive(active);
}

namespace {
void WakeBodiesUnder(GameObject* root) {
  if (!root) return;
  for (Rigidbody2D* rb : root->GetComponentsInChildren<Rigidbody2D>()) {
    // Static bodies do not move, so waking them would gain nothing; kinematic ones are woken too.
    if (rb->bodyType != RigidbodyType2D::Static) rb->WakeUp();
  }
}
}  // namespace

void Prop::ArmBlast(Collider2D* area) const {
  if (!area) return;
  area->SetEnabled(true);
  // The search starts at the root above this prop, so bodies under another root stay asleep.
  WakeBodiesUnder(gameObject()->root());
}

void Prop::ArmBlast(const Ref<GameObject>& area) const {
  if (!area) return;
  area->SetActive(true);
  WakeBodiesUnder(gameObject()->root());
}

void Prop::Release(Rigidbody2D* body) {
  if (body) body->SetBodyType(RigidbodyType2D::Dynamic);
}

// A force moves only a Dynamic body, so a held one goes through Release first.
void Prop::Push(Rigidbody2D* body, Vec2 force) {
  if (body) body->AddForce(force, ForceMode2D::Force);
}

LW_REGISTER_COMPONENT(Prop, Component)

}  // namespace lw
