// The one registry of component classes and their fields. A component class
// declares its fields once:
//
//   class Spinner : public Component {
//    public:
//     float speed = 90;
//     Ref<GameObject> pivot;
//     static void Fields(FieldList<Spinner>& f) { f.Add("speed", &Spinner::speed).Add("pivot", &Spinner::pivot); }
//   };
//   LW_REGISTER_COMPONENT(Spinner, Component)   // in the .cpp
//
// The template loader uses the registry to create components by name and to
// decode, check and set their fields; the same list drives validation and the
// generated JSON Schema.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/core/Tween.h"

namespace lw {

using Json = nlohmann::json;
class ComponentType;

// Objects made by one instantiation, by node index.
struct InstanceContext {
  std::vector<GameObject*> objects;
};

// Resolves references and collects errors while a template is prepared.
class PrepareContext {
 public:
  virtual ~PrepareContext() = default;
  // A node index for the path (relative to the current scope), or -1 after an error.
  virtual int ResolveObject(const std::string& path) = 0;
  // Whether the node carries a component of the type (or one derived from it).
  virtual bool NodeHasComponent(int node, std::type_index type) = 0;
  virtual void Error(const std::string& message) = 0;
  virtual int LayerFromName(const std::string& name) = 0;
};

template <class T>
using Writer = std::function<void(T&, InstanceContext&)>;

// FieldCodec<T>: Prepare turns JSON into a writer (or reports and returns empty);
// Schema gives the JSON Schema of the value.
template <class T, class Enable = void>
struct FieldCodec;

// Enumerations list their names: template <> struct EnumNames<Mode> { static constexpr const char* names[] = {"A","B"}; };
template <class E>
struct EnumNames;

template <class T, class = void>
struct HasEnumNames : std::false_type {};
template <class T>
struct HasEnumNames<T, std::void_t<decltype(EnumNames<T>::names)>> : std::true_type {};

// The numbers a field accepts: the field's value, or every number in it (each
// coordinate of a point, each element of a list; a record's fields carry their
// own ranges). The template loader refuses a number outside with the file,
// object and field named; the schema shows the range as minimum / maximum.
struct FieldRange {
  double min = -1e300;
  double max = 1e300;
  bool minExclusive = false;  // (min, max] instead of [min, max]

  // Values that reach the physics. A level is a few dozen units across; these
  // leave plenty of room and keep Box2D's float arithmetic sound.
  static FieldRange Coordinate() { return {-kMaxCoordinate, kMaxCoordinate}; }
  static FieldRange Position() { return {-kMaxPosition, kMaxPosition}; }
  static FieldRange Size() { return {0, kMaxSize, true}; }
  static FieldRange Scale() { return {-kMaxScale, kMaxScale}; }
  static FieldRange Rotation() { return {-kMaxRotation, kMaxRotation}; }
  static constexpr double kMaxCoordinate = 1000;  // collider offsets and outline points
  static constexpr double kMaxPosition = 10000;   // object positions (the UI canvas counts in pixels)
  static constexpr double kMaxSize = 100;         // box sides, circle radii
  static constexpr double kMaxScale = 100;        // each axis; negative mirrors
  static constexpr double kMaxRotation = 3600;    // degrees

