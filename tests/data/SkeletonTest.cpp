// Skeleton files, pose sampling, the SkeletonAnimation component and the
// shipped characters.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/render/Canvas.h"
#include "platform/render/DrawShape.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/data/Skeleton.h"
#include "platform/render/SkeletonAnimation.h"
#include "platform/data/Template.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// Collects error lines while alive.
class ErrorLines {
 public:
  // The listener captures this object's address, so the object has to stay where it was built
  // until its destructor takes the listener out. The text arrives as a view and is copied into
  // lines, which makes it readable after the log call returns.
  ErrorLines() {
    token_ = Log::AddListener([this](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) lines.emplace_back(text);
    });
  }
  ~ErrorLines() { Log::RemoveListener(token_); }
  // Matches a fragment anywhere in a line, so the tests do not depend on paths or prefixes around
  // the message.
  bool Any(const std::string& part) const {
    for (auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;

 private:
  int token_;
};

// The parse call throws on malformed JSON, so text passed here must at least be well-formed;
// broken JSON is tested through files further down.
std::shared_ptr<const SkeletonData> ParseText(const std::string& text, std::vector<std::string>& errors) {
  return ParseSkeleton(nlohmann::json::parse(text), "test.skel.json", errors);
}

// One bone "arm" under "root", keyed by `timelines` in animation "a" (duration 1).
std::shared_ptr<const SkeletonData> OneAnimation(const std::string& timelines) {
  std::vector<std::string> errors;
  // The timelines text is spliced in behind the duration, so it has to be bare object members such
  // as "bones": {...}, without braces of its own around them.
  auto data = ParseText(R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 1}],
    "parts": [{"name": "p", "bone": "arm", "shape": "circle", "radius": 0.1, "color": "#FF0000"}],
    "animations": {"a": {"duration": 1, )" + timelines + "}}}",
                        errors);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
  // data may thus come back null, and callers assert it before use.
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
  return data;
}

// Gives the arm's transform relative to its parent, with the setup pose already mixed in: the
// bone's setup x of 1 is part of the x returned.
BoneLocal ArmAt(const SkeletonData& data, float time, bool loop) {
  SkeletonPose pose;
  data.ComputePose(data.FindAnimation("a"), time, loop, pose);
  return pose.local[data.FindBone("arm")];
}

TEST(SkeletonSampling, InterpolatesEachCurveBetweenKeys) {
  auto data = OneAnimation(R"("bones": {"arm": {
      "rotate": [{"time": 0, "angle": 10}, {"time": 1, "angle": 100}],
      "translate": [{"time": 0, "x": 0, "y": 0, "curve": "stepped"}, {"time": 1, "x": 4, "y": 2}],
      "scale": [{"time": 0, "x": 1, "y": 1, "curve": "smooth"}, {"time": 1, "x": 3, "y": 1}]}})");
  ASSERT_TRUE(data);
  BoneLocal mid = ArmAt(*data, 0.5f, false);
  EXPECT_NEAR(mid.rotation, 55, 1e-4);  // linear: halfway
  EXPECT_NEAR(mid.x, 1, 1e-5);          // stepped: setup x + the first key's 0 until the next key
  EXPECT_NEAR(mid.y, 0, 1e-5);
  EXPECT_NEAR(mid.scaleX, 2, 1e-5);     // smooth is symmetric: halfway at the midpoint
  BoneLocal quarter = ArmAt(*data, 0.25f, false);
  // 10 + 0.25 * 90 = 32.5, which tells a linear curve from a smooth one; at the midpoint both
  // would give the same angle.
  EXPECT_NEAR(quarter.rotation, 32.5, 1e-4);
  // 0.0625 * 2.5 = 0.15625, so the scale is 1.3125 where a linear curve would give 1.5.
  EXPECT_NEAR(quarter.scaleX, 1 + 2 * (0.0625f * 2.5f), 1e-5);  // u^2 (3 - 2u) at u = 1/4
  BoneLocal end = ArmAt(*data, 1.0f, false);
  EXPECT_NEAR(end.x, 5, 1e-5);  // the stepped key jumps at the next key
  EXPECT_NEAR(end.y, 2, 1e-5);

  // The bone's world matrix carries the sampled rotation: the arm's x axis at 55 degrees.
  SkeletonPose pose;
  data->ComputePose(data->FindAnimation("a"), 0.5f, false, pose);
  // Subtracting the image of the origin removes the translation and leaves the direction of the
  // bone's x axis.
  Vec2 tip = pose.world[1].Apply({1, 0}) - pose.world[1].Apply({0, 0});
  EXPECT_NEAR(std::atan2(tip.y, tip.x) * kRad2Deg, 55, 1e-3);
}

