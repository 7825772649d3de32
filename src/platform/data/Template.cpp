/*
 * Turns JSON object trees into ready-to-run templates and stamps game objects out of them. Builder
 * first flattens the JSON, with every template it places, into an index-based list of raw nodes;
 * once that tree is complete and free of errors, it decodes the component fields into writers.
 * TemplateInstantiator then creates objects, adds components, runs the writers and wakes the root,
 * in that order. Assets finds the files under a root folder and an optional overlay, and caches
 * parsed templates by resource path. The layer table, the two folder settings and the cache are
 * process-wide statics, created on first use.
 */
#include "platform/data/Template.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace lw {
namespace fs = std::filesystem;

// --- layers ----------------------------------------------------------------

namespace {
// Index is the layer number, and an empty string marks a number without a name. Being a local
// static, the table is ready even for code that runs during static initialization.
std::array<std::string, 32>& LayerNames() {
  static std::array<std::string, 32> names = [] {
    std::array<std::string, 32> n;
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    // The game's own layers.
    n[8] = "Player";
    n[9] = "DontDraw";
    n[10] = "Drawable";
    n[11] = "Character";
    return n;
  }();
  return names;
}
}  // namespace

// The lowest matching number wins if two layers share a name. Empty entries are skipped, so an
// empty name gives -1 rather than the first unnamed layer.
int LayerFromName(const std::string& name) {
  auto& names = LayerNames();
  for (int i = 0; i < 32; ++i) {
    if (!names[i].empty() && names[i] == name) return i;
  }
  return -1;
}

std::string LayerName(int layer) { return layer >= 0 && layer < 32 ? LayerNames()[layer] : std::string(); }

// Numbers outside 0 to 31 are ignored. Templates store the layer number at parse time, so a name
// must be defined before a file using it is parsed, and renaming later does not alter templates
// already built.
void DefineLayer(int layer, const std::string& name) {
  if (layer >= 0 && layer < 32) LayerNames()[layer] = name;
}

// --- the builder -----------------------------------------------------------

namespace {

// Counts entries of includeStack, which holds the loaded resource itself when its path is known:
// such a file can have 15 further templates nested below it.
constexpr int kMaxIncludeDepth = 16;

// A component field as written, not yet decoded. It keeps the node its references start from and
// the file it came from, because one component can gather fields from several files.
struct RawField {
  std::string name;
  Json value;
  int scope = 0;
  std::string file;
};
struct RawComponent {
  std::string typeName;
  const ComponentType* type = nullptr;
  bool enabled = true;
  std::vector<RawField> fields;
};
// A node under construction. Its position in Builder::raw is also its index in Template::nodes,
// and parent and children are such indices, which stay good when the vector reallocates.
struct RawNode {
  Template::Node node;
  std::vector<RawComponent> comps;
  std::vector<int> children;
  std::string file;
};

// On failure out is left unchanged and error holds only the reason; callers add the file or
// resource name.
bool ReadJsonFile(const std::string& path, Json& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    out = Json::parse(ss.str());
  } catch (const Json::exception& e) {  // a syntax error, or a number no double holds (1e400)
    error = std::string("invalid JSON: ") + e.what();
    return false;
  }
  return true;
}

// Works in two passes: Build collects nodes and raw fields, Prepare decodes the fields. The split
// is needed because a reference may name an object that comes later in the file. Errors are
// collected instead of stopping at the first, so one run reports as many as possible. current_ has
// to be set before anything that may call Error or ResolveObject.
class Builder final : public PrepareContext {
 public:
  std::vector<RawNode> raw;
  std::vector<std::string> errors;
  std::vector<std::string> includeStack;