  bool Contains(double v) const { return (minExclusive ? v > min : v >= min) && v <= max; }
  // "in [-1000, 1000]", "in (0, 100]".
  std::string Describe() const;
  // Reports (through ctx) the first number of j outside the range; true when none is.
  bool Check(const Json& j, PrepareContext& ctx) const;
  // Adds minimum / maximum to every number of a field's schema.
  void AddTo(Json& schema) const;
};

template <class Owner>
struct FieldDesc {
  std::string name;
  std::function<std::optional<Writer<Owner>>(const Json&, PrepareContext&)> prepare;
  std::function<Json()> schema;
};

template <class Owner>
class FieldList {
 public:
  // A field; with a range, every number given for it must lie in the range.
  template <class M, class C>
  FieldList& Add(const char* name, M C::*member, std::optional<FieldRange> range = std::nullopt) {
    static_assert(std::is_base_of_v<C, Owner>, "field of another class");
    FieldDesc<Owner> d;
    d.name = name;
    d.prepare = [member, range](const Json& j, PrepareContext& ctx) -> std::optional<Writer<Owner>> {
      if (range && !range->Check(j, ctx)) return std::nullopt;
      auto w = FieldCodec<M>::Prepare(j, ctx);
      if (!w) return std::nullopt;
      return Writer<Owner>([member, w = std::move(*w)](Owner& o, InstanceContext& ic) { w(o.*member, ic); });
    };
    d.schema = [range] {
      Json schema = FieldCodec<M>::Schema();
      if (range) range->AddTo(schema);
      return schema;
    };
    fields.push_back(std::move(d));
    return *this;
  }
  std::vector<FieldDesc<Owner>> fields;
};

// Plain records (a pose, a curve key) declare fields the same way, with a static Fields.
template <class T, class = void>
struct HasFields : std::false_type {};
template <class T>
struct HasFields<T, std::void_t<decltype(T::Fields(std::declval<FieldList<T>&>()))>> : std::true_type {};

class ComponentType {
 public:
  std::string name;
  std::type_index type = typeid(void);
  std::type_index baseType = typeid(void);
  std::function<std::unique_ptr<Component>()> create;  // empty for abstract bases
  std::string className;  // the C++ class, qualified (for messages)
  std::string source;     // the file that registered it (for messages)
  bool wantsUpdate = true;
  std::vector<FieldDesc<Component>> fields;

  const ComponentType* base() const;
  bool IsA(std::type_index t) const;
  const FieldDesc<Component>* FindField(const std::string& field) const;
  std::vector<const FieldDesc<Component>*> AllFields() const;  // base fields first
};

class ComponentRegistry {
 public:
  static ComponentRegistry& Get();
  // Adds a class. A second class under a name already taken, or a class
  // registered twice, is refused: the registry keeps the first, and *error
  // (when given) names both classes and the files that registered them.
  bool Register(std::unique_ptr<ComponentType> type, std::string* error = nullptr);
  const ComponentType* Find(const std::string& name) const;
  const ComponentType* Find(std::type_index type) const;
  std::vector<const ComponentType*> All() const;
  // The JSON Schema of a template file, from every registered component.
  Json Schema() const;

 private:
  std::map<std::string, std::unique_ptr<ComponentType>> byName_;
  std::map<std::type_index, const ComponentType*> byType_;
};

// The readable name of a class ("lw::Spinner"), for messages.
std::string ClassName(const std::type_info& type);
// Prints the message to standard error and aborts.
[[noreturn]] void RegistrationFailed(const std::string& message);

// Registers T at static initialisation. A refused registration (two classes
// under one name) stops the program at start with the registry's message:
// it is a mistake in the code, and running on would pick one class at random.
template <class T, class Base>
struct ComponentRegistrar {
  ComponentRegistrar(const char* name, ComponentRegistry& registry, const char* file) {
    auto t = std::make_unique<ComponentType>();
    t->name = name;
    t->className = ClassName(typeid(T));
    t->source = file;
    t->type = typeid(T);
    t->baseType = typeid(Base);
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
      t->create = [] { return std::unique_ptr<Component>(new T()); };
    }
    t->wantsUpdate = OverridesUpdate<T>();
    FieldList<T> list;
    if constexpr (requires { T::Fields(list); }) {
      // Only the fields this class declares itself; base fields come from the base type.
      if constexpr (!std::is_same_v<T, Base>) {
        T::Fields(list);
      }
    }
    for (auto& f : list.fields) {
      FieldDesc<Component> d;
      d.name = f.name;
      d.schema = f.schema;
      d.prepare = [p = f.prepare](const Json& j, PrepareContext& ctx) -> std::optional<Writer<Component>> {
        auto w = p(j, ctx);
        if (!w) return std::nullopt;
        return Writer<Component>([w = std::move(*w)](Component& c, InstanceContext& ic) { w(static_cast<T&>(c), ic); });
      };
      t->fields.push_back(std::move(d));
    }
    std::string error;
    if (!registry.Register(std::move(t), &error)) RegistrationFailed(error);
  }
};

