// The scene objects of the service components (bridge, ad controller, remote
// configuration, cross-promotion, sound) live for the whole run: the first one
// of each kind keeps its object across scene changes, and one that a later
// scene brings along removes itself.
#pragma once

namespace lw {

class GameObject;

// Makes `object` a root of its own (keeping its world placement) that
// survives scene changes. A root that is a whole scene is never kept: the
// service object is taken out of it first.
void KeepAcrossScenes(GameObject* object);

}  // namespace lw
