// Templates: loading, references, placement of one template in another, and
// the errors a malformed file gives (file, object path and field named).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/data/Template.h"
#include "support/OutOfRangeFixtures.h"

using namespace lw;

namespace {

// Values of Walker's mood field. A template writes them as text, so the enumerators and the names
// given to EnumNames below must stay in the same order.
enum class Mood { Calm, Angry };

}  // namespace

// Specializes a template of namespace lw, which C++ does not allow from inside the unnamed
// namespace. That is why that namespace closes above and opens again below.
template <>
struct lw::EnumNames<Mood> {
  // Looked up by position: "Angry" is entry 1 and must yield Mood::Angry. The error for an unknown
  // mood lists these texts in this order.
  static constexpr const char* names[] = {"Calm", "Angry"};
};

namespace {

// A plain struct, not a component. Its own Fields list is what lets a JSON array of objects fill a
// vector of it. A key left out keeps the initializer, so the empty object {} in the first test
// gives loop == false.
struct Pose {
  std::string anim;
  bool loop = false;
  Vec2 position;
  static void Fields(FieldList<Pose>& f) { f.Add("anim", &Pose::anim).Add("loop", &Pose::loop).Add("position", &Pose::position); }
};

// Log of creation and first-frame steps. It is null except while the first test points it at a
// local vector, so Walkers in other tests record nothing.
std::vector<std::string>* gOrder = nullptr;

// Carries one field of each kind the tests load: numbers, flag, text, enum, color, vector, mask,
// single references, a list of references and a list of structs.
class Walker : public Component {
 public:
  float speed = 1;
  int steps = 0;
  bool brave = false;
  std::string label;
  Mood mood = Mood::Calm;
  Color color;
  Vec3 spot;
  LayerMask mask;
  Ref<GameObject> target;
  Ref<Walker> buddy;
  std::vector<Ref<Walker>> crew;
  std::vector<Pose> poses;
  void OnCreate() override {
    // The buddy part is added only when the reference is already set, so the logged text itself
    // shows whether references were resolved before this call. The check also keeps Walkers
    // without a buddy from following an empty reference.
    if (gOrder) gOrder->push_back("create " + gameObject()->name + (buddy ? " buddy=" + buddy->gameObject()->name : ""));
  }
  void OnFirstFrame() override {
    if (gOrder) gOrder->push_back("first " + gameObject()->name);
  }
  // The strings are the JSON keys, and they come back in error texts such as "Walker.speed" and in
  // the schema. Renaming one breaks the templates and the expected messages below.
  static void Fields(FieldList<Walker>& f) {
    f.Add("speed", &Walker::speed)
        .Add("steps", &Walker::steps)
        .Add("brave", &Walker::brave)
        .Add("label", &Walker::label)
        .Add("mood", &Walker::mood)
        .Add("color", &Walker::color)
        .Add("spot", &Walker::spot)
        .Add("mask", &Walker::mask)
        .Add("target", &Walker::target)
        .Add("buddy", &Walker::buddy)
        .Add("crew", &Walker::crew)
        .Add("poses", &Walker::poses);
  }
};
LW_REGISTER_COMPONENT(Walker, Component)

class Runner : public Walker {
 public:
  float sprint = 2;
  // Lists only the field Runner adds. Walker's fields reach it through the base named in the
  // registration, which is how "speed" can be set on a Runner.
  static void Fields(FieldList<Runner>& f) { f.Add("sprint", &Runner::sprint); }
};
LW_REGISTER_COMPONENT(Runner, Walker)

class Mover : public Component {
 public:
  // Pure virtual, so no Mover object can be made. The malformed-file cases use it for a type that
  // is registered but cannot be placed.
  virtual void Go() = 0;
};
LW_REGISTER_COMPONENT(Mover, Component)

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name gives each test its own directory, so test processes running side
    // by side do not overwrite each other's files.
    dir = std::filesystem::temp_directory_path() / ("lumiwen-tpl-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Parts has to exist before Write("Parts/Guard", ...), because an ofstream does not create
    // missing directories.
    std::filesystem::create_directories(dir / "Parts");
    Assets::SetRoot(dir.string());
  }
  void TearDown() override {
    // The cache is reached through static calls and is not part of the fixture, while tests reuse
    // resource names with different content: "Level" and "Parts/Guard" each have two versions.
    // Clearing it keeps one test's template out of the next.
    Assets::ClearCache();
    std::filesystem::remove_all(dir);
  }
  void Write(const std::string& resource, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a load reads it.
    std::ofstream(dir / (resource + ".json")) << text;
  }
  // Goes to Template::LoadFile directly to get at the error list. The check is EXPECT because
  // gtest's ASSERT macros need a function that returns void.
  std::vector<std::string> Errors(const std::string& resource) {
    std::vector<std::string> errors;
    auto tpl = Template::LoadFile(Assets::FilePathOf(resource), resource, errors);
    EXPECT_EQ(tpl, nullptr);
    return errors;
  }
  std::filesystem::path dir;
  Engine engine;
};