#define LW_CONCAT_INNER(a, b) a##b
#define LW_CONCAT(a, b) LW_CONCAT_INNER(a, b)
// Registers a component class under its own name, with the class it derives from.
#define LW_REGISTER_COMPONENT(Type, Base) \
  static const ::lw::ComponentRegistrar<Type, Base> LW_CONCAT(lwRegistrar_, __LINE__)(#Type, ::lw::ComponentRegistry::Get(), __FILE__);

// --- codecs --------------------------------------------------------------

std::string JsonKind(const Json& j);

template <>
struct FieldCodec<bool> {
  static std::optional<Writer<bool>> Prepare(const Json& j, PrepareContext& ctx) {
    if (!j.is_boolean()) {
      ctx.Error("expected true or false, found " + JsonKind(j));
      return std::nullopt;
    }
    bool v = j.get<bool>();
    return Writer<bool>([v](bool& out, InstanceContext&) { out = v; });
  }
  static Json Schema() { return {{"type", "boolean"}}; }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::optional<Writer<T>> Prepare(const Json& j, PrepareContext& ctx) {
    if (!j.is_number_integer()) {
      ctx.Error("expected an integer, found " + JsonKind(j));
      return std::nullopt;
    }
    // Nothing wraps around: the integer must fit the field's type.
    using Limits = std::numeric_limits<T>;
    bool fits;
    if (j.is_number_unsigned()) {
      fits = j.get<uint64_t>() <= static_cast<uint64_t>(Limits::max());
    } else if (const int64_t i = j.get<int64_t>(); i < 0) {
      fits = std::is_signed_v<T> && i >= static_cast<int64_t>(Limits::min());
    } else {
      fits = static_cast<uint64_t>(i) <= static_cast<uint64_t>(Limits::max());
    }
    if (!fits) {
      ctx.Error("expected an integer from " + std::to_string(Limits::min()) + " to " + std::to_string(Limits::max()) +
                ", found " + j.dump());
      return std::nullopt;
    }
    T v = j.get<T>();
    return Writer<T>([v](T& out, InstanceContext&) { out = v; });
  }
  static Json Schema() { return {{"type", "integer"}}; }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static std::optional<Writer<T>> Prepare(const Json& j, PrepareContext& ctx) {
    if (!j.is_number()) {
      ctx.Error("expected a number, found " + JsonKind(j));
      return std::nullopt;
    }
    const double d = j.get<double>();
    if (!(std::fabs(d) <= std::numeric_limits<T>::max())) {  // also NaN
      ctx.Error("expected a finite number, found " + j.dump());
      return std::nullopt;
    }
    const T v = static_cast<T>(d);
    return Writer<T>([v](T& out, InstanceContext&) { out = v; });
  }
  static Json Schema() { return {{"type", "number"}}; }
};

template <>
struct FieldCodec<std::string> {
  static std::optional<Writer<std::string>> Prepare(const Json& j, PrepareContext& ctx) {
    if (!j.is_string()) {
      ctx.Error("expected a text, found " + JsonKind(j));
      return std::nullopt;
    }
    std::string v = j.get<std::string>();
    return Writer<std::string>([v](std::string& out, InstanceContext&) { out = v; });
  }
  static Json Schema() { return {{"type", "string"}}; }
};

bool DecodeNumbers(const Json& j, float* out, size_t minCount, size_t maxCount, PrepareContext& ctx);

template <>
struct FieldCodec<Vec2> {
  static std::optional<Writer<Vec2>> Prepare(const Json& j, PrepareContext& ctx) {
    float v[2] = {0, 0};
    if (!DecodeNumbers(j, v, 2, 2, ctx)) return std::nullopt;
    Vec2 p{v[0], v[1]};
    return Writer<Vec2>([p](Vec2& out, InstanceContext&) { out = p; });
  }
  static Json Schema() {
    return {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 2}, {"maxItems", 2}};
  }
};