TEST(SkeletonSampling, NonLoopingHoldsItsLastFrameAndLoopingWraps) {
  auto data = OneAnimation(R"("bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}})");
  ASSERT_TRUE(data);
  EXPECT_NEAR(ArmAt(*data, 5.0f, false).rotation, 90, 1e-4);
  EXPECT_NEAR(ArmAt(*data, 1.0f, false).rotation, 90, 1e-4);
  // With a duration of 1, time 1.25 wraps to 0.25 and gives a quarter of 90 degrees; 3.5 wraps to
  // 0.5 and gives half.
  EXPECT_NEAR(ArmAt(*data, 1.25f, true).rotation, 22.5, 1e-3);
  EXPECT_NEAR(ArmAt(*data, 3.5f, true).rotation, 45, 1e-3);
  // Before the first key and with no animation: the setup pose.
  SkeletonPose pose;
  // A null animation is valid input and yields the setup pose whatever the time. The arm then
  // keeps its setup x of 1 and no rotation.
  data->ComputePose(nullptr, 0.7f, true, pose);
  EXPECT_EQ(pose.local[1].rotation, 0);
  EXPECT_EQ(pose.local[1].x, 1);
}

TEST(SkeletonSampling, PartColourBlendsAndVisibilitySteps) {
  auto data = OneAnimation(R"("parts": {"p": {
      "color": [{"time": 0, "color": "#000000"}, {"time": 1, "color": [1, 0.5, 0, 0]}],
      "visible": [{"time": 0, "visible": true}, {"time": 0.5, "visible": false}]}})");
  ASSERT_TRUE(data);
  SkeletonPose pose;
  data->ComputePose(data->FindAnimation("a"), 0.25f, false, pose);
  EXPECT_NEAR(pose.partColor[0].r, 0.25f, 1e-5);
  // A quarter of the way from 0 to 0.5. The part's own colour is pure red with no green, so this
  // value shows that a keyed colour replaces the part's colour and is not multiplied with it.
  EXPECT_NEAR(pose.partColor[0].g, 0.125f, 1e-5);
  // The hex key has no alpha digits and counts as opaque, so alpha falls from 1 towards 0 and
  // stands at 0.75.
  EXPECT_NEAR(pose.partColor[0].a, 0.75f, 1e-5);
  EXPECT_TRUE(pose.partVisible[0]);
  data->ComputePose(data->FindAnimation("a"), 0.5f, false, pose);
  // The switch happens exactly at the key's time, not one sample after it.
  EXPECT_FALSE(pose.partVisible[0]);
}

// --- loading errors ----------------------------------------------------------

class SkeletonFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the directory name, so tests of this fixture do not write
    // into each other's files.
    dir = fs::temp_directory_path() / ("lumiwen-skel-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before its path is handed to the loader. An existing file of that name is
    // overwritten.
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path dir;
};

TEST_F(SkeletonFiles, EachFaultGivesALineNamingTheFileAndTheFault) {
  // These two fragments lack the outer braces so that a case can join them with its own faulty
  // member. They hold no fault themselves, which leaves the added text as the sole cause of an
  // error.
  const std::string okBones = R"("bones": [{"name": "root"}, {"name": "arm", "parent": "root"}])";
  const std::string okPart = R"("parts": [{"name": "p", "bone": "arm", "shape": "circle", "radius": 1}])";
  struct Case {
    const char* label;
    std::string text;
    const char* expected;
  };
  // The expected text is a fragment of one error line. The two radius cases fail at different
  // stages: 1e300 fits a double but not a float and is refused by the skeleton's own check, while
  // 1e999 does not even fit a double and is refused by the JSON parser. The key of -1e38 would fit
  // a float, so the accepted range is narrower than that of the type.
  const std::vector<Case> cases = {
      {"bad json", R"({"bones": [)", "invalid JSON"},
      {"not an object", "[1, 2]", "must hold a JSON object"},
      {"no bones", R"({"bones": []})", "non-empty list of bones"},
      {"unknown parent", R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "nope"}]})",
       "parent \"nope\" is not a bone listed before it"},
      {"duplicate bone", R"({"bones": [{"name": "root"}, {"name": "root"}]})", "listed already"},
      {"part on unknown bone", "{" + okBones + R"(, "parts": [{"name": "p", "bone": "leg", "shape": "circle", "radius": 1}]})",
       "bone \"leg\" is not a bone of this skeleton"},
      {"bad shape", "{" + okBones + R"(, "parts": [{"name": "p", "bone": "arm", "shape": "star"}]})", "\"shape\" must be"},
      {"polygon too short", "{" + okBones + R"(, "parts": [{"name": "p", "bone": "arm", "shape": "polygon", "points": [[0,0],[1,1]]}]})",
       "at least 3 points"},
      {"number out of range", "{" + okBones + R"(, "parts": [{"name": "p", "bone": "arm", "shape": "circle", "radius": 1e300}]})",
       "radius: not a finite number"},
      {"number overflowing the parser", "{" + okBones + R"(, "parts": [{"name": "p", "bone": "arm", "shape": "circle", "radius": 1e999}]})",
       "number overflow"},
      {"colour out of range", "{" + okBones + R"(, "parts": [{"name": "p", "bone": "arm", "shape": "circle", "radius": 1, "color": [255, 0, 0]}]})",
       "from 0 to 1"},
      {"misspelt key", R"({"bones": [{"name": "root", "rotaton": 5}]})", "unknown key \"rotaton\""},
      {"animation on unknown bone", "{" + okBones + "," + okPart + R"(, "animations": {"a": {"bones": {"leg": {"rotate": [{"time": 0, "angle": 1}]}}}}})",
       "animations.a.bones.leg: bone \"leg\" is not a bone"},
      {"animation on unknown part", "{" + okBones + "," + okPart + R"(, "animations": {"a": {"parts": {"q": {"visible": [{"time": 0, "visible": true}]}}}}})",
       "part \"q\" is not a part"},
      {"keys out of time order", "{" + okBones + "," + okPart +
           R"(, "animations": {"a": {"bones": {"arm": {"rotate": [{"time": 0.5, "angle": 1}, {"time": 0.2, "angle": 2}]}}}}})",
       "rotate[1]: time 0.2 is not after the previous key's 0.5"},
      {"non-finite key", "{" + okBones + "," + okPart +
           R"(, "animations": {"a": {"bones": {"arm": {"translate": [{"time": 0, "x": -1e38}]}}}}})",
       "translate[0].x: not a finite number"},
      {"duration before last key", "{" + okBones + "," + okPart +
           R"(, "animations": {"a": {"duration": 0.5, "bones": {"arm": {"rotate": [{"time": 1, "angle": 1}]}}}}})",
       "ends before its last key"},
      {"bad curve", "{" + okBones + "," + okPart +
           R"(, "animations": {"a": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 1, "curve": "bezier"}]}}}}})",
       "curve: must be \"linear\", \"stepped\" or \"smooth\""},
      {"alias of nothing", "{" + okBones + "," + okPart + R"(, "animations": {"a": {"sameAs": "b"}}})",
       "\"b\" is not an animation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Write("case.skel.json", c.text);
    std::vector<std::string> errors;
    EXPECT_FALSE(ValidateSkeletonFile(path, errors));
    // Ends the test here on an empty list, since the failure message below reads the first entry.
    ASSERT_FALSE(errors.empty());
    bool found = false;
    for (const auto& e : errors) {
      // Searching backwards from position 0 can match just at the start, which makes this a prefix
      // test.
      EXPECT_EQ(e.rfind(path + ": ", 0), 0u) << e;  // every line names the file
      found = found || e.find(c.expected) != std::string::npos;
    }
    EXPECT_TRUE(found) << errors.front();
    // Loading has to refuse what validation refuses. The lines it may add to the same list are no
    // longer looked at, as the list belongs to this case alone.
    EXPECT_EQ(LoadSkeletonFile(path, errors), nullptr);
  }
  std::vector<std::string> errors;
  EXPECT_FALSE(ValidateSkeletonFile((dir / "missing.skel.json").string(), errors));
  // An unreadable file gives a single line, with no follow-up errors about its absent contents.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("missing.skel.json: cannot be read"), std::string::npos);
}