TEST_F(TemplateTest, FieldsAndReferencesAreSetBeforeAnyCreationStep) {
  Write("Scene", R"({
    "name": "Root", "position": [1, 2], "rotation": 90, "scale": [2, 2],
    "components": [{"type": "Walker", "speed": 2.5, "steps": 3, "brave": true, "label": "boss", "mood": "Angry",
                    "color": "#ff000080", "spot": [1, 2, 3], "mask": ["Player", 0], "target": "Arm/Hand",
                    "buddy": "Arm", "crew": ["Arm", "."], "poses": [{"anim": "win", "loop": true}, {}]}],
    "children": [
      {"name": "Arm", "tag": "Girl", "layer": "Character", "active": true,
       "components": [{"type": "Runner", "buddy": ".", "sprint": 4, "speed": 7}],
       "children": [{"name": "Hand"}]}
    ]})");
  std::vector<std::string> order;
  gOrder = &order;
  GameObject* root = Assets::Instantiate("Scene", nullptr);
  ASSERT_NE(root, nullptr);
  auto* w = root->GetComponent<Walker>();
  auto* arm = root->FindChild("Arm");
  auto* r = arm->GetComponent<Runner>();
  EXPECT_EQ(w->speed, 2.5f);
  EXPECT_EQ(w->steps, 3);
  EXPECT_TRUE(w->brave);
  EXPECT_EQ(w->label, "boss");
  EXPECT_EQ(w->mood, Mood::Angry);
  // The last two hex digits are the alpha: 0x80 is 128, so about 0.502.
  EXPECT_NEAR(w->color.a, 128 / 255.0f, 1e-6);
  EXPECT_EQ(w->spot, (Vec3{1, 2, 3}));
  // A mask may mix layer names and numbers. "Player" sets bit 8 and the number 0 sets bit 0,
  // giving 256 | 1 = 257.
  EXPECT_EQ(w->mask.value, (1u << 8) | 1u);
  EXPECT_EQ(w->target.get(), arm->FindChild("Hand"));
  EXPECT_EQ(w->buddy.get(), r);  // a Runner is a Walker
  ASSERT_EQ(w->crew.size(), 2u);
  // "." is the root of the template, which here is also the object that holds the list.
  EXPECT_EQ(w->crew[1].get(), w);
  ASSERT_EQ(w->poses.size(), 2u);
  EXPECT_EQ(w->poses[0].anim, "win");
  EXPECT_TRUE(w->poses[0].loop);
  EXPECT_FALSE(w->poses[1].loop);
  EXPECT_EQ(r->sprint, 4);
  EXPECT_EQ(r->speed, 7);  // a base class field
  // Reference paths start at the root of the file they are written in, not at the object holding
  // the component. So "." on Arm's Runner means Root, and its buddy is Root's Walker.
  EXPECT_EQ(r->buddy.get(), w);
  EXPECT_EQ(arm->tag, "Girl");
  EXPECT_EQ(arm->layer, 11);
  // Root is scaled by 2 and Arm gives no scale of its own, so the combined scale is 2 * 1.
  EXPECT_NEAR(arm->lossyScale().x, 2, 1e-6);
  // Every creation step ran, each seeing its references set, before any first frame.
  EXPECT_EQ(order, (std::vector<std::string>{"create Root buddy=Arm", "create Arm buddy=Root"}));
  // The first frame adds one "first" entry for Root and one for Arm to the two "create" entries,
  // making four.
  engine.Frame();
  EXPECT_EQ(order.size(), 4u);
  // The vector is local to this test, so the pointer must not outlive it.
  gOrder = nullptr;
}