  // Appends a node, and its subtree after it, and returns its index. The slot is taken before the
  // children are built, so a parent's index is lower than its children's; instantiation relies on
  // that order. A scope below 0 makes the node its own scope, as for the root.
  int Build(const Json& j, const std::string& file, int scope, int parent) {
    const int i = static_cast<int>(raw.size());
    raw.emplace_back();
    raw[i].file = file;
    raw[i].node.parent = parent;
    if (parent >= 0) raw[parent].children.push_back(i);
    if (!j.is_object()) {
      NodeError(i, file, "an object must be a JSON object, found " + JsonKind(j));
      return i;
    }
    Place(i, j, file, scope < 0 ? i : scope);
    return i;
  }

  // Fills node i from j; a "template" key first builds that template at i,
  // and the rest of j then changes it.
  void Place(int i, const Json& j, const std::string& file, int scope) {
    // A value that is not an object has no "template" key to find, so it goes on to Fill, which
    // reports it.
    if (auto t = j.find("template"); t != j.end()) {
      // Named first, so that errors of the placed file name this object.
      if (auto nm = j.find("name"); nm != j.end() && nm->is_string()) raw[i].node.name = nm->get<std::string>();
      if (!t->is_string()) {
        NodeError(i, file, "\"template\" must be a resource path");
      } else {
        Include(i, t->get<std::string>(), file);
      }
      // The outer scope is passed here, not i: references written where the template is placed
      // start from the placing file's root, while those inside the template start from i.
      Fill(i, j, file, scope, /*overlay=*/true);
    } else {
      Fill(i, j, file, scope, /*overlay=*/false);
    }
  }

  // Builds the placed file's root into node i itself, so placing a template adds no extra level to
  // the tree. A failure is recorded and leaves node i in place, and the caller still applies its
  // own keys.
  void Include(int i, const std::string& resource, const std::string& fromFile) {
    if (includeStack.size() >= kMaxIncludeDepth) {
      NodeError(i, fromFile, "templates placed inside each other too deeply");
      return;
    }
    // Only templates still open are on the stack, so two siblings may place the same one; A
    // placing B placing A is stopped here.
    for (auto& s : includeStack) {
      if (s == resource) {
        NodeError(i, fromFile, "template \"" + resource + "\" places itself");
        return;
      }
    }
    const std::string path = Assets::FilePathOf(resource);
    if (path.empty()) {
      NodeError(i, fromFile, "bad resource path \"" + resource + "\"");
      return;
    }
    Json inner;
    std::string err;
    if (!ReadJsonFile(path, inner, err)) {
      NodeError(i, fromFile, "template \"" + resource + "\" " + err);
      return;
    }
    // Must be paired with the pop below, or a later sibling using this template would be taken for
    // a cycle.
    includeStack.push_back(resource);
    // The placed template's own references are relative to its root: this
    // node. Its root may itself place a template (a prefab made from another).
    Place(i, inner, path, i);
    includeStack.pop_back();
  }