TEST_F(SkeletonFiles, AWellFormedFilePassesAndKeepsDrawOrder) {
  std::vector<std::string> errors;
  const std::string probe = std::string(LUMIWEN_TEST_FIXTURES) + "/skeletons/Skeletons/Probe.skel.json";
  EXPECT_TRUE(ValidateSkeletonFile(probe, errors));
  EXPECT_TRUE(errors.empty());
  auto data = LoadSkeletonFile(probe, errors);
  ASSERT_TRUE(data);
  // "order" sorts parts: body (0, by position), stick (2), hand (5).
  ASSERT_EQ(data->drawOrder.size(), 3u);
  // drawOrder holds indices into parts, sorted for drawing; the parts themselves are looked up
  // through it.
  EXPECT_EQ(data->parts[data->drawOrder[0]].name, "body");
  EXPECT_EQ(data->parts[data->drawOrder[1]].name, "stick");
  EXPECT_EQ(data->parts[data->drawOrder[2]].name, "hand");
  // An alias holds the same keys under its own name.
  ASSERT_TRUE(data->FindAnimation("spin"));
  EXPECT_EQ(data->FindAnimation("spin")->duration, 1);
  EXPECT_EQ(data->FindAnimation("spin")->bones.size(), data->FindAnimation("turn")->bones.size());
}

// --- the component -------------------------------------------------------------

class SkeletonComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The asset root outlives a single test, so the old value is kept and put back in TearDown.
    // The skeleton cache is cleared on both sides of the change, so that a skeleton loaded under
    // one root is not served under the other.
    savedRoot = Assets::Root();
    Assets::SetRoot(std::string(LUMIWEN_TEST_FIXTURES) + "/skeletons");
    Skeletons::ClearCache();
  }
  void TearDown() override {
    Skeletons::ClearCache();
    Assets::SetRoot(savedRoot);
  }
  SkeletonAnimation* Make(const std::string& skeleton, Vec3 position = {}) {
    GameObject* g = engine.CreateObject("Probe");
    g->SetPosition(position);
    auto* a = g->AddComponent<SkeletonAnimation>();
    a->skeleton = skeleton;
    // Adding the component runs its creation step before the skeleton name is set, so the build
    // has to be asked for again here. Tests that change initialFlipX afterwards need a further
    // Rebuild for the same reason.
    a->Rebuild();
    return a;
  }
  static std::vector<DrawShape> Shapes(const SkeletonAnimation& a) {
    std::vector<DrawShape> out;
    a.CollectShapes(out);
    return out;
  }
  // Finds the hand by being the first polygon. This holds for the Probe skeleton while its object
  // is scaled evenly; under uneven scale the body's circle also becomes a polygon and comes first.
  // The pointer leads into the given vector, so with a temporary vector it is good for that one
  // statement, and callers copy what they want to keep.
  static const DrawShape* Hand(const std::vector<DrawShape>& shapes) {
    for (auto& s : shapes) {
      if (s.kind == DrawShape::Polygon) return &s;
    }
    return nullptr;
  }
  std::string savedRoot;
  Engine engine;
};

