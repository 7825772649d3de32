// Two classes under one component name are refused, never silently replaced.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/ComponentRegistry.h"

using namespace lw;

namespace {

// Two empty classes that differ only in type, which is all the registry needs to tell them apart.
class First : public Component {};
class Second : public Component {};

// Builds a registration by hand. The file is free text, so two source files can be claimed from
// within this one.
std::unique_ptr<ComponentType> TypeOf(const std::string& name, const std::type_info& type, const std::string& file) {
  auto t = std::make_unique<ComponentType>();
  t->name = name;
  t->className = ClassName(type);
  t->type = type;
  t->baseType = typeid(Component);
  t->source = file;
  return t;
}

TEST(ComponentRegistryTest, SecondClassUnderANameIsRefusedAndTheFirstStays) {
  ComponentRegistry registry;
  std::string error;
  ASSERT_TRUE(registry.Register(TypeOf("Crate", typeid(First), "src/mechanisms/Crate.cpp"), &error));
  // The refusal must name both files and both classes, so that whoever reads it can find each side
  // of the clash.
  EXPECT_FALSE(registry.Register(TypeOf("Crate", typeid(Second), "src/gadgets/Crate.cpp"), &error));
  EXPECT_NE(error.find("src/mechanisms/Crate.cpp"), std::string::npos) << error;
  EXPECT_NE(error.find("src/gadgets/Crate.cpp"), std::string::npos) << error;
  EXPECT_NE(error.find("First"), std::string::npos) << error;
  EXPECT_NE(error.find("Second"), std::string::npos) << error;
  // The first registration is intact, by name and by class.
  const ComponentType* byName = registry.Find("Crate");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->type, std::type_index(typeid(First)));
  // Lookup by name and by class must lead to the same entry; a refused class must not be left
  // behind in either.
  EXPECT_EQ(registry.Find(typeid(First)), byName);
  EXPECT_EQ(registry.Find(typeid(Second)), nullptr);
  // One class under two names is refused too.
  EXPECT_FALSE(registry.Register(TypeOf("Box", typeid(First), "src/mechanisms/Box.cpp"), &error));
  EXPECT_NE(error.find("Crate"), std::string::npos) << error;
  EXPECT_EQ(registry.Find("Box"), nullptr);
  // Three attempts were made and one was accepted.
  EXPECT_EQ(registry.All().size(), 1u);
}

// Uses a registry of its own, so the clash doesn't touch the program's real components. The second
// registrar is expected to end the process, so call this only inside a death test.
void RegisterBothUnderOneName() {
  ComponentRegistry registry;
  ComponentRegistrar<First, Component> first("Crate", registry, "src/mechanisms/Crate.cpp");
  ComponentRegistrar<Second, Component> second("Crate", registry, "src/gadgets/Crate.cpp");
}

// At static registration a duplicate stops the program with both names.
TEST(ComponentRegistryDeathTest, DuplicateAtRegistrationStopsWithBothNames) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a fork, which is more reliable when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's error output. The wildcard before each class name
  // allows for a namespace prefix, and the brackets are escaped to match literally.
  EXPECT_DEATH(RegisterBothUnderOneName(),
               "component name \"Crate\" registered twice: by .*First \\(src/mechanisms/Crate.cpp\\) and by "
               ".*Second \\(src/gadgets/Crate.cpp\\)");
}

}  // namespace