  // Writes only the keys present in j. That is what makes an overlay work: values from the placed
  // template stay unless j names them.
  void Fill(int i, const Json& j, const std::string& file, int scope, bool overlay) {
    if (!j.is_object()) {
      NodeError(i, file, "an object must be a JSON object");
      return;
    }
    // raw grows while children are built: never hold a reference into it.
    auto n = [this, i]() -> Template::Node& { return raw[i].node; };
    // The name first, so that every message about this object can name it.
    if (auto nm = j.find("name"); nm != j.end() && nm->is_string()) n().name = nm->get<std::string>();
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      const Json& v = it.value();
      auto bad = [&](const std::string& what) { NodeError(i, file, "\"" + key + "\": expected " + what + ", found " + JsonKind(v)); };
      if (key == "name") {
        if (v.is_string()) n().name = v.get<std::string>(); else bad("a text");
      } else if (key == "tag") {
        if (v.is_string()) n().tag = v.get<std::string>(); else bad("a text");
      } else if (key == "layer") {
        int layer = v.is_string() ? LayerFromName(v.get<std::string>()) : LayerNumber(v);
        if (layer < 0 || layer > 31) NodeError(i, file, "\"layer\": unknown layer " + v.dump()); else n().layer = layer;
      } else if (key == "active") {
        if (v.is_boolean()) n().active = v.get<bool>(); else bad("true or false");
      } else if (key == "survivesSceneChange") {
        if (v.is_boolean()) n().survives = v.get<bool>(); else bad("true or false");
      } else if (key == "position" || key == "scale") {
        // Starts from the defaults, so a component the decoder leaves unset is 0 for a position
        // and 1 for a scale. The node is changed only when both decoding and the range check
        // succeed.
        float f[3] = {0, 0, key == "scale" ? 1.0f : 0.0f};
        // The decoder and range check receive this builder as their context, and Error takes the
        // file, node and key from here.
        current_ = {i, scope, file, key};
        const FieldRange range = key == "position" ? FieldRange::Position() : FieldRange::Scale();
        if (DecodeNumbers(v, f, 2, 3, *this) && range.Check(v, *this)) {
          (key == "position" ? n().position : n().scale) = {f[0], f[1], f[2]};
        }
      } else if (key == "rotation") {
        current_ = {i, scope, file, key};
        if (!v.is_number()) bad("a number");
        else if (FieldRange::Rotation().Check(v, *this)) n().rotation = v.get<float>();
      } else if (key == "components") {
        if (!v.is_array()) { bad("a list"); continue; }
        for (const auto& c : v) AddComponent(i, c, file, scope, overlay);
      } else if (key == "children") {
        if (!v.is_array()) { bad("a list"); continue; }
        // Children are always appended, also in an overlay. A child with the same name as one in
        // the placed template becomes a second object and does not change the first.
        for (const auto& c : v) Build(c, file, scope, i);
      } else if (key == "template" || key == "comment" || key == "$schema") {
        // handled by Build, or notes for people
      } else {
        NodeError(i, file, "unknown key \"" + key + "\"");
      }
    }
  }

  // Adds a component or, in an overlay, changes one the node already has. Outside an overlay, two
  // entries of one type give two components; in an overlay both would change the first of that
  // type.
  void AddComponent(int i, const Json& c, const std::string& file, int scope, bool overlay) {
    if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
      NodeError(i, file, "a component must be an object with a \"type\"");
      return;
    }
    const std::string typeName = c["type"].get<std::string>();
    const ComponentType* type = ComponentRegistry::Get().Find(typeName);
    if (!type) {
      NodeError(i, file, "unknown component \"" + typeName + "\"");
      return;
    }
    if (!type->create) {
      NodeError(i, file, "\"" + typeName + "\" cannot be placed on its own (it is a base class)");
      return;
    }
    // Points into raw[i].comps. It stays valid because nothing is added to that list after target
    // is set.
    RawComponent* target = nullptr;
    bool swapped = false;  // a base class's component was replaced
    if (overlay) {
      // Fields given where a template is placed change that template's component of the same type.
      for (auto& existing : raw[i].comps) {
        if (existing.type == type) {
          target = &existing;
          break;
        }
      }
      // With "replace": true, a class derived from one the placed root
      // carries takes that component's place, keeping the fields given
      // there: a level's own variant of a prefab's character.
      const bool replace = c.contains("replace") && c["replace"].is_boolean() && c["replace"].get<bool>();
      // Runs only if no component of exactly this type was found. The first one whose type is a
      // base of the new type is converted in place, so it keeps its position, enabled state and
      // fields.
      for (auto& existing : raw[i].comps) {
        if (target || !replace) break;
        if (existing.type && existing.type != type && type->IsA(existing.type->type)) {
          existing.type = type;
          existing.typeName = typeName;
          target = &existing;
          swapped = true;
        }
      }
    }
    if (!target) {
      // Starts enabled; "enabled" below overrides that, and an overlay that leaves it out keeps
      // the template's setting.
      raw[i].comps.push_back({typeName, type, true, {}});
      target = &raw[i].comps.back();
    }
    // Asking for a replacement that did not happen is an error. That covers use outside an overlay
    // and a component of exactly this type already being there.
    if (c.contains("replace")) {
      if (!c["replace"].is_boolean()) {
        NodeError(i, file, typeName + ".replace: expected true or false");
      } else if (c["replace"].get<bool>() && !swapped) {
        NodeError(i, file, typeName + ".replace: the placed template carries no component that \"" + typeName +
                               "\" derives from");
      }
    }
    for (auto it = c.begin(); it != c.end(); ++it) {
      // These two keys steer the merge and are not fields of the component.
      if (it.key() == "type" || it.key() == "replace") continue;
      if (it.key() == "enabled") {
        if (it.value().is_boolean()) target->enabled = it.value().get<bool>();
        else NodeError(i, file, typeName + ".enabled: expected true or false");
        continue;
      }
      RawField f{it.key(), it.value(), scope, file};
      bool replaced = false;
      // A field given again replaces the whole earlier value, with no merging inside lists or
      // objects. Its scope and file are replaced too, so a reference overridden by a level starts
      // from the level's scope and its errors name the level's file.
      for (auto& existing : target->fields) {
        if (existing.name == f.name) {
          existing = f;
          replaced = true;
        }
      }
      if (!replaced) target->fields.push_back(std::move(f));
    }
  }

  // Second pass, run only after Build finished without errors. Nodes and components keep their
  // order, since instantiation matches them by index.
  void Prepare(Template& out) {
    out.nodes.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      out.nodes[i] = raw[i].node;
      out.nodes[i].components.clear();
      for (auto& rc : raw[i].comps) {
        Template::ComponentSpec entry;
        entry.type = rc.type;
        entry.enabled = rc.enabled;
        for (auto& rf : rc.fields) {
          current_ = {static_cast<int>(i), rf.scope, rf.file, rc.typeName + "." + rf.name};
          const FieldDesc<Component>* d = rc.type->FindField(rf.name);
          if (!d) {
            Error("unknown field");
            continue;
          }
          // The field's description may call back into ResolveObject and NodeHasComponent, which
          // need the full tree. An empty result adds no writer.
          auto w = d->prepare(rf.value, *this);
          if (w) entry.writers.push_back(std::move(*w));
        }
        out.nodes[i].components.push_back(std::move(entry));
      }
    }
  }

  // Joins the names from the root down with '/', such as "Level/Girl/Hand". Names not read yet are
  // empty, which is why name is handled ahead of the other keys.
  std::string NodePath(int i) const {
    std::string p = raw[i].node.name;
    for (int k = raw[i].node.parent; k >= 0; k = raw[k].node.parent) p = raw[k].node.name + "/" + p;
    return p;
  }

  void NodeError(int i, const std::string& file, const std::string& message) {
    errors.push_back(file + ": " + NodePath(i) + ": " + message);
  }

  // PrepareContext
  int ResolveObject(const std::string& path) override {
    int n = current_.scope;
    std::string_view rest = path;
    if (!rest.empty() && rest.front() == '/') {
      n = 0;
      rest.remove_prefix(1);
    }
    while (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        n = raw[n].node.parent;
        if (n < 0) break;
        continue;
      }
      int found = -1;
      // The first child with the name wins, so later siblings of the same name cannot be reached
      // by path.
      for (int c : raw[n].children) {
        if (raw[c].node.name == part) {
          found = c;
          break;
        }
      }
      n = found;
      if (n < 0) break;
    }
    if (n < 0) {
      Error("reference \"" + path + "\" names no object of the template");
      return -1;
    }
    return n;
  }

  // A derived component counts as its base type. node must be a valid index, so the -1 of a failed
  // ResolveObject may not be passed on.
  bool NodeHasComponent(int node, std::type_index type) override {
    for (auto& c : raw[node].comps) {
      if (c.type && c.type->IsA(type)) return true;
    }
    return false;
  }

  void Error(const std::string& message) override {
    errors.push_back(current_.file + ": " + NodePath(current_.node) + ": " + current_.field + ": " + message);
  }

  int LayerFromName(const std::string& name) override { return lw::LayerFromName(name); }

 private:
  struct Current {
    int node = 0;
    int scope = 0;
    std::string file;
    std::string field;
  } current_;
};

}  // namespace

