// The scene objects of the service components (bridge, ad controller, remote
// configuration, cross-promotion, sound) live for the whole run: the first one
// of each kind keeps its object across scene changes, and one that a later
// scene brings along removes itself.
#pragma once

#include "platform/core/Engine.h"

namespace lw {

// Makes `object` a root of its own (keeping its world placement) that
// survives scene changes. A root that is a whole scene is never kept: the
// service object is taken out of it first.
void KeepAcrossScenes(GameObject* object);

// The first live component of type T in the loaded scenes (inactive ones too).
template <class T>
T* FindInLoadedScenes() {
  if (Engine* e = Engine::Current())
    for (auto& root : e->roots())
      for (T* c : root->template GetComponentsInChildren<T>(true))
        if (!c->gameObject()->destroyPending()) return c;
  return nullptr;
}

// The first of its kind becomes `slot` and keeps its object across scenes; a
// later one destroys its object (at the end of the frame). True for the first.
template <class T>
bool BecomeTheOne(T*& slot, T* self) {
  if (slot && slot != self) {
    Engine::Get().Destroy(self->gameObject());
    return false;
  }
  slot = self;
  KeepAcrossScenes(self->gameObject());
  return true;
}

}  // namespace lw
