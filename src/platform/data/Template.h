// Data-driven templates: a JSON file under assets/ describes a tree of scene
// objects with their components and field values (docs/data-format.md). A
// template is checked and prepared once, cached by resource path, and can then
// be instantiated any number of times.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"

namespace lw {

class Template {
 public:
  struct ComponentSpec {
    const ComponentType* type = nullptr;
    bool enabled = true;
    std::vector<Writer<Component>> writers;
  };
  struct Node {
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    bool survives = false;
    Vec3 position{};
    float rotation = 0;
    Vec3 scale{1, 1, 1};
    int parent = -1;  // node index; -1 for the root
    std::vector<ComponentSpec> components;
  };

  std::string resourcePath;  // "Levels/Level_7"
  std::string filePath;      // where it was read from
  std::vector<Node> nodes;   // depth first: a parent comes before its children

  // Reads and prepares a template file. On any error nothing is returned and
  // every error line names the file, the object path and the field.
  static std::shared_ptr<const Template> LoadFile(const std::string& filePath, const std::string& resourcePath,
                                                  std::vector<std::string>& errors);
  static std::shared_ptr<const Template> Parse(const Json& json, const std::string& fileLabel,
                                               std::vector<std::string>& errors);
};

// Layers by name: the engine's fixed ones and those the game names.
int LayerFromName(const std::string& name);
std::string LayerName(int layer);
void DefineLayer(int layer, const std::string& name);

class Assets {
 public:
  // The folder that holds the game's data; resource "Levels/Level_7" is
  // <root>/Levels/Level_7.json. Until set, FindDefaultRoot("") (or "assets").
  static void SetRoot(const std::string& root);
  static const std::string& Root();
  // Where the game's data is when no folder is named: $LUMIWEN_ASSETS, else
  // <prefix>/share/games/lumiwen beside the program's <prefix>/games (the
  // running program's own file, else executablePath), else the source folder
  // for a program of the build tree or an empty executablePath. Returns the
  // first folder that exists, or "" when none does; tried, when given, gets
  // every place looked at, in order.
  static std::string FindDefaultRoot(const std::string& executablePath, std::vector<std::string>* tried = nullptr);
  static std::string FilePathOf(const std::string& resourcePath);
  // A folder searched before the root (tests put fixture levels over the game's data).
  static void SetOverlay(const std::string& dir);

  // Cached; on failure every error is logged and nullptr returned.
  static std::shared_ptr<const Template> Load(const std::string& resourcePath);
  static bool Exists(const std::string& resourcePath);
  static GameObject* Instantiate(const std::shared_ptr<const Template>& tpl, GameObject* parent);
  static GameObject* Instantiate(const std::string& resourcePath, GameObject* parent);
  // Drops cached templates that no live object refers to.
  static size_t UnloadUnused();
  static size_t CachedCount();
  static void ClearCache();
};

}  // namespace lw