// The include stack starts empty, as JSON given directly has no resource path to compare with.
// Errors are appended to what the caller already has, and null is returned if there were any.
std::shared_ptr<const Template> Template::Parse(const Json& json, const std::string& fileLabel,
                                                std::vector<std::string>& errors) {
  Builder b;
  b.Build(json, fileLabel, -1, -1);
  auto tpl = std::make_shared<Template>();
  tpl->filePath = fileLabel;
  if (b.errors.empty()) b.Prepare(*tpl);
  // Tested again because Prepare can add errors of its own.
  if (!b.errors.empty()) {
    errors.insert(errors.end(), b.errors.begin(), b.errors.end());
    return nullptr;
  }
  return tpl;
}

std::shared_ptr<const Template> Template::LoadFile(const std::string& filePath, const std::string& resourcePath,
                                                   std::vector<std::string>& errors) {
  Json j;
  std::string err;
  if (!ReadJsonFile(filePath, j, err)) {
    errors.push_back(filePath + ": " + err);
    return nullptr;
  }
  Builder b;
  // Puts the file itself on the stack, so a template that places itself, directly or through
  // others, is caught the first time it comes round.
  if (!resourcePath.empty()) b.includeStack.push_back(resourcePath);
  b.Build(j, filePath, -1, -1);
  auto tpl = std::make_shared<Template>();
  tpl->filePath = filePath;
  tpl->resourcePath = resourcePath;
  if (b.errors.empty()) b.Prepare(*tpl);
  if (!b.errors.empty()) {
    errors.insert(errors.end(), b.errors.begin(), b.errors.end());
    return nullptr;
  }
  return tpl;
}