TEST_F(SkeletonComponent, DrawsPartsInOrderAtTheObjectsPlace) {
  auto* a = Make("Probe", {3, 1, 0});
  auto shapes = Shapes(*a);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].kind, DrawShape::Circle);
  EXPECT_EQ(shapes[1].kind, DrawShape::Polyline);
  EXPECT_EQ(shapes[2].kind, DrawShape::Polygon);
  EXPECT_LT(shapes[0].order, shapes[1].order);
  EXPECT_LT(shapes[1].order, shapes[2].order);
  // The body sits 0.5 above the object's origin, hence y = 1 + 0.5.
  EXPECT_EQ(shapes[0].center, Vec2(3, 1.5f));
  EXPECT_FLOAT_EQ(shapes[0].radius, 0.25f);
  EXPECT_EQ(shapes[2].points[1], Vec2(5, 1));  // arm at x 1, point (1, 0) of the part
  EXPECT_FLOAT_EQ(shapes[1].color.a, 0.5f);

  // The object's rotation and scale reach the shapes; widths scale with the object.
  a->gameObject()->SetRotation(90);
  a->gameObject()->SetLocalScale({2, 2, 1});
  shapes = Shapes(*a);
  // The point lies at (2, 0) from the object. Scaled by 2 it is (4, 0), turned by 90 degrees (0,
  // 4), and moved by the object's (3, 1) it lands on (3, 5).
  EXPECT_NEAR(shapes[2].points[1].x, 3, 1e-5);
  EXPECT_NEAR(shapes[2].points[1].y, 5, 1e-5);
  EXPECT_NEAR(shapes[1].width, 0.2f, 1e-6);
  EXPECT_NEAR(shapes[0].radius, 0.5f, 1e-6);

  // A squashed object turns the circle into an ellipse outline.
  a->gameObject()->SetRotation(0);
  a->gameObject()->SetLocalScale({2, 1, 1});
  shapes = Shapes(*a);
  ASSERT_EQ(shapes[0].kind, DrawShape::Polygon);
  float maxX = 0, maxY = 0;
  for (Vec2 p : shapes[0].points) {
    // Measured from the circle's centre at (3, 1.5), the half-width is 0.25 * 2 and the
    // half-height stays 0.25. The wider tolerance on y allows for an outline whose points do not
    // quite reach the top.
    maxX = std::max(maxX, p.x - 3);
    maxY = std::max(maxY, p.y - 1.5f);
  }
  EXPECT_NEAR(maxX, 0.5f, 1e-4);
  EXPECT_NEAR(maxY, 0.25f, 1e-2);

  // The tint multiplies every colour; an inactive object draws nothing.
  a->gameObject()->SetLocalScale({1, 1, 1});
  a->tint = {0.5f, 1, 1, 0.5f};
  shapes = Shapes(*a);
  EXPECT_FLOAT_EQ(shapes[2].color.r, 0.5f);
  EXPECT_FLOAT_EQ(shapes[2].color.a, 0.5f);
  a->gameObject()->SetActive(false);
  EXPECT_TRUE(Shapes(*a).empty());
}

TEST_F(SkeletonComponent, AdvancesWithTheFixedFrameTimeAndHoldsOrWraps) {
  auto* a = Make("Probe");
  ASSERT_TRUE(a->SetAnimation(0, "turn", false));
  EXPECT_EQ(a->currentAnimation(), "turn");
  EXPECT_FALSE(a->currentLoop());
  // 30 frames are half a second at the fixed 60 frames per second, so the 0 to 90 degree turn
  // stands at 45.
  engine.RunFrames(30);
  EXPECT_NEAR(a->trackTime(), 0.5f, 1e-4);
  SkeletonPose pose;
  a->ComputePose(pose);
  EXPECT_NEAR(pose.local[1].rotation, 45, 1e-2);
  EXPECT_NEAR(pose.local[1].x, 2, 1e-4);

  // Past its end a non-looping animation holds the last frame.
  engine.RunFrames(90);
  // The track time goes on counting past the 1 s animation; it is the sampling that clamps to the
  // end. Code that reads trackTime must not take it for a position inside the animation.
  EXPECT_NEAR(a->trackTime(), 2.0f, 1e-4);
  a->ComputePose(pose);
  EXPECT_NEAR(pose.local[1].rotation, 90, 1e-4);
  // Copies the shape, because the vector it is found in disappears at the end of this statement.
  const DrawShape held = *Hand(Shapes(*a));
  engine.RunFrames(10);
  EXPECT_EQ(Hand(Shapes(*a))->points, held.points);

  // Setting it again restarts at 0; looping wraps; timeScale speeds it up.
  ASSERT_TRUE(a->SetAnimation(0, "turn", true));
  EXPECT_EQ(a->trackTime(), 0);
  EXPECT_TRUE(a->currentLoop());
  a->timeScale = 2;
  engine.RunFrames(75);  // 1.25 s x 2 = 2.5 s into a 1 s loop
  // The track time is not wrapped for a looping animation either: it reads 2.5, while the pose is
  // the one at 0.5.
  EXPECT_NEAR(a->trackTime(), 2.5f, 1e-3);
  a->ComputePose(pose);
  EXPECT_NEAR(pose.local[1].rotation, 45, 1e-2);

  // Visibility keys hide a part for a while.
  ASSERT_TRUE(a->SetAnimation(0, "wave", true));
  // The time scale belongs to the component and survives SetAnimation, so it is put back before
  // frames are counted again.
  a->timeScale = 1;
  EXPECT_NE(Hand(Shapes(*a)), nullptr);
  engine.RunFrames(100);  // 1.67 s: the hand is hidden from 1.5 s
  EXPECT_EQ(Hand(Shapes(*a)), nullptr);
}

