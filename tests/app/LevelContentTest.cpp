// The game's levels as data: every level of the game exists with a solution,
// and each class named after a level is placed in that level and in no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "foundations/SectionSettings.h"
#include "platform/core/ComponentRegistry.h"

namespace fs = std::filesystem;

namespace {

const fs::path kLevels = fs::path(LUMIWEN_SOURCE_ASSETS) / "Levels";

// The component classes a template places, its children's included.
void Collect(const nlohmann::json& node, std::set<std::string>& out) {
  // A broken template comes here as a discarded parse result, which is not an object, so it adds
  // no classes instead of throwing.
  if (!node.is_object()) return;
  if (auto c = node.find("components"); c != node.end() && c->is_array()) {
    for (const auto& comp : *c) {
      // The set keeps a class once however many objects of the level carry it, and an entry whose
      // type is absent or not a string is passed over.
      if (comp.is_object() && comp.contains("type") && comp["type"].is_string()) out.insert(comp["type"].get<std::string>());
    }
  }
  if (auto k = node.find("children"); k != node.end() && k->is_array()) {
    for (const auto& child : *k) Collect(child, out);
  }
}

std::set<std::string> ClassesOfLevel(int n) {
  std::ifstream in(kLevels / ("Level_" + std::to_string(n) + ".json"));
  std::set<std::string> out;
  // A level without a template yields an empty set, and the template test above all others names
  // the missing file.
  if (!in) return out;
  // With exceptions off, bad JSON gives a discarded value, so the level then simply counts as
  // placing nothing.
  Collect(nlohmann::json::parse(in, nullptr, false), out);
  return out;
}

// The level a class is named after ("TrapSwitchLv54" -> 54, "OtherCharacterLv80_2" -> 80), or 0.
int LevelOfClass(const std::string& name) {
  // The match must reach the end of the name, apart from a variant suffix: in
  // "OtherCharacterLv80_2" the group takes 80 and "_2" is dropped.
  static const std::regex pattern("(?:Level|Lv|LV)([0-9]+)(?:_[0-9]+)?$");
  std::smatch m;
  // 0 can mean "no level" because levels count from 1.
  return std::regex_search(name, m, pattern) ? std::stoi(m[1].str()) : 0;
}

}  // namespace

TEST(LevelContent, EveryLevelOfTheGameHasATemplateAndASolution) {
  for (int n = 1; n <= lw::SectionSettings::TotalLevel(); ++n) {
    const std::string base = "Level_" + std::to_string(n);
    EXPECT_TRUE(fs::exists(kLevels / (base + ".json"))) << base << ".json is missing";
    EXPECT_TRUE(fs::exists(kLevels / (base + ".solution.json"))) << base << ".solution.json is missing";
  }
}

TEST(LevelContent, ClassesNamedAfterALevelArePlacedThereAndNowhereElse) {
  EXPECT_EQ(LevelOfClass("TrapSwitchLv54"), 54);
  EXPECT_EQ(LevelOfClass("OtherCharacterLv80_2"), 80);
  EXPECT_EQ(LevelOfClass("SeesawLV49"), 49);
  EXPECT_EQ(LevelOfClass("StoneLevel3"), 3);
  EXPECT_EQ(LevelOfClass("TrapLaze"), 0);

  // All templates are read before the registry is walked, since each named class is checked
  // against every level and not just its own.
  std::map<int, std::set<std::string>> placed;
  for (int n = 1; n <= lw::SectionSettings::TotalLevel(); ++n) placed[n] = ClassesOfLevel(n);
  int named = 0;
  for (const lw::ComponentType* type : lw::ComponentRegistry::Get().All()) {
    const int level = LevelOfClass(type->name);
    if (level == 0) continue;
    ++named;
    // A class numbered past the last level fails here too, because operator[] then makes an empty
    // set.
    EXPECT_TRUE(placed[level].count(type->name)) << type->name << " is not placed in Level_" << level;
    for (const auto& [n, classes] : placed) {
      if (n != level) {
        EXPECT_FALSE(classes.count(type->name)) << type->name << " is placed in Level_" << n;
      }
    }
  }
  // Without a single named class the loop above would pass with nothing checked.
  EXPECT_GT(named, 0) << "no class is named after a level: the pattern no longer matches the names";
}