TEST_F(TemplateTest, PlacedTemplateKeepsItsOwnReferencesAndTakesOverrides) {
  // "Eye" is resolved from Guard's own root, so each placed copy must point at its own Eye and not
  // at the other's.
  Write("Parts/Guard", R"({"name": "Guard", "components": [{"type": "Walker", "speed": 1, "target": "Eye"}],
                           "children": [{"name": "Eye"}]})");
  // Left's Walker entry changes the Walker that Guard already has: speed goes from 1 to 5 and
  // target stays. Its buddy is written in Level, so "Right" is looked up from Level's root.
  Write("Level", R"({"name": "Level", "children": [
      {"name": "Left", "template": "Parts/Guard", "position": [-2, 0], "components": [{"type": "Walker", "speed": 5, "buddy": "Right"}]},
      {"name": "Right", "template": "Parts/Guard", "position": [2, 0]}
    ]})");
  GameObject* level = Assets::Instantiate("Level", nullptr);
  ASSERT_NE(level, nullptr);
  auto* left = level->FindChild("Left")->GetComponent<Walker>();
  auto* right = level->FindChild("Right")->GetComponent<Walker>();
  EXPECT_EQ(left->speed, 5);
  EXPECT_EQ(right->speed, 1);
  EXPECT_EQ(left->target.get(), level->FindChild("Left/Eye"));
  EXPECT_EQ(right->target.get(), level->FindChild("Right/Eye"));
  EXPECT_EQ(left->buddy.get(), right);
  // Still one component: an entry of a type the placed template already has is merged into it, not
  // added beside it.
  EXPECT_EQ(level->FindChild("Left")->components().size(), 1u);
}

// A prefab whose root places another prefab is that prefab with changes: the
// base's components, fields and children stay, wherever the derived one is placed.
TEST_F(TemplateTest, PrefabWhoseRootPlacesAnotherKeepsTheBaseAndItsOverrides) {
  Write("Parts/Guard", R"({"name": "Guard", "tag": "Guard", "components": [{"type": "Walker", "speed": 1, "steps": 4, "target": "Eye"}],
                           "children": [{"name": "Eye"}]})");
  // The Walker entry changes Guard's Walker, while the Runner entry adds a component although
  // Runner derives from Walker. Matching goes by the exact type, which gives the two components
  // checked below.
  Write("Parts/Captain", R"({"template": "Parts/Guard", "name": "Captain",
                             "components": [{"type": "Walker", "speed": 3}, {"type": "Runner", "buddy": "."}],
                             "children": [{"name": "Badge"}]})");
  Write("Level", R"({"name": "Level", "children": [
      {"name": "Boss", "template": "Parts/Captain", "components": [{"type": "Walker", "brave": true}]}]})");
  // The same checks run on Captain by itself and on Captain placed as Boss, one level deeper. Only
  // brave may differ.
  for (const char* resource : {"Parts/Captain", "Level"}) {
    GameObject* root = Assets::Instantiate(resource, nullptr);
    ASSERT_NE(root, nullptr) << resource;
    GameObject* captain = std::string(resource) == "Level" ? root->FindChild("Boss") : root;
    ASSERT_NE(captain, nullptr);
    EXPECT_EQ(captain->tag, "Guard");
    ASSERT_EQ(captain->components().size(), 2u) << resource;
    auto* w = captain->GetComponent<Walker>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->speed, 3);   // the derived prefab's change
    EXPECT_EQ(w->steps, 4);   // the base's field
    EXPECT_EQ(w->brave, std::string(resource) == "Level");  // the placing file's change
    EXPECT_EQ(w->target.get(), captain->FindChild("Eye"));
    EXPECT_NE(captain->FindChild("Badge"), nullptr);
    auto* r = captain->GetComponent<Runner>();
    ASSERT_NE(r, nullptr);
    // "." was written in Captain's file, so it means the captain even when Level is the outer
    // root.
    EXPECT_EQ(r->buddy.get(), w);
  }
}

