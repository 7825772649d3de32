/*
 * Turns JSON values into checked writers for component fields, and keeps the table of component
 * classes that own those fields. Decoding has two stages: Prepare checks the JSON once and reports
 * errors through the context, and the writer it returns only stores the decoded value into an
 * instance. The registry is filled by registrars during static initialisation, then searched by
 * name or by C++ type. Field lookups climb from a class to its registered bases. Schema()
 * describes the same classes, fields and ranges as JSON Schema.
 */
#include "platform/core/ComponentRegistry.h"

#include <cxxabi.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>

namespace lw {

// Integers are named apart from other numbers because the integer codecs refuse a float: 3.0 is "a
// number" here, 3 is "an integer".
std::string JsonKind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

namespace {
// Whole limits read as integers: "1000", not "1000.0".
Json Number(double v) {
  // The size test comes first because casting a double beyond the range of int64_t is undefined,
  // and an open range has limits of 1e300. Below 1e15 a whole double converts exactly.
  if (std::fabs(v) < 1e15 && v == std::floor(v)) return static_cast<int64_t>(v);
  return v;
}
}  // namespace

std::string FieldRange::Describe() const {
  return std::string("in ") + (minExclusive ? "(" : "[") + Number(min).dump() + ", " + Number(max).dump() + "]";
}

// Walks nested lists and stops at the first number outside, so one bad list gives one error. For
// the range of Size(), [2, 0] fails on the 0, since that minimum is exclusive.
bool FieldRange::Check(const Json& j, PrepareContext& ctx) const {
  if (j.is_number()) {
    const double v = j.get<double>();
    if (Contains(v)) return true;
    ctx.Error("must be " + Describe() + ", found " + j.dump());
    return false;
  }
  if (j.is_array()) {
    for (const auto& e : j) {
      if (!Check(e, ctx)) return false;
    }
  }
  return true;  // other kinds are the codec's to judge
}

// Follows the shape of the schema as Check follows the value: a point is reached through "items",
// a colour given as a list through "oneOf" and then "items". Where "type" is itself a list of
// names, neither comparison matches and no limits are added.
void FieldRange::AddTo(Json& schema) const {
  if (!schema.is_object()) return;
  if (auto t = schema.find("type"); t != schema.end() && (*t == "number" || *t == "integer")) {
    schema[minExclusive ? "exclusiveMinimum" : "minimum"] = Number(min);
    schema["maximum"] = Number(max);
  }
  if (auto items = schema.find("items"); items != schema.end()) AddTo(*items);
  if (auto any = schema.find("oneOf"); any != schema.end() && any->is_array()) {
    for (auto& alt : *any) AddTo(alt);
  }
}

// Writes only as many entries as the list has, so the caller's initial values stand for the rest:
// [1, 2] read as a Vec3 leaves z at 0. After a failure, out may be partly written and must not be
// used.
bool DecodeNumbers(const Json& j, float* out, size_t minCount, size_t maxCount, PrepareContext& ctx) {
  if (!j.is_array() || j.size() < minCount || j.size() > maxCount) {
    ctx.Error("expected a list of " +
              (minCount == maxCount ? std::to_string(minCount) : std::to_string(minCount) + " to " + std::to_string(maxCount)) +
              " numbers, found " + j.dump());
    return false;
  }
  for (size_t i = 0; i < j.size(); ++i) {
    // A number too big for a float would become infinite here.
    if (!j[i].is_number() || !(std::fabs(j[i].get<double>()) <= std::numeric_limits<float>::max())) {
      ctx.Error("expected a list of finite numbers, found " + j.dump());
      return false;
    }
    out[i] = static_cast<float>(j[i].get<double>());
  }
  return true;
}

std::optional<Color> DecodeColor(const Json& j, PrepareContext& ctx) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    auto hex = [](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    if (s.size() == 7 || s.size() == 9) {
      if (s[0] == '#') {
        // Alpha starts at 1 and keeps that value for the six-digit form.
        float comp[4] = {1, 1, 1, 1};
        bool ok = true;
        // Each step reads the two digits after position i, skipping the '#'. For "#ff8000" i is 0,
        // 2 and 4, giving 255, 128 and 0, or 1, about 0.502 and 0 after the division.
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
          int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
          if (hi < 0 || lo < 0) ok = false;
          comp[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        if (ok) return Color{comp[0], comp[1], comp[2], comp[3]};
      }
    }
    // Wrong length, missing '#' and bad digits all end here with the same message.
    ctx.Error("expected a colour \"#rrggbb\" or \"#rrggbbaa\", found " + j.dump());
    return std::nullopt;
  }
  // Components given as a list are stored as they are, not divided by 255 or clamped.
  float v[4] = {1, 1, 1, 1};
  if (!DecodeNumbers(j, v, 3, 4, ctx)) return std::nullopt;
  return Color{v[0], v[1], v[2], v[3]};
}

int LayerNumber(const Json& j) {
  if (!j.is_number_integer()) return -1;
  // Compared at full width before the cast to int: 4294967296 narrowed first could pass as layer
  // 0.
  if (j.is_number_unsigned()) return j.get<uint64_t>() <= 31 ? static_cast<int>(j.get<uint64_t>()) : -1;
  const int64_t i = j.get<int64_t>();
  return i >= 0 && i <= 31 ? static_cast<int>(i) : -1;
}

std::optional<Writer<LayerMask>> FieldCodec<LayerMask>::Prepare(const Json& j, PrepareContext& ctx) {
  uint32_t mask = 0;
  if (j.is_number_integer()) {
    // An integer is taken as the bits themselves, so -1 sets all 32 of them, the same as
    // LayerMask::All().
    mask = static_cast<uint32_t>(j.get<int64_t>());
  } else if (j.is_array()) {
    // Each entry sets one bit: [0, 3] gives 1 | 8 = 9. A repeated layer changes nothing and an
    // empty list gives the empty mask.
    for (const auto& e : j) {
      int layer = -1;
      if (e.is_string()) {
        layer = ctx.LayerFromName(e.get<std::string>());
      } else if (e.is_number_integer()) {
        layer = LayerNumber(e);
      }
      // Catches unknown names, numbers out of range and entries of another kind, which leave layer
      // at -1. It also guards the shift below, which is undefined for 32 or more.
      if (layer < 0 || layer > 31) {
        ctx.Error("unknown layer " + e.dump());
        return std::nullopt;
      }
      mask |= 1u << layer;
    }
  } else {
    ctx.Error("expected a layer mask (an integer or a list of layers), found " + JsonKind(j));
    return std::nullopt;
  }
  return Writer<LayerMask>([mask](LayerMask& out, InstanceContext&) { out.value = mask; });
}

Json FieldCodec<LayerMask>::Schema() {
  return {{"oneOf", Json::array({{{"type", "integer"}},
                                 {{"type", "array"}, {"items", {{"type", {"string", "integer"}}}}}})}};
}

std::optional<Writer<Layer>> FieldCodec<Layer>::Prepare(const Json& j, PrepareContext& ctx) {
  int layer = -1;
  if (j.is_string()) layer = ctx.LayerFromName(j.get<std::string>());
  if (j.is_number_integer()) layer = LayerNumber(j);
  if (layer < 0 || layer > 31) {
    ctx.Error("unknown layer " + j.dump());
    return std::nullopt;
  }
  return Writer<Layer>([layer](Layer& out, InstanceContext&) { out.value = layer; });
}

Json FieldCodec<Layer>::Schema() { return {{"type", {"string", "integer"}}}; }

// Each key needs a time and a value; tangents left out are 0. An empty list is accepted and gives
// a curve without keys.
std::optional<Writer<AnimationCurve>> FieldCodec<AnimationCurve>::Prepare(const Json& j, PrepareContext& ctx) {
  if (!j.is_array()) {
    ctx.Error("expected a curve (a list of [time, value, inTangent, outTangent]), found " + JsonKind(j));
    return std::nullopt;
  }
  AnimationCurve curve;
  for (const auto& k : j) {
    float v[4] = {0, 0, 0, 0};
    if (!DecodeNumbers(k, v, 2, 4, ctx)) return std::nullopt;
    // Equal times are allowed, so a curve can jump: times 0, 0.5, 0.5 pass, while 0.4 after 0.5 is
    // refused.
    if (!curve.keys.empty() && v[0] < curve.keys.back().time) {
      ctx.Error("curve keys must be in time order");
      return std::nullopt;
    }
    curve.keys.push_back({v[0], v[1], v[2], v[3]});
  }
  return Writer<AnimationCurve>([curve](AnimationCurve& out, InstanceContext&) { out = curve; });
}

// The time order of the keys is not expressed here; only Prepare checks it.
Json FieldCodec<AnimationCurve>::Schema() {
  return {{"type", "array"},
          {"items", {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 2}, {"maxItems", 4}}}};
}