// The shapes are kept while nothing they depend on changes: each change
// below, made while the pose is held, shows in the very next shapes.
TEST_F(SkeletonComponent, KeptShapesFollowEachOfTheirInputs) {
  auto* a = Make("Probe", {1, 0, 0});
  ASSERT_TRUE(a->SetAnimation(0, "turn", false));
  engine.RunFrames(150);  // past the end: held
  // The later comparisons with this copy are exact, which works because a held pose gives the same
  // floats on each call.
  const std::vector<Vec2> held = Hand(Shapes(*a))->points;
  engine.RunFrames(5);
  ASSERT_EQ(Hand(Shapes(*a))->points, held);

  a->gameObject()->SetPosition({3, 0, 0});
  // No frame is run between a change and the next look at the shapes, so a kept result has to
  // notice the new input by itself and cannot lean on the next update.
  std::vector<Vec2> moved = Hand(Shapes(*a))->points;
  ASSERT_EQ(moved.size(), held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_NEAR(moved[i].x, held[i].x + 2, 1e-5) << "moved object, point " << i;
    EXPECT_NEAR(moved[i].y, held[i].y, 1e-5);
  }
  // Read before the tint changes, so that the checks below compare with the part's real colour.
  const Color untinted = Hand(Shapes(*a))->color;
  a->tint = {0.5f, 1, 1, 0.5f};
  EXPECT_FLOAT_EQ(Hand(Shapes(*a))->color.r, untinted.r * 0.5f) << "tint";
  EXPECT_FLOAT_EQ(Hand(Shapes(*a))->color.a, untinted.a * 0.5f) << "tint";
  a->gameObject()->SetActive(false);
  EXPECT_TRUE(Shapes(*a).empty());
  a->gameObject()->SetActive(true);
  // The object kept its new position while inactive, so the shapes must match the moved ones, not
  // those from the start.
  EXPECT_EQ(Hand(Shapes(*a))->points, moved) << "active again";

  // A paused looping track keeps its pose; running again, it moves on.
  ASSERT_TRUE(a->SetAnimation(0, "turn", true));
  engine.RunFrames(15);
  // A zero time scale is the pause: frames still run, but the track time stands still at 0.25 s
  // and the pose with it.
  a->timeScale = 0;
  const std::vector<Vec2> paused = Hand(Shapes(*a))->points;
  EXPECT_NE(paused, moved) << "another animation time, another pose";
  engine.RunFrames(5);
  EXPECT_EQ(Hand(Shapes(*a))->points, paused);
  a->timeScale = 1;
  engine.RunFrames(5);
  EXPECT_NE(Hand(Shapes(*a))->points, paused);

  // A rebuild with the flip mirrors it about the object (the setup pose).
  a->initialFlipX = true;
  a->Rebuild();
  const std::vector<Vec2> flipped = Hand(Shapes(*a))->points;
  a->initialFlipX = false;
  // Each Rebuild also drops the running animation. Both outlines are therefore in the setup pose
  // and differ in the flip alone.
  a->Rebuild();
  const std::vector<Vec2> setup = Hand(Shapes(*a))->points;
  ASSERT_EQ(flipped.size(), setup.size());
  // The object stands at x = 3, so a point at 5 has to appear at 1: both lie 2 away, on opposite
  // sides.
  for (size_t i = 0; i < setup.size(); ++i) EXPECT_NEAR(flipped[i].x - 3, 3 - setup[i].x, 1e-5) << i;
}

TEST_F(SkeletonComponent, UnknownAnimationOrTrackIsLoggedAndChangesNothing) {
  auto* a = Make("Probe");
  ASSERT_TRUE(a->SetAnimation(0, "turn", true));
  engine.RunFrames(12);
  const float t = a->trackTime();
  // Created after the successful call, so that the count of three below covers the refused calls
  // alone, one line for each.
  ErrorLines log;
  EXPECT_FALSE(a->SetAnimation(0, "dance", false));
  EXPECT_TRUE(log.Any("animation dance not found in skeleton Probe"));
  EXPECT_FALSE(a->SetAnimation(0, "", false));
  EXPECT_TRUE(log.Any("animation name is empty"));
  // Other tests play "wave" on track 0, so it is the track number that is refused here, not the
  // name.
  EXPECT_FALSE(a->SetAnimation(1, "wave", false));
  EXPECT_TRUE(log.Any("track 1"));
  EXPECT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(a->currentAnimation(), "turn");
  EXPECT_TRUE(a->currentLoop());
  // An exact comparison, as no frame has run since the value was read: a refused call must not
  // restart the current animation.
  EXPECT_EQ(a->trackTime(), t);
}

