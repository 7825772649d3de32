#include "services/ServiceObject.h"

#include "platform/core/GameObject.h"

namespace lw {

void KeepAcrossScenes(GameObject* object) {
  if (!object) return;
  // Only roots survive a scene change; the object's scene must not come along.
  if (object->parent()) object->SetParent(nullptr, true);
  object->SetSurvivesSceneChange(true);
}

}  // namespace lw
