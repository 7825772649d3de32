/*
 * Keeps a process-wide table of callbacks keyed by a component's type and an action name. Lookup
 * tries the target's exact runtime type first, then walks its registered bases, so a derived
 * class's entry wins over a base's.
 */
#include "platform/ui/SceneActions.h"

#include <map>

#include "platform/core/ComponentRegistry.h"

namespace lw {
namespace {
// Built on first call, so registrars that run during static initialization can use it in whatever
// order they start.
std::map<std::pair<std::type_index, std::string>, SceneActions::Action>& Table() {
  static std::map<std::pair<std::type_index, std::string>, SceneActions::Action> table;
  return table;
}

const SceneActions::Action* Find(const Component& target, const std::string& name) {
  auto& table = Table();
  if (auto it = table.find({std::type_index(typeid(target)), name}); it != table.end()) return &it->second;
  // Then the registered base classes.
  for (const ComponentType* t = target.type() ? target.type()->base() : nullptr; t; t = t->base()) {
    if (auto it = table.find({t->type, name}); it != table.end()) return &it->second;
  }
  return nullptr;
}
}  // namespace

void SceneActions::Register(std::type_index type, const std::string& name, Action action) {
  Table()[{type, name}] = std::move(action);
}

bool SceneActions::Invoke(Component& target, const std::string& name) {
  const Action* a = Find(target, name);
  if (!a) return false;
  // Running a copy keeps the callable alive if the action registers a replacement for itself.
  const Action copy = *a;
  copy(target);
  return true;
}

bool SceneActions::Has(const Component& target, const std::string& name) { return Find(target, name) != nullptr; }

}  // namespace lw