// --- registry ------------------------------------------------------------

const ComponentType* ComponentType::base() const {
  // A class registered as its own base ends the chain, otherwise the walks below would never stop.
  // A base that is not registered gives null and ends it too.
  if (baseType == type) return nullptr;
  return ComponentRegistry::Get().Find(baseType);
}

bool ComponentType::IsA(std::type_index t) const {
  for (const ComponentType* c = this; c; c = c->base()) {
    if (c->type == t) return true;
  }
  // Every component is a Component, even when that class has no entry of its own for the walk to
  // reach.
  return t == std::type_index(typeid(Component));
}

// Searches the class itself before its bases, so a derived field hides a base field of the same
// name.
const FieldDesc<Component>* ComponentType::FindField(const std::string& field) const {
  for (const ComponentType* c = this; c; c = c->base()) {
    for (auto& f : c->fields) {
      if (f.name == field) return &f;
    }
  }
  return nullptr;
}

std::vector<const FieldDesc<Component>*> ComponentType::AllFields() const {
  std::vector<const ComponentType*> chain;
  // Inserting at the front turns the climb from derived to base into base-first order.
  for (const ComponentType* c = this; c; c = c->base()) chain.insert(chain.begin(), c);
  std::vector<const FieldDesc<Component>*> out;
  for (auto* c : chain) {
    for (auto& f : c->fields) out.push_back(&f);
  }
  return out;
}