TEST_F(TemplateTest, MalformedFilesNameFileObjectAndField) {
  // The large integers check that range is tested before narrowing. Cut to 32 bits, 4294967296
  // would become 0 and 4294967297 would become 1, which is Mood::Angry. Likewise 1e39 fits a
  // double but exceeds the largest float, about 3.4e38.
  struct Case {
    const char* text;
    const char* expect;  // a part of the one error line
  } cases[] = {
      {R"({"name": "R", "children": [{"name": "A", "components": [{"type": "Walker", "speed": "fast"}]}]})",
       "R/A: Walker.speed: expected a number, found a text"},
      {R"({"name": "R", "components": [{"type": "Walker", "sped": 1}]})", "R: Walker.sped: unknown field"},
      {R"({"name": "R", "components": [{"type": "Flyer"}]})", "R: unknown component \"Flyer\""},
      {R"({"name": "R", "components": [{"type": "Walker", "target": "Nope/Gone"}]})",
       "R: Walker.target: reference \"Nope/Gone\" names no object"},
      {R"({"name": "R", "children": [{"name": "B"}], "components": [{"type": "Walker", "buddy": "B"}]})",
       "R: Walker.buddy: reference \"B\" names an object without a Walker component"},
      {R"({"name": "R", "components": [{"type": "Walker", "mood": "Sleepy"}]})", "R: Walker.mood: expected one of Calm, Angry"},
      {R"({"name": "R", "components": [{"type": "Walker", "poses": [{"anim": 3}]}]})", "R: Walker.poses: expected a text"},
      {R"({"name": "R", "colour": 1})", "R: unknown key \"colour\""},
      {R"({"name": "R", "layer": "Nowhere"})", "R: \"layer\": unknown layer"},
      {R"({"name": "R", "layer": 4294967296})", "R: \"layer\": unknown layer 4294967296"},
      {R"({"name": "R", "components": [{"type": "Walker", "mood": 4294967297}]})", "R: Walker.mood: expected one of"},
      {R"({"name": "R", "template": "Parts/Missing"})", "template \"Parts/Missing\" cannot be read"},
      {R"({"name": "R", "components": [{"type": "Walker", "steps": 1.5}]})", "R: Walker.steps: expected an integer"},
      {R"({"name": "R", "components": [{"type": "Walker", "steps": 4294967296}]})",
       "R: Walker.steps: expected an integer from -2147483648 to 2147483647, found 4294967296"},
      {R"({"name": "R", "components": [{"type": "Walker", "steps": -2147483649}]})", "R: Walker.steps: expected an integer from"},
      {R"({"name": "R", "components": [{"type": "Walker", "speed": 1e39}]})", "R: Walker.speed: expected a finite number, found 1e+39"},
      {R"({"name": "R", "components": [{"type": "Mover"}]})", "R: \"Mover\" cannot be placed on its own"},
      {R"({"name": "R", "components": [ )", "invalid JSON"},
      {R"({"name": "R", "position": [-3.8E99999, 0]})", "invalid JSON"},  // overflows a double
  };
  // Each pass overwrites Bad.json, so every case is loaded under the same file name.
  for (auto& c : cases) {
    Write("Bad", c.text);
    auto errors = Errors("Bad");
    // ASSERT, since the lines below read errors[0].
    ASSERT_FALSE(errors.empty()) << c.text;
    EXPECT_NE(errors[0].find("Bad.json"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.expect), std::string::npos) << errors[0] << "\n  expected: " << c.expect;
  }
}

