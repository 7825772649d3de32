/*
 * Plays a looping hand animation from chained tweens. RunTutorial resets the hand, then the
 * completion of one tween starts the next until the last sets completeCycle; the routine waits for
 * that flag, pauses and starts a fresh run of itself. ShowTutorial and EnableHand both start it,
 * while DisableHand only switches the hand object off.
 */
#include "ui/Tutorial.h"

#include "platform/core/Engine.h"

namespace lw {

void Tutorial::SetHandAlpha(float a) {
  if (handSprite) handSprite->color = {1, 1, 1, a};
}

float Tutorial::HandAlpha() const { return handSprite ? handSprite->color.a : 0.0f; }

void Tutorial::OnFirstFrame() {
  if (hand && startPoint) hand->SetPosition(startPoint->position());
  SetHandAlpha(0);
}

void Tutorial::ShowTutorial() { StartRoutine(RunTutorial()); }

void Tutorial::DisableHand() {
  if (hand) hand->SetActive(false);
}

void Tutorial::EnableHand() {
  if (hand) hand->SetActive(true);
  StartRoutine(RunTutorial());
}

std::vector<Vec3> Tutorial::PathArray() const {
  if (!pathLine) return {};
  std::vector<Vec3> pts = pathLine->positions();
  // Points stored relative to the line's object are brought into world space, where the hand is
  // moved; z is kept because the matrix is 2D.
  if (!pathLine->useWorldSpace) {
    const Affine2 m = pathLine->gameObject()->worldMatrix();
    for (auto& p : pts) {
      const Vec2 w = m.Apply(p.xy());
      p = {w.x, w.y, p.z};
    }
  }
  return pts;
}

Routine Tutorial::RunTutorial() {
  completeCycle = false;
  TweenManager& tw = Engine::Get().tweens();
  if (hand) tw.KillTarget(hand.get());
  if (handSprite) tw.KillTarget(handSprite->gameObject());
  if (hand && startPoint) hand->SetPosition(startPoint->position());
  SetHandAlpha(0);
  if (hand) {
    GameObject* h = hand.get();
    GameObject* spriteObj = handSprite ? handSprite->gameObject() : h;
    tw.Scale(h, {1.5f, 1.5f, 1.5f}, 0.5f).SetEase(Ease::Linear).OnComplete([this, h, spriteObj] {
      Engine::Get().tweens().Float(spriteObj, [this] { return HandAlpha(); }, [this](float a) { SetHandAlpha(a); }, 1, 0.5f)
          .SetEase(Ease::Linear);
      Engine::Get().tweens().Scale(h, {1, 1, 1}, 0.5f).SetEase(Ease::Linear).OnComplete([this, h, spriteObj] {
        const std::vector<Vec3> path = PathArray();
        // At 0.05 s a point, a path of 20 points takes 1 s. With the two scalings of 0.5 s and the
        // 0.25 s fade-out that cycle lasts 2.25 s, plus 1.25 s of pause.
        Engine::Get().tweens().Path(h, path, static_cast<float>(path.size()) * 0.05f).SetEase(Ease::Linear)
            .OnComplete([this, spriteObj] {
              Engine::Get().tweens()
                  .Float(spriteObj, [this] { return HandAlpha(); }, [this](float a) { SetHandAlpha(a); }, 0, 0.25f)
                  .SetEase(Ease::Linear)
                  .OnComplete([this] { completeCycle = true; });
            });
      });
    });
  }
  co_await WaitUntil([this] { return completeCycle; });
  co_await WaitForSeconds(1.25);
  StartRoutine(RunTutorial());
}

LW_REGISTER_COMPONENT(Tutorial, Component)

}  // namespace lw