// --- instantiation -----------------------------------------------------------

struct TemplateInstantiator {
  // Builds one instance in separate passes over all nodes. A writer can refer to any object or
  // component of the template, so all of them must exist before the first writer runs.
  static GameObject* Run(const std::shared_ptr<const Template>& tpl, GameObject* parent) {
    Engine& engine = Engine::Get();
    InstanceContext ic;
    ic.objects.resize(tpl->nodes.size());
    for (size_t i = 0; i < tpl->nodes.size(); ++i) {
      const Template::Node& n = tpl->nodes[i];
      // Parents precede their children in nodes, so ic.objects[n.parent] is already filled. Only
      // the root goes under the caller's parent.
      GameObject* p = n.parent < 0 ? parent : ic.objects[n.parent];
      GameObject* g = engine.CreateObject(n.name, p);
      // Stays set until every field is written, so the object counts as loading while it is
      // incomplete.
      g->loading_ = true;
      g->tag = n.tag;
      g->layer_ = n.layer;
      g->activeSelf_ = n.active;
      GameObject::ActivationChanged();
      g->survives_ = n.survives;
      g->localPosition_ = n.position;
      g->localRotation_ = n.rotation;
      g->localScale_ = n.scale;
      g->Moved();
      ic.objects[i] = g;
    }
    for (size_t i = 0; i < tpl->nodes.size(); ++i) {
      for (auto& entry : tpl->nodes[i].components) {
        Component* c = ic.objects[i]->AddComponentInstance(entry.type->create(), entry.type, entry.type->wantsUpdate);
        c->enabled_ = entry.enabled;
      }
    }
    // Field values, references included, are all set before any creation step.
    for (size_t i = 0; i < tpl->nodes.size(); ++i) {
      // Component k here must be the one made from spec k. This holds as long as a new object
      // starts without components and AddComponentInstance appends.
      auto& comps = ic.objects[i]->components_;
      for (size_t k = 0; k < tpl->nodes[i].components.size(); ++k) {
        for (auto& w : tpl->nodes[i].components[k].writers) w(*comps[k], ic);
      }
    }
    for (GameObject* g : ic.objects) g->loading_ = false;
    ++GameObject::transformEpoch_;
    GameObject* root = ic.objects.front();
    root->sourceTemplate = tpl;
    // Comes last: by now the whole tree is linked, its fields are set and no object is marked as
    // loading.
    engine.Awaken(root);
    return root;
  }
};