template <>
struct FieldCodec<Vec3> {
  static std::optional<Writer<Vec3>> Prepare(const Json& j, PrepareContext& ctx) {
    float v[3] = {0, 0, 0};
    if (!DecodeNumbers(j, v, 2, 3, ctx)) return std::nullopt;
    Vec3 p{v[0], v[1], v[2]};
    return Writer<Vec3>([p](Vec3& out, InstanceContext&) { out = p; });
  }
  static Json Schema() {
    return {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 2}, {"maxItems", 3}};
  }
};

std::optional<Color> DecodeColor(const Json& j, PrepareContext& ctx);

template <>
struct FieldCodec<Color> {
  static std::optional<Writer<Color>> Prepare(const Json& j, PrepareContext& ctx) {
    auto c = DecodeColor(j, ctx);
    if (!c) return std::nullopt;
    return Writer<Color>([v = *c](Color& out, InstanceContext&) { out = v; });
  }
  static Json Schema() {
    return {{"oneOf",
             Json::array({{{"type", "string"}, {"pattern", "^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"}},
                          {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3}, {"maxItems", 4}}})}};
  }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E> && HasEnumNames<E>::value>> {
  static std::optional<Writer<E>> Prepare(const Json& j, PrepareContext& ctx) {
    const auto& names = EnumNames<E>::names;
    constexpr int count = static_cast<int>(std::size(EnumNames<E>::names));
    int value = -1;
    if (j.is_string()) {
      for (int i = 0; i < count; ++i) {
        if (j.get<std::string>() == names[i]) value = i;
      }
    } else if (j.is_number_integer()) {
      const int64_t i = j.is_number_unsigned() && j.get<uint64_t>() > INT64_MAX ? -1 : j.get<int64_t>();
      value = i >= 0 && i < count ? static_cast<int>(i) : -1;
    }
    if (value < 0) {
      std::string list;
      for (int i = 0; i < count; ++i) list += (i ? ", " : "") + std::string(names[i]);
      ctx.Error("expected one of " + list + ", found " + j.dump());
      return std::nullopt;
    }
    E v = static_cast<E>(value);
    return Writer<E>([v](E& out, InstanceContext&) { out = v; });
  }
  static Json Schema() {
    Json e = Json::array();
    for (auto* n : EnumNames<E>::names) e.push_back(n);
    return {{"enum", e}};
  }
};

template <>
struct EnumNames<Ease> {
  static constexpr const char* names[] = {"Linear", "InQuad", "OutQuad", "InOutQuad", "InBack", "OutBack", "InOutBack"};
};

// A set of physics layers: an integer mask, or a list of layer names or numbers.
struct LayerMask {
  uint32_t value = 0;
  bool Contains(int layer) const { return layer >= 0 && layer < 32 && (value >> layer) & 1u; }
  static LayerMask Of(int layer) { return {layer >= 0 && layer < 32 ? (1u << layer) : 0u}; }
  static LayerMask All() { return {0xFFFFFFFFu}; }
  constexpr bool operator==(const LayerMask&) const = default;
};

template <>
struct FieldCodec<LayerMask> {
  static std::optional<Writer<LayerMask>> Prepare(const Json& j, PrepareContext& ctx);
  static Json Schema();
};

// A layer number 0..31 given as a JSON integer; -1 for any other value.
int LayerNumber(const Json& j);

// A layer: a name or a number 0..31.
struct Layer {
  int value = 0;
};
template <>
struct FieldCodec<Layer> {
  static std::optional<Writer<Layer>> Prepare(const Json& j, PrepareContext& ctx);
  static Json Schema();
};

