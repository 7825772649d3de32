// Operations of a component that scene data may bind to a control by name
// (a button's target and method). Each class lists its bindable operations once:
//
//   LW_REGISTER_ACTIONS(GameController, {"NextLevel", [](GameController& c) { c.NextLevel(); }})
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <typeindex>
#include <utility>

#include "platform/core/Component.h"

namespace lw {

class SceneActions {
 public:
  using Action = std::function<void(Component&)>;
  static void Register(std::type_index type, const std::string& name, Action action);
  // Runs the named operation of the component (its class or a base class); false when there is none.
  static bool Invoke(Component& target, const std::string& name);
  static bool Has(const Component& target, const std::string& name);
};

template <class T>
struct SceneActionRegistrar {
  SceneActionRegistrar(std::initializer_list<std::pair<const char*, void (*)(T&)>> actions) {
    for (const auto& action : actions) {
      // A plain copy of the pointer: clang 14 cannot capture a structured binding.
      void (*fn)(T&) = action.second;
      SceneActions::Register(typeid(T), action.first, [fn](Component& c) { fn(static_cast<T&>(c)); });
    }
  }
};

#define LW_REGISTER_ACTIONS(Type, ...) \
  static const ::lw::SceneActionRegistrar<Type> LW_CONCAT(lwActions_, __LINE__)({__VA_ARGS__});

}  // namespace lw