// --- assets ------------------------------------------------------------------

namespace {
std::string& RootDir() {
  static std::string root;
  return root;
}
std::string& OverlayDir() {
  static std::string overlay;
  return overlay;
}
// Keyed by resource path, not file path. The cache's own shared_ptr is one of the owners that
// UnloadUnused counts.
std::map<std::string, std::shared_ptr<const Template>>& Cache() {
  static std::map<std::string, std::shared_ptr<const Template>> cache;
  return cache;
}
}  // namespace

// The same resource path may name another file under the new root, so cached templates are
// dropped. An empty root makes Root() search again on its next call.
void Assets::SetRoot(const std::string& root) {
  RootDir() = root;
  ClearCache();
}

// Files here take precedence over those of the root, one by one; an empty dir turns the overlay
// off. The cache is cleared because paths may now lead to other files.
void Assets::SetOverlay(const std::string& dir) {
  OverlayDir() = dir;
  ClearCache();
}

// Searched on first use and then kept. No program is named, so the installed location is not tried
// here; a start-up that wants it has to call FindDefaultRoot with its path and pass the result to
// SetRoot. The last resort, "assets", is relative to the working directory.
const std::string& Assets::Root() {
  if (RootDir().empty()) RootDir() = FindDefaultRoot("");
  if (RootDir().empty()) RootDir() = "assets";
  return RootDir();
}

namespace {

// The running program's own file: the kernel's link first (argv[0] may be a
// bare name found through PATH), else executablePath made absolute.
fs::path ExecutableFile(const std::string& executablePath) {
  // The error code overloads return instead of throwing, so a system without this link simply
  // falls through to executablePath. An empty result means the location is unknown.
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && self.is_absolute()) return self;
  if (executablePath.empty()) return {};
  fs::path exe = fs::weakly_canonical(executablePath, ec);
  return ec ? fs::path() : exe;
}

#if defined(LUMIWEN_SOURCE_ASSETS) && defined(LUMIWEN_BUILD_DIR)
// Compares whole path parts: for the folder /b/out, /b/out/game gives "game" and is inside, while
// /b/out2/game gives "../out2/game" and is not, though the text begins alike. Only dir is made
// canonical, so file should already be.
bool IsInside(const fs::path& file, const fs::path& dir) {
  std::error_code ec;
  const fs::path d = fs::weakly_canonical(dir, ec);
  if (ec) return false;
  const fs::path rel = file.lexically_relative(d);
  return !rel.empty() && *rel.begin() != "..";
}
#endif

}  // namespace

// Returns the first candidate that is an existing directory, or an empty string. The environment
// variable comes first, but if it names no directory the search goes on. tried receives the
// candidates tested, up to and including the one chosen, for use in messages.
std::string Assets::FindDefaultRoot(const std::string& executablePath, std::vector<std::string>* tried) {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("LUMIWEN_ASSETS"); env && *env) candidates.emplace_back(env);
  // An empty executablePath means that the caller names no program, so the running program is not
  // looked up either.
  const fs::path exe = executablePath.empty() ? fs::path() : ExecutableFile(executablePath);
  // An installed program: <prefix>/games/lumiwen with <prefix>/share/games/lumiwen.
  if (!exe.empty()) candidates.push_back(exe.parent_path().parent_path() / "share" / "games" / "lumiwen");
#if defined(LUMIWEN_SOURCE_ASSETS) && defined(LUMIWEN_BUILD_DIR)
  // The source folder only for programs of the build tree (and callers that
  // name no program, such as the tests), so an installed copy never reads the
  // folder it was built from.
  if (exe.empty() || IsInside(exe, LUMIWEN_BUILD_DIR)) candidates.emplace_back(LUMIWEN_SOURCE_ASSETS);