TEST_F(SkeletonComponent, FlipTakesEffectOnlyAtRebuildWhichAlsoResetsTheTrack) {
  auto* a = Make("Probe", {3, 0, 0});
  // Taken before an animation is set, as the reference for the mirrored pose after the rebuild,
  // which is again a setup pose.
  const auto setup = Shapes(*a);
  ASSERT_TRUE(a->SetAnimation(0, "turn", true));
  engine.RunFrames(15);
  const auto playing = Shapes(*a);

  a->initialFlipX = true;  // not read until the skeleton is built again
  engine.RunFrames(1);
  EXPECT_FALSE(a->flipX());
  EXPECT_EQ(a->currentAnimation(), "turn");
  auto unflipped = Shapes(*a);
  ASSERT_EQ(unflipped.size(), playing.size());
  EXPECT_GT(Hand(unflipped)->points[1].x, 3);  // still on the +x side of the object

  a->Rebuild();
  EXPECT_TRUE(a->flipX());
  EXPECT_EQ(a->currentAnimation(), "");
  EXPECT_FALSE(a->currentLoop());
  EXPECT_EQ(a->trackTime(), 0);
  engine.RunFrames(20);  // nothing plays after a rebuild: the setup pose stays
  EXPECT_EQ(a->trackTime(), 0);
  const auto mirrored = Shapes(*a);
  ASSERT_EQ(mirrored.size(), setup.size());
  for (size_t i = 0; i < setup.size(); ++i) {
    // Mirroring about x = 3 turns x into 6 - x. Shapes other than circles do not use their centre
    // and leave it at 0.
    EXPECT_NEAR(mirrored[i].center.x, setup[i].kind == DrawShape::Circle ? 6 - setup[i].center.x : 0, 1e-5);
    ASSERT_EQ(mirrored[i].points.size(), setup[i].points.size());
    for (size_t k = 0; k < setup[i].points.size(); ++k) {
      EXPECT_NEAR(mirrored[i].points[k].x, 6 - setup[i].points[k].x, 1e-5);
      EXPECT_NEAR(mirrored[i].points[k].y, setup[i].points[k].y, 1e-5);
    }
  }
  // The caller sets the animation again; a second flip and rebuild restores the facing.
  ASSERT_TRUE(a->SetAnimation(0, "turn", true));
  a->initialFlipX = false;
  a->Rebuild();
  // The points are compared exactly: flipping back must bring the original coordinates again, with
  // no error building up over repeated flips.
  EXPECT_EQ(Hand(Shapes(*a))->points, Hand(setup)->points);
}

TEST_F(SkeletonComponent, TemplateFieldsStartTheAnimationAtCreation) {
  std::vector<std::string> errors;
  auto tpl = Template::Parse(nlohmann::json::parse(R"({"name": "Hero", "position": [1, 2], "components": [
      {"type": "SkeletonAnimation", "skeleton": "Probe", "initialFlipX": true, "animationName": "wave",
       "loop": false, "timeScale": 0.5, "tint": "#FF000080"}]})"),
                             "inline", errors);
  ASSERT_TRUE(tpl) << (errors.empty() ? "" : errors.front());
  GameObject* g = Assets::Instantiate(tpl, nullptr);
  ASSERT_TRUE(g);
  auto* a = g->GetComponent<SkeletonAnimation>();
  ASSERT_TRUE(a);
  // No frame has run yet, so the template's fields were in place when the component was built. In
  // an object made in code they are set after that step.
  EXPECT_EQ(a->currentAnimation(), "wave");
  EXPECT_FALSE(a->currentLoop());
  EXPECT_TRUE(a->flipX());
  engine.RunFrames(60);
  // 60 frames are 1 s, halved by the time scale.
  EXPECT_NEAR(a->trackTime(), 0.5f, 1e-4);
  auto shapes = Shapes(*a);
  ASSERT_FALSE(shapes.empty());
  // The hex alpha 80 is 128 of 255, about 0.502, applied to a body that is opaque by itself.
  EXPECT_NEAR(shapes[0].color.a, 128.0f / 255.0f, 1e-4);
  EXPECT_LT(Hand(shapes)->points[1].x, 1);  // mirrored to the -x side of the object
}

TEST_F(SkeletonComponent, ObjectMadeInCodeIsBuiltBeforeItsFirstFrame) {
  GameObject* g = engine.CreateObject("Late");
  auto* a = g->AddComponent<SkeletonAnimation>();  // creation step runs here, before the fields are set
  a->skeleton = "Probe";
  a->animationName = "turn";
  // The fields alone build nothing; the shapes appear once the first frame has started the
  // component.
  EXPECT_TRUE(Shapes(*a).empty());
  engine.Frame();
  EXPECT_EQ(a->currentAnimation(), "turn");
  EXPECT_TRUE(a->currentLoop());
  EXPECT_EQ(Shapes(*a).size(), 3u);
}