// Every length and coordinate that reaches the physics is bounded; a value
// outside loads nothing and names the file, the object and the field.
TEST(TemplateRanges, OutOfRangeLevelDataIsRefusedAtLoad) {
  // Needs no engine or asset root: the fixtures are read by full path, hence TEST and not TEST_F.
  for (const auto& c : lw::testing::kOutOfRangeFixtures) {
    const std::string path = std::string(LUMIWEN_TEST_FIXTURES) + "/out-of-range/" + c.file;
    std::vector<std::string> errors;
    EXPECT_EQ(Template::LoadFile(path, "", errors), nullptr) << c.file;
    // Exactly one error, so a single bad value must not set off further messages.
    ASSERT_EQ(errors.size(), 1u) << c.file;
    EXPECT_NE(errors[0].find(path + ": "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0] << "\n  expected: " << c.error;
  }
  // The limits themselves are allowed.
  const Json edge = Json::parse(R"({"name": "Edge", "position": [-10000, 10000, 0], "rotation": 3600, "scale": [-100, 100],
    "components": [{"type": "PolygonCollider2D", "offset": [1000, -1000], "points": [[-1000, -1000], [1000, -1000], [0, 1000]]},
                   {"type": "BoxCollider2D", "size": [100, 1e-3]}, {"type": "CircleCollider2D", "radius": 100}]})");
  std::vector<std::string> errors;
  // Values exactly on a limit must load, such as position -10000 and 10000 or rotation 3600, so
  // the range comparisons have to be inclusive.
  EXPECT_NE(Template::Parse(edge, "edge.json", errors), nullptr);
  // The streamed text is evaluated only when the check fails, and then the list is not empty, so
  // front() is valid.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TemplateTest, TemplateThatPlacesItselfIsRefused) {
  // Loop's child places Loop again. Unless the cycle is noticed, expanding it would never end.
  Write("Loop", R"({"name": "L", "children": [{"name": "again", "template": "Loop"}]})");
  auto errors = Errors("Loop");
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("places itself"), std::string::npos) << errors[0];
}

TEST_F(TemplateTest, MalformedTemplateLoadsNothing) {
  // The first child is valid and only the second is bad. The whole template must still be refused,
  // with no object left among the engine's roots.
  Write("Half", R"({"name": "H", "children": [{"name": "ok", "components": [{"type": "Walker"}]},
                                               {"name": "bad", "components": [{"type": "Walker", "speed": null}]}]})");
  EXPECT_EQ(Assets::Instantiate("Half", nullptr), nullptr);
  EXPECT_TRUE(engine.roots().empty());
  EXPECT_EQ(Assets::Instantiate("../etc/passwd", nullptr), nullptr);  // not a resource path
}

TEST_F(TemplateTest, CacheDropsTemplatesNothingRefersTo) {
  Write("A", R"({"name": "A"})");
  Write("B", R"({"name": "B"})");
  GameObject* a = Assets::Instantiate("A", nullptr);
  ASSERT_NE(a, nullptr);
  // B's object stays in the engine, which keeps its template in use.
  ASSERT_NE(Assets::Instantiate("B", nullptr), nullptr);
  EXPECT_EQ(Assets::CachedCount(), 2u);
  engine.Destroy(a);
  engine.Frame();
  // With A's object destroyed and a frame run, only A's template is unused: one is dropped and the
  // count goes from 2 to 1.
  EXPECT_EQ(Assets::UnloadUnused(), 1u);
  EXPECT_EQ(Assets::CachedCount(), 1u);
}