template <class T>
struct FieldCodec<Ref<T>> {
  static std::optional<Writer<Ref<T>>> Prepare(const Json& j, PrepareContext& ctx) {
    if (j.is_null()) return Writer<Ref<T>>([](Ref<T>& out, InstanceContext&) { out.Reset(); });
    if (!j.is_string()) {
      ctx.Error("expected a reference (an object path), found " + JsonKind(j));
      return std::nullopt;
    }
    const std::string path = j.get<std::string>();
    int node = ctx.ResolveObject(path);
    if (node < 0) return std::nullopt;
    if constexpr (std::is_same_v<T, GameObject>) {
      return Writer<Ref<T>>([node](Ref<T>& out, InstanceContext& ic) { out = ic.objects[node]; });
    } else {
      if (!ctx.NodeHasComponent(node, typeid(T))) {
        const ComponentType* ct = ComponentRegistry::Get().Find(typeid(T));
        ctx.Error("reference \"" + path + "\" names an object without a " + (ct ? ct->name : std::string("matching")) +
                  " component");
        return std::nullopt;
      }
      return Writer<Ref<T>>([node](Ref<T>& out, InstanceContext& ic) { out = ic.objects[node]->GetComponent<T>(); });
    }
  }
  static Json Schema() { return {{"type", {"string", "null"}}, {"description", "path of an object of this template"}}; }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static std::optional<Writer<std::vector<T>>> Prepare(const Json& j, PrepareContext& ctx) {
    if (!j.is_array()) {
      ctx.Error("expected a list, found " + JsonKind(j));
      return std::nullopt;
    }
    std::vector<Writer<T>> items;
    bool ok = true;
    for (const auto& e : j) {
      auto w = FieldCodec<T>::Prepare(e, ctx);
      if (!w) {
        ok = false;
        continue;
      }
      items.push_back(std::move(*w));
    }
    if (!ok) return std::nullopt;
    return Writer<std::vector<T>>([items = std::move(items)](std::vector<T>& out, InstanceContext& ic) {
      out.clear();
      out.resize(items.size());
      for (size_t i = 0; i < items.size(); ++i) items[i](out[i], ic);
    });
  }
  static Json Schema() { return {{"type", "array"}, {"items", FieldCodec<T>::Schema()}}; }
};

// Records are JSON objects with the record's own fields; absent fields keep their defaults.
std::optional<std::string> UnknownRecordField(const Json& j, const std::vector<std::string>& names);

template <class T>
struct FieldCodec<T, std::enable_if_t<HasFields<T>::value && !std::is_base_of_v<Component, T>>> {
  static std::optional<Writer<T>> Prepare(const Json& j, PrepareContext& ctx) {
    if (!j.is_object()) {
      ctx.Error("expected an object, found " + JsonKind(j));
      return std::nullopt;
    }
    FieldList<T> list;
    T::Fields(list);
    std::vector<Writer<T>> writers;
    bool ok = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const FieldDesc<T>* d = nullptr;
      for (auto& f : list.fields) {
        if (f.name == it.key()) d = &f;
      }
      if (!d) {
        ctx.Error("unknown field \"" + it.key() + "\"");
        ok = false;
        continue;
      }
      auto w = d->prepare(it.value(), ctx);
      if (!w) {
        ok = false;
        continue;
      }
      writers.push_back(std::move(*w));
    }
    if (!ok) return std::nullopt;
    return Writer<T>([writers = std::move(writers)](T& out, InstanceContext& ic) {
      out = T{};
      for (auto& w : writers) w(out, ic);
    });
  }
  static Json Schema() {
    FieldList<T> list;
    T::Fields(list);
    Json props = Json::object();
    for (auto& f : list.fields) props[f.name] = f.schema();
    return {{"type", "object"}, {"properties", props}, {"additionalProperties", false}};
  }
};

template <>
struct FieldCodec<AnimationCurve> {
  static std::optional<Writer<AnimationCurve>> Prepare(const Json& j, PrepareContext& ctx);
  static Json Schema();
};

}  // namespace lw