TEST_F(SkeletonComponent, ASkeletonThatDoesNotLoadDrawsNothing) {
  ErrorLines log;
  // This file exists but holds a part on an unknown bone. The component stays usable without data:
  // it draws nothing and refuses animations with a logged line.
  auto* broken = Make("Broken");
  EXPECT_TRUE(log.Any("Broken.skel.json: parts[0] (\"p\"): bone \"nowhere\" is not a bone of this skeleton"));
  EXPECT_EQ(broken->skeletonData(), nullptr);
  EXPECT_TRUE(Shapes(*broken).empty());
  EXPECT_FALSE(broken->SetAnimation(0, "idle", true));
  EXPECT_TRUE(log.Any("animation idle not found in skeleton Broken"));

  auto* missing = Make("Nobody");
  EXPECT_TRUE(log.Any("Nobody.skel.json: cannot be read"));
  EXPECT_TRUE(Shapes(*missing).empty());

  // A name that is not a plain resource name never becomes a path.
  auto* escaping = Make("../Skeletons/Probe");
  EXPECT_TRUE(log.Any("is not a plain resource name"));
  EXPECT_TRUE(Shapes(*escaping).empty());
  EXPECT_EQ(Skeletons::FilePathOf("a/b"), "");
  EXPECT_EQ(Skeletons::FilePathOf(""), "");
}

// --- the shipped characters -------------------------------------------------------

struct Character {
  const char* name;
  std::vector<std::string> animations;
  float minHeight, maxHeight;
};

const std::vector<Character>& Characters() {
  // Built on the first call and kept, so the returned reference stays good for the rest of the
  // run.
  static const std::vector<Character> list = {
      {"Girl", {"idle", "scared", "win", "lose-1", "lose-2", "cry"}, 1.5f, 1.7f},
      {"Thug", {"idle", "walk", "attack", "win", "defeated", "laugh", "dien-giat"}, 1.6f, 2.2f},
      {"Ghoul", {"idle", "walk", "attack", "defeated", "win", "dien-giat"}, 1.0f, 1.6f},
  };
  return list;
}

// Starts inside out, so the first point sets all four sides. Without any shape the width and
// height stay negative, which fails a minimum height check.
struct Bounds {
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  bool finite = true;
  void Add(Vec2 p, float r) {
    // Kept as a flag because the limits would hide a NaN: std::min and std::max, called in this
    // argument order, return the old limit when the new value is NaN. Once false it stays false.
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(r);
    minX = std::min(minX, p.x - r);
    maxX = std::max(maxX, p.x + r);
    minY = std::min(minY, p.y - r);
    maxY = std::max(maxY, p.y + r);
  }
};

Bounds BoundsOf(const std::vector<DrawShape>& shapes) {
  Bounds b;
  for (const auto& s : shapes) {
    if (s.kind == DrawShape::Circle) {
      b.Add(s.center, s.radius);
    } else {
      // A stroke reaches half its width to each side of its points, so that half takes the place
      // of a radius.
      for (Vec2 p : s.points) b.Add(p, s.width / 2);
    }
  }
  return b;
}

class ShippedSkeletons : public SkeletonComponent {
 protected:
  // Replaces the base SetUp instead of calling it, because that would select the fixture root. The
  // inherited TearDown puts back the root saved here.
  void SetUp() override {
    savedRoot = Assets::Root();
    Assets::SetRoot(LUMIWEN_SOURCE_ASSETS);
    Skeletons::ClearCache();
  }
};

TEST_F(ShippedSkeletons, LoadWithTheirAnimationsAndStandOnTheirOrigin) {
  for (const auto& c : Characters()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors;
    EXPECT_TRUE(ValidateSkeletonFile(Skeletons::FilePathOf(c.name), errors)) << (errors.empty() ? "" : errors[0]);
    auto* a = Make(c.name);
    ASSERT_NE(a->skeletonData(), nullptr);
    for (const auto& anim : c.animations) EXPECT_TRUE(a->HasAnimation(anim)) << anim;

    // Measured before an animation is set, so the ground and height limits apply to the setup
    // pose; the moving poses get wider limits below.
    Bounds setup = BoundsOf(Shapes(*a));
    EXPECT_NEAR(setup.minY, 0, 0.05f);  // feet on the object's position
    EXPECT_GE(setup.maxY - setup.minY, c.minHeight);
    EXPECT_LE(setup.maxY - setup.minY, c.maxHeight);

    // Every animation stays finite and near the character's place over its length and a bit past it.
    for (const auto& anim : c.animations) {
      ASSERT_TRUE(a->SetAnimation(0, anim, false));
      // Looks first and then runs 7 frames, so the starting pose is included. The last look comes
      // after 147 frames, 2.45 s into the animation.
      for (int f = 0; f < 150; f += 7) {
        Bounds b = BoundsOf(Shapes(*a));
        EXPECT_TRUE(b.finite) << anim << " frame " << f;
        EXPECT_GT(b.minY, -0.35f) << anim << " frame " << f;
        EXPECT_LT(b.maxX - b.minX, 3.5f) << anim << " frame " << f;
        engine.RunFrames(7);
      }
    }
  }
}