TEST(TemplateSchema, ListsEveryPlaceableComponentAndItsFields) {
  Json schema = ComponentRegistry::Get().Schema();
  const Json& walker = schema["$defs"]["component.Walker"];
  EXPECT_TRUE(walker["properties"].contains("speed"));
  EXPECT_EQ(schema["$defs"]["component.Runner"]["properties"]["speed"]["type"], "number");  // inherited
  // The common base is no type a template can place, so it gets no entry.
  EXPECT_FALSE(schema["$defs"].contains("component.Component"));
}

}  // namespace

namespace {

TEST_F(TemplateTest, SceneChangeKeepsOnlyTheObjectsThatSurviveIt) {
  Write("SceneA", R"({"name": "A", "children": [{"name": "Walker", "components": [{"type": "Walker"}]}]})");
  Write("SceneB", R"({"name": "B"})");
  ASSERT_TRUE(engine.LoadScene("SceneA"));
  GameObject* keeper = engine.CreateObject("Keeper");
  keeper->SetSurvivesSceneChange(true);
  // A Ref reads as false once its object is gone, so it can be tested after the scene change where
  // a raw pointer could not.
  Ref<GameObject> a(engine.Find("A"));
  ASSERT_TRUE(a);
  // Called outside a frame, LoadScene takes effect before it returns, so the checks can follow at
  // once.
  ASSERT_TRUE(engine.LoadScene("SceneB"));
  EXPECT_FALSE(a);
  EXPECT_EQ(engine.Find("Keeper"), keeper);
  EXPECT_NE(engine.Find("B"), nullptr);
  EXPECT_FALSE(engine.LoadScene("Nowhere"));  // a missing scene leaves the current one
  EXPECT_NE(engine.Find("B"), nullptr);
}

}  // namespace

namespace {

// Loads a scene from its own update, once.
class SceneSwitch : public Component {
 public:
  // Name of the scene to ask for; empty means there is nothing to do.
  std::string scene;
  bool loaded = false;
  void OnUpdate() override {
    // exchange empties the name before LoadScene is called, so later updates do not ask again.
    // Inside a frame the result only says that the request was taken, not that the scene loaded.
    if (!scene.empty()) loaded = Engine::Get().LoadScene(std::exchange(scene, {}));
  }
};

// Asked for inside a frame, a scene change happens at the end of that frame:
// the update that asked returns normally and the old scene goes then.
TEST_F(TemplateTest, SceneLoadedFromAnUpdateHappensAtTheEndOfTheFrame) {
  Write("SceneA", R"({"name": "A", "children": [{"name": "Walker", "components": [{"type": "Walker"}]}]})");
  Write("SceneB", R"({"name": "B"})");
  ASSERT_TRUE(engine.LoadScene("SceneA"));
  engine.Frame();
  GameObject* a = engine.Find("A");
  auto* sw = a->AddComponent<SceneSwitch>();
  // Taken while the object is alive, because a and sw must not be used after the next frame
  // removes the old scene.
  Ref<GameObject> aRef(a);
  sw->scene = "SceneB";
  engine.Frame();
  EXPECT_FALSE(aRef);
  EXPECT_NE(engine.Find("B"), nullptr);
  // B is the only root, so the old scene was replaced and not added to.
  EXPECT_EQ(engine.roots().size(), 1u);
  // A scene that cannot be loaded at the end of the frame changes nothing.
  sw = engine.Find("B")->AddComponent<SceneSwitch>();
  Ref<GameObject> bRef(engine.Find("B"));
  sw->scene = "Nowhere";
  // The failed change leaves B and its component in place, which is why sw can still be read
  // below.
  engine.Frame();
  EXPECT_TRUE(sw->loaded);  // asked for; the failure is logged when it is tried
  EXPECT_TRUE(bRef);
  EXPECT_EQ(engine.Find("B"), bRef.get());
}

}  // namespace