// Created on first use, because registrars in different source files run in no fixed order and any
// of them may be the first to need it.
ComponentRegistry& ComponentRegistry::Get() {
  static ComponentRegistry registry;
  return registry;
}

std::string ClassName(const std::type_info& type) {
  int status = 0;
  // The returned buffer is allocated with malloc and belongs to the caller, hence the free below,
  // which accepts null. If demangling fails, the raw type name is used.
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && readable ? readable : type.name();
  std::free(readable);
  return out;
}

void RegistrationFailed(const std::string& message) {
  // Before main: the log may not be set up yet.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// Both clashes are looked for before either map is touched, so a refusal leaves the registry as it
// was, and the refused type is freed on return.
bool ComponentRegistry::Register(std::unique_ptr<ComponentType> type, std::string* error) {
  auto describe = [](const ComponentType& t) {
    return (t.className.empty() ? t.name : t.className) + " (" + (t.source.empty() ? "?" : t.source) + ")";
  };
  std::string why;
  if (auto it = byName_.find(type->name); it != byName_.end()) {
    why = "component name \"" + type->name + "\" registered twice: by " + describe(*it->second) + " and by " +
          describe(*type) + "; rename one of the classes";
  } else if (auto t = byType_.find(type->type); t != byType_.end()) {
    why = "component class " + describe(*type) + " registered twice: as \"" + t->second->name + "\" and as \"" +
          type->name + "\"; keep one LW_REGISTER_COMPONENT for it";
  }
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  // The plain pointer has to be taken before the next line moves the type away. It stays valid
  // because byName_ owns the object and entries are never removed.
  byType_[type->type] = type.get();
  byName_[type->name] = std::move(type);
  return true;
}

const ComponentType* ComponentRegistry::Find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

const ComponentType* ComponentRegistry::Find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

std::vector<const ComponentType*> ComponentRegistry::All() const {
  std::vector<const ComponentType*> out;
  for (auto& [name, t] : byName_) out.push_back(t.get());
  return out;
}

// Builds one definition for each class that can be created, plus "component" and "node", which
// refer to the others by name.
Json ComponentRegistry::Schema() const {
  Json defs = Json::object();
  Json kinds = Json::array();
  for (auto& [name, t] : byName_) {
    // Abstract bases cannot be placed in a template; their fields still appear in derived classes
    // through AllFields.
    if (!t->create) continue;
    Json props = {{"type", {{"const", name}}}, {"enabled", {{"type", "boolean"}}}};
    // Base fields come first, so a derived field of the same name overwrites the base one, in line
    // with FindField.
    for (auto* f : t->AllFields()) props[f->name] = f->schema();
    defs["component." + name] = {{"type", "object"},
                                 {"properties", props},
                                 {"required", {"type"}},
                                 {"additionalProperties", false}};
    kinds.push_back({{"$ref", "#/$defs/component." + name}});
  }
  // The fixed "type" value differs between the alternatives, so at most one of them can match.
  defs["component"] = {{"oneOf", kinds}};
  Json point = {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 2}, {"maxItems", 3}};
  // Position and scale are separate copies of the point, since each gets its own limits next.
  Json position = point, scale = point, rotation = {{"type", "number"}};
  FieldRange::Position().AddTo(position);
  FieldRange::Scale().AddTo(scale);
  FieldRange::Rotation().AddTo(rotation);
  // "children" refers back to this definition, which allows trees of any depth. "$schema" must be
  // listed here as well as at the root, because additionalProperties looks only at the properties
  // named beside it.
  defs["node"] = {
      {"type", "object"},
      {"properties",
       {{"name", {{"type", "string"}}},
        {"template", {{"type", "string"}, {"description", "resource path of a template placed here"}}},
        {"tag", {{"type", "string"}}},
        {"layer", {{"type", {"string", "integer"}}}},
        {"active", {{"type", "boolean"}}},
        {"survivesSceneChange", {{"type", "boolean"}}},
        {"position", position},
        {"rotation", rotation},
        {"scale", scale},
        {"comment", {{"type", "string"}}},
        {"$schema", {{"type", "string"}}},
        {"components", {{"type", "array"}, {"items", {{"$ref", "#/$defs/component"}}}}},
        {"children", {{"type", "array"}, {"items", {{"$ref", "#/$defs/node"}}}}}}},
      {"additionalProperties", false}};
  Json root = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
               {"title", "Lumiwen template"},
               {"$defs", defs},
               {"allOf", Json::array({{{"$ref", "#/$defs/node"}}})},
               {"properties", {{"$schema", {{"type", "string"}}}}}};
  return root;
}

}  // namespace lw