// Renders the three characters at phone size (540x960, orthoSize 8) to a PNG
// for a look, and checks that each face lands where its bones put it.
TEST_F(ShippedSkeletons, RenderAtPhoneSize) {
  auto canvas = Canvas::CreateHeadless(540, 960);
  ASSERT_TRUE(canvas);
  canvas->SetView({0, 4}, 8);
  // The pixel test below repeats these three colour values to recognise bare background, so both
  // places have to change together.
  canvas->Clear({0.86f, 0.91f, 0.95f, 1});
  struct Placed {
    const char* name;
    const char* anim;
    Vec3 at;
    bool flip;
    const char* facePart;
  };
  // The first three entries are the ones whose faces are checked pixel by pixel, so the order
  // matters. The others are there for the picture.
  const std::vector<Placed> placed = {
      {"Thug", "idle", {-2.8f, 0, 0}, false, "face"}, {"Girl", "idle", {0, 0, 0}, false, "face"},
      {"Ghoul", "walk", {2.8f, 0, 0}, true, "head"},  {"Girl", "scared", {-2.5f, 3, 0}, false, "face"},
      {"Girl", "cry", {0, 3, 0}, true, "face"},       {"Girl", "win", {2.5f, 3, 0}, false, "face"},
      {"Thug", "attack", {-2.6f, 6, 0}, false, "face"}, {"Thug", "dien-giat", {0, 6, 0}, false, "face"},
      {"Ghoul", "attack", {2.8f, 6, 0}, true, "head"},
  };
  std::vector<SkeletonAnimation*> anims;
  for (const auto& p : placed) {
    auto* a = Make(p.name, p.at);
    a->initialFlipX = p.flip;
    // The order is needed: the flip is read by Rebuild, and Rebuild drops the animation, so the
    // animation is set last.
    a->Rebuild();
    ASSERT_TRUE(a->SetAnimation(0, p.anim, true));
    anims.push_back(a);
  }
  engine.RunFrames(20);
  std::vector<DrawShape> shapes;
  // CollectShapes adds to the list without emptying it, so one list gathers all the characters for
  // a single draw.
  for (auto* a : anims) a->CollectShapes(shapes);
  DrawShapes(*canvas, shapes);
  // The picture goes to the temporary directory under a fixed name and is left there to be opened,
  // replacing the one from an earlier run.
  const std::string out = (fs::temp_directory_path() / "lumiwen_skeletons_phone.png").string();
  EXPECT_TRUE(canvas->SavePng(out));
  EXPECT_TRUE(fs::exists(out));

  // Each idle or walking character's face is drawn where its bones put it:
  // its inner disc is covered (no background shows) and a good share of it
  // has the face colour (eyes, brows, mouth and hair take the rest).
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(placed[i].name);
    const SkeletonData& d = *anims[i]->skeletonData();
    const PartData& face = d.parts[d.FindPart(placed[i].facePart)];
    SkeletonPose pose;
    anims[i]->ComputePose(pose);
    // Applied from right to left: from the face's bone to the skeleton, then through the flip and
    // the object's place to the world.
    const Affine2 m = anims[i]->SkeletonToWorld() * pose.world[face.bone];
    Vec2 centre;
    float radius = face.radius;
    if (face.shape == PartData::Shape::Polygon) {
      // A polygon has no stored centre, so the average of its points is used, and the distance to
      // the nearest of them stands for the radius.
      for (Vec2 p : face.points) centre += p / static_cast<float>(face.points.size());
      radius = 1e9f;
      for (Vec2 p : face.points) radius = std::min(radius, Distance(p, centre));
    } else {
      centre = face.center;
    }
    const Vec2 px = canvas->WorldToScreen(m.Apply(centre));
    // Four fifths of the radius keeps the disc away from the rim of the face, where neighbouring
    // colours would blend in.
    const float rpx = 0.8f * radius * canvas->pixelsPerUnit();
    ASSERT_GT(rpx, 8) << "a face this small would not read on a phone";
    int inside = 0, skin = 0, background = 0;
    for (int y = static_cast<int>(px.y - rpx); y <= static_cast<int>(px.y + rpx); ++y) {
      for (int x = static_cast<int>(px.x - rpx); x <= static_cast<int>(px.x + rpx); ++x) {
        // The loops walk a square around the centre; this skips its corners, so that inside counts
        // the disc alone.
        if (Distance(Vec2(static_cast<float>(x), static_cast<float>(y)), px) > rpx) continue;
        ++inside;
        const Color c = canvas->PixelAt(x, y);
        // The small tolerance covers rounding to 8 bits: 0.86 stored as 219 of 255 reads back as
        // about 0.8588.
        if (std::abs(c.r - 0.86f) < 0.01f && std::abs(c.g - 0.91f) < 0.01f && std::abs(c.b - 0.95f) < 0.01f) {
          ++background;
        }
        if (std::abs(c.r - face.color.r) < 0.03f && std::abs(c.g - face.color.g) < 0.03f &&
            std::abs(c.b - face.color.b) < 0.03f) {
          ++skin;
        }
      }
    }
    EXPECT_EQ(background, 0);
    // Integer division: of 400 pixels in the disc, more than 50 must have the face colour.
    EXPECT_GT(skin, inside / 8) << skin << " of " << inside;
  }
}

}  // namespace
}  // namespace lw