#endif
  for (auto& c : candidates) {
    std::error_code ec;
    if (tried) tried->push_back(c.string());
    if (fs::is_directory(c, ec)) return c.string();
  }
  return "";
}

// Returns an empty string for a path that breaks the rules. Otherwise the result is a file name
// that need not exist, so a missing file shows up only on reading.
std::string Assets::FilePathOf(const std::string& resourcePath) {
  // Resource paths name files under the data folder and nothing else.
  if (resourcePath.empty() || resourcePath.front() == '/') return {};
  for (char ch : resourcePath) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    ch == '_' || ch == '-' || ch == '/' || ch == '.';
    if (!ok) return {};
  }
  // Rejects two dots in a row anywhere, so "a..b" is refused as well as "../a".
  if (resourcePath.find("..") != std::string::npos) return {};
  // The overlay is used only if it really has the file; everything else comes from the root.
  // ".json" is appended to the text, so "door.v2" becomes "door.v2.json" and keeps its dot.
  if (!OverlayDir().empty()) {
    fs::path over = fs::path(OverlayDir()) / (resourcePath + ".json");
    std::error_code ec;
    if (fs::is_regular_file(over, ec)) return over.string();
  }
  return (fs::path(Root()) / (resourcePath + ".json")).string();
}

// Returns the shared cached template, or null after logging each error. Failures are not cached,
// so a corrected file can be loaded by the next call. Templates placed inside this one are read by
// Builder directly and get no cache entries.
std::shared_ptr<const Template> Assets::Load(const std::string& resourcePath) {
  auto& cache = Cache();
  if (auto it = cache.find(resourcePath); it != cache.end()) return it->second;
  const std::string file = FilePathOf(resourcePath);
  if (file.empty()) {
    Log::Error("bad resource path \"" + resourcePath + "\"");
    return nullptr;
  }
  std::vector<std::string> errors;
  auto tpl = Template::LoadFile(file, resourcePath, errors);
  if (!tpl) {
    for (auto& e : errors) Log::Error(e);
    return nullptr;
  }
  cache[resourcePath] = tpl;
  return tpl;
}

// Looks only for the file; its JSON may still fail to load.
bool Assets::Exists(const std::string& resourcePath) {
  const std::string file = FilePathOf(resourcePath);
  std::error_code ec;
  return !file.empty() && fs::is_regular_file(file, ec);
}

// Accepts null, so the result of Load can be passed on unchecked. Without a current engine nothing
// is created.
GameObject* Assets::Instantiate(const std::shared_ptr<const Template>& tpl, GameObject* parent) {
  if (!tpl || tpl->nodes.empty() || !Engine::Current()) return nullptr;
  return TemplateInstantiator::Run(tpl, parent);
}

GameObject* Assets::Instantiate(const std::string& resourcePath, GameObject* parent) {
  return Instantiate(Load(resourcePath), parent);
}

// A count of 1 means that only the cache holds the template. Returns how many were removed.
size_t Assets::UnloadUnused() {
  return std::erase_if(Cache(), [](auto& kv) { return kv.second.use_count() == 1; });
}

size_t Assets::CachedCount() { return Cache().size(); }
// Templates still held elsewhere live on; only later loads read the files again.
void Assets::ClearCache() { Cache().clear(); }

namespace {
// Scenes are templates: the engine loads them through this loader.
const bool kSceneLoaderRegistered = [] {
  // The order matters. Loading comes before clearScene, so a scene that fails to load leaves the
  // current one standing. Unused templates are dropped after the old scene is cleared, and the
  // local tpl keeps the new one from being dropped with them.
  Engine::SetSceneLoader([](const std::string& resourcePath, const std::function<void()>& clearScene) {
    auto tpl = Assets::Load(resourcePath);
    if (!tpl) return false;
    clearScene();
    Assets::UnloadUnused();
    return Assets::Instantiate(tpl, nullptr) != nullptr;
  });
  return true;
}();
}  // namespace

}  // namespace lw
