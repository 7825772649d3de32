// Movers, the saw's contact rule, the beam renderer, the scanning laser, the
// carrying thorn and the enemy stopper, on small fixture levels.
#include <gtest/gtest.h>

#include "characters/Characters.h"
#include "mechanisms/CyclingHazards.h"
#include "mechanisms/Lasers.h"
#include "mechanisms/MoverContacts.h"
#include "mechanisms/ObjMove.h"
#include "mechanisms/ThreatCue.h"
#include "platform/render/LineRenderer.h"
#include "support/MechanismFixture.h"

using namespace lw;

namespace {

class MoversAndBeamsTest : public lw::testing::MechanismFixture {};

std::string Marks(float x1, float x2, float y) {
  return R"({"name": "A", "position": [)" + std::to_string(x1) + ", " + std::to_string(y) + R"(]}, {"name": "B", "position": [)" +
         std::to_string(x2) + ", " + std::to_string(y) + "]}";
}

TEST_F(MoversAndBeamsTest, MoverStandingOnItsSecondMarkRestsThereFirstThenHeadsBack) {
  StartWith(Marks(-2, 2, 0) + R"(, {"name": "Cart", "position": [2, 0],
      "components": [{"type": "TrapBird", "pos1": "A", "pos2": "B", "trapMove": "Cart", "speed": 4, "timeDelay": 0.5}]})");
  GameObject* cart = Find("Cart");
  auto* mover = cart->GetComponent<TrapBird>();
  Seconds(0.55);  // the start delay is over: it arrives at once and rests
  EXPECT_FALSE(mover->contacMove);
  EXPECT_EQ(mover->target.get(), Find("A"));
  EXPECT_FLOAT_EQ(cart->position().x, 2);
  EXPECT_GT(mover->SecondsUntilActs(), 0.3);
  Seconds(0.5);
  EXPECT_LT(cart->position().x, 2);  // on its way to A, 4 units a second
  Seconds(0.5);
  EXPECT_NEAR(cart->position().x, 2 - 4 * 0.5f, 4.0f / 60 + 0.1f);
}

TEST_F(MoversAndBeamsTest, BirdKeepsFlyingWhenItsCharacterDiesButObjMoveStops) {
  StartWith(Marks(-3, 3, -6) + R"(,
      {"name": "Walker", "template": "Prefabs/Thug", "position": [-3, -6],
       "components": [{"type": "ObjMove", "pos1": "A", "pos2": "B", "trapMove": "Walker", "speed": 1, "isCharacter": true}]},
      {"name": "Flyer", "template": "Prefabs/Ghoul", "position": [-3, -2],
       "components": [{"type": "TrapBird", "pos1": "A", "pos2": "B", "trapMove": "Flyer", "speed": 1}]})");
  GameObject* walker = Find("Walker");
  GameObject* flyer = Find("Flyer");
  Seconds(0.5);
  walker->GetComponent<Characters>()->isDead = true;
  flyer->GetComponent<Characters>()->isDead = true;
  // In the level's own space: with every enemy out the level is won, and the
  // win popup shrinks the level and slides it onto its board.
  const float wx = walker->localPosition().x, fx = flyer->localPosition().x;
  Seconds(0.5);
  EXPECT_FLOAT_EQ(walker->localPosition().x, wx);
  EXPECT_FALSE(walker->GetComponent<ObjMove>()->trapMove);
  EXPECT_GT(flyer->localPosition().x, fx + 0.4f);
}

TEST_F(MoversAndBeamsTest, SawHaltsWhileAHazardHoldsItAndThenMovesItsOwnObject) {
  StartWith(Marks(-3, 3, 0) + R"(, {"name": "Carriage", "position": [-3, 1]},
      {"name": "Saw", "position": [-3, 0],
       "components": [{"type": "TrapSawLv65", "pos1": "A", "pos2": "B", "trapMove": "Carriage", "speed": 2}]})" +
            ", " + Box("Rock", {0, -4}, {0.5f, 0.5f}, "Dangerous") + ", " + Box("Crate", {1, -4}, {0.5f, 0.5f}));
  auto* saw = Get<TrapSawLv65>("Saw");
  GameObject* carriage = Find("Carriage");
  Seconds(0.5);
  EXPECT_GT(carriage->position().x, -2.5f);  // the carriage travels, the saw's object does not
  EXPECT_FLOAT_EQ(saw->gameObject()->position().x, -3);
  Collision2D crate, rock;
  crate.gameObject = Find("Crate");
  rock.gameObject = Find("Rock");
  saw->OnCollisionBegin(crate);  // not a hazard: nothing
  EXPECT_TRUE(saw->trapMove);
  saw->OnCollisionBegin(rock);
  EXPECT_FALSE(saw->trapMove);
  const float held = carriage->position().x;
  Seconds(0.3);
  EXPECT_FLOAT_EQ(carriage->position().x, held);
  saw->OnCollisionEnd(rock);
  Seconds(0.3);
  EXPECT_FLOAT_EQ(carriage->position().x, held);
  EXPECT_GT(saw->gameObject()->position().x, -2.6f);  // from now on the saw itself travels
}

std::string Beam(bool isLeft, float rotation = 0) {
  return R"({"name": "Emitter", "position": [0, -3], "rotation": )" + std::to_string(rotation) + R"(,
      "components": [{"type": "CutLazer", "laserFirePoint": "Emitter/Fire", "lineRenderer": "Emitter/Ray",
                      "impact": "Emitter/Glow", "isLeft": )" + (isLeft ? "true" : "false") + R"(}],
      "children": [{"name": "Fire", "position": [0.3, 0]},
                   {"name": "Ray", "components": [{"type": "LineRenderer"}]},
                   {"name": "Glow", "components": [{"type": "ShapeRenderer", "shape": "Circle"}]}]})";
}

TEST_F(MoversAndBeamsTest, BeamEndsOnThePlayerLayerObjectInItsWayOrRunsItsDefaultLength) {
  StartWith(Beam(false) + R"(,
      {"name": "Wall", "layer": "Player", "position": [3, -3], "components": [{"type": "BoxCollider2D", "size": [0.4, 4]}]},
      {"name": "Post", "position": [1.5, -3], "components": [{"type": "BoxCollider2D", "size": [0.2, 0.5]}]})");
  auto* beam = Get<CutLazer>("Emitter");
  auto* ray = Get<LineRenderer>("Emitter/Ray");
  Frames(2);
  // The post is not on the "Player" layer: the beam runs through it to the wall.
  ASSERT_EQ(ray->positionCount(), 2);
  EXPECT_NEAR(ray->GetPosition(0).x, 0.3f, 1e-4f);
  EXPECT_NEAR(ray->GetPosition(1).x, 2.8f, 1e-3f);
  EXPECT_NEAR(ray->GetPosition(1).y, -3, 1e-3f);
  EXPECT_NEAR(Find("Emitter/Glow")->position().x, 2.8f, 1e-3f);
  Find("Wall")->SetActive(false);
  Find("Post")->SetActive(false);
  Frames(2);
  // Nothing in front: the default length along the fire point's axis, from the fire point.
  EXPECT_NEAR(beam->beamEnd().x, 0.3f + 10, 1e-3f);
  EXPECT_NEAR(beam->beamEnd().y, -3, 1e-3f);
}

// The beam stops on a "Player" object only while something lies ahead of
// the laser itself too: with the fire point off to one side, what stands in
// front of the fire point alone leaves the beam its default length. One
// laser a case, each on a height of its own.
TEST_F(MoversAndBeamsTest, BeamStopsOnlyWhenTheLaserItselfHasSomethingAhead) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;  // at heights relative to the laser's
    float endX;
  };
  const std::string wall = R"("layer": "Player", "components": [{"type": "BoxCollider2D", "size": [0.4, 4]}])";
  const std::string block = R"("layer": "Player", "components": [{"type": "BoxCollider2D", "size": [0.4, 0.4]}])";
  const std::string post = R"("components": [{"type": "BoxCollider2D", "size": [0.2, 0.5]}])";
  const std::vector<Case> cases = {
      {"nothing ahead", {}, 0.3f + 10},
      {"a player object ahead of both", {"[3, 0.5], " + wall}, 2.8f},
      {"a player object ahead of the fire point only", {"[3, 1], " + block}, 0.3f + 10},
      {"that one, and another object ahead of the laser", {"[3, 1], " + block, "[6, 0], " + post}, 2.8f},
  };
  std::string level;
  for (size_t i = 0; i < cases.size(); ++i) {
    const float y = -3 + 6.0f * static_cast<float>(i);
    const std::string n = std::to_string(i);
    if (!level.empty()) level += ", ";
    level += R"({"name": "Emitter)" + n + R"(", "position": [0, )" + std::to_string(y) + R"(],
        "components": [{"type": "CutLazer", "laserFirePoint": "Emitter)" + n + R"(/Fire", "lineRenderer": "Emitter)" +
             n + R"(/Ray"}],
        "children": [{"name": "Fire", "position": [0.3, 1]},
                     {"name": "Ray", "components": [{"type": "LineRenderer"}]}]})";
    for (size_t k = 0; k < cases[i].objects.size(); ++k) {
      const std::string& o = cases[i].objects[k];
      // "[x, dy], fields": placed dy above the laser.
      const size_t comma = o.find(','), close = o.find(']');
      const float dy = std::stof(o.substr(comma + 1, close - comma - 1));
      level += R"(, {"name": "Thing)" + n + "_" + std::to_string(k) + R"(", "position": [)" + o.substr(1, comma - 1) +
               ", " + std::to_string(y + dy) + "], " + o.substr(close + 3) + "}";
    }
  }
  StartWith(level);
  Frames(2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Vec2 end = Get<CutLazer>("Emitter" + std::to_string(i))->beamEnd();
    EXPECT_NEAR(end.x, cases[i].endX, 1e-3f);
    EXPECT_NEAR(end.y, -3 + 6.0f * static_cast<float>(i) + 1, 1e-3f);
  }
}

// The glow follows the beam's end as things come and go in its way, and
// goes back there when something else moves it. (A move by code reaches the
// physics world with the step after the updates: the beam sees it a frame on.)
TEST_F(MoversAndBeamsTest, GlowStaysOnTheBeamsEnd) {
  StartWith(Beam(false) + R"(,
      {"name": "Wall", "layer": "Player", "position": [3, -3], "components": [{"type": "BoxCollider2D", "size": [0.4, 4]}]})");
  GameObject* glow = Find("Emitter/Glow");
  GameObject* wall = Find("Wall");
  Frames(2);
  EXPECT_NEAR(glow->position().x, 2.8f, 1e-3f);
  wall->SetPosition({5, -3, 0});
  Frames(2);
  EXPECT_NEAR(glow->position().x, 4.8f, 1e-3f);
  glow->SetPosition({-1, 7, glow->position().z});
  Frames(1);
  EXPECT_NEAR(glow->position().x, 4.8f, 1e-3f);
  EXPECT_NEAR(glow->position().y, -3, 1e-3f);
  Find("Emitter")->SetPosition({0, -2, 0});  // carries the glow along, off the end
  Frames(2);
  EXPECT_NEAR(glow->position().x, 4.8f, 1e-3f);
  EXPECT_NEAR(glow->position().y, -2, 1e-3f);
  const LineRenderer* ray = Get<LineRenderer>("Emitter/Ray");
  EXPECT_NEAR(ray->GetPosition(0).y, -2, 1e-4f);
  EXPECT_NEAR(ray->GetPosition(1).x, 4.8f, 1e-3f);
}

TEST_F(MoversAndBeamsTest, LeftBeamPointsAlongTheNegativeRightAxis) {
  StartWith(Beam(true, 90) + R"(,
      {"name": "Floor", "layer": "Player", "position": [0, -5.5], "components": [{"type": "BoxCollider2D", "size": [4, 0.2]}]})");
  Frames(2);
  // Turned a quarter left, the right axis points up; isLeft sends the beam down.
  const Vec2 end = Get<CutLazer>("Emitter")->beamEnd();
  EXPECT_NEAR(end.x, 0, 1e-3f);
  EXPECT_NEAR(end.y, -5.4f, 1e-3f);
}

TEST_F(MoversAndBeamsTest, ScanningLaserFiresOnceAtTheFirstEnemyInItsStretch) {
  StartWith(R"({"name": "Laser", "position": [4, -5.2],
      "components": [{"type": "TrapLazeLv67", "laze_on": "Laser/On", "laze_off": "Laser/Off"}],
      "children": [{"name": "On", "components": [{"type": "ShapeRenderer"}]},
                   {"name": "Off", "active": false, "components": [{"type": "ShapeRenderer"}]}]},
      {"name": "Near", "template": "Prefabs/Thug", "position": [1, -6]},
      {"name": "Shielded", "template": "Prefabs/Thug", "position": [-2, -6]})",
            "\"otherCharacters\": [\"Near\", \"Shielded\"]");
  auto* near = Get<OtherCharacter>("Near");
  auto* shielded = Get<OtherCharacter>("Shielded");
  Frames(2);
  EXPECT_TRUE(Get<TrapLazeLv67>("Laser")->checkIsDie);
  EXPECT_TRUE(near->isDead);
  EXPECT_EQ(near->anim->currentAnimation(), "dien-giat");
  EXPECT_TRUE(near->anim->currentLoop());
  EXPECT_FALSE(Find("Laser/On")->activeSelf());
  EXPECT_TRUE(Find("Laser/Off")->activeSelf());
  // It has fired: the enemy behind stays untouched even once the first is gone.
  near->gameObject()->SetActive(false);
  Frames(5);
  EXPECT_FALSE(shielded->isDead);
}

TEST_F(MoversAndBeamsTest, ThornCarriesTheLineWhileTheyTouch) {
  StartWith(Marks(-1, 3, -2) + R"(, {"name": "Thorn", "tag": "Dangerous", "position": [-1, -2],
      "components": [{"type": "Rigidbody2D", "bodyType": "Kinematic"}, {"type": "BoxCollider2D", "size": [3, 0.3]},
                     {"type": "TrapThornMoveLv61"},
                     {"type": "ObjMove", "pos1": "A", "pos2": "B", "trapMove": "Thorn", "speed": 1, "timeDelay": 1.5}]})");
  Stroke(HorizontalStroke(-1.5f, -0.5f, -1));
  GameObject* line = gc->lineObject();
  GameObject* thorn = Find("Thorn");
  ASSERT_TRUE(RunUntil([&] { return line->parent() == thorn; }, 1.5));
  Seconds(1.3);  // the thorn has started to move
  const float lineX = line->position().x, thornX = thorn->position().x;
  Seconds(1);
  EXPECT_NEAR(thorn->position().x - thornX, 1.0f, 0.05f);
  EXPECT_NEAR(line->position().x - lineX, 1.0f, 0.05f);
  EXPECT_EQ(line->parent(), thorn);
}

TEST_F(MoversAndBeamsTest, StopperHaltsTheMoverOfEveryEnemyThatHasOne) {
  StartWith(Marks(-3, 4, -6) + R"(,
      {"name": "Walker", "template": "Prefabs/Thug", "position": [4, -6],
       "components": [{"type": "ObjMove", "pos1": "B", "pos2": "A", "trapMove": "Walker", "speed": 0.5}]},
      {"name": "Carried", "template": "Prefabs/Ghoul", "position": [2, -6],
       "components": [{"type": "ObjMove", "pos1": "B", "pos2": "A", "trapMove": "Carried", "speed": 0.5}]},
      {"name": "Still", "template": "Prefabs/Ghoul", "position": [0, -6]},
      {"name": "Gong", "position": [0, -1], "components": [{"type": "BoxCollider2D", "size": [3, 0.3]},
                                                           {"type": "CheckStopObjMoveLv51"}]})",
            "\"otherCharacters\": [\"Walker\", \"Still\", \"Carried\"]");
  Stroke(HorizontalStroke(-1, 1, 1));
  ASSERT_TRUE(RunUntil([&] { return !Get<ObjMove>("Walker")->trapMove; }, 2));
  EXPECT_FALSE(Get<ObjMove>("Carried")->trapMove);
  const float x = Find("Walker")->position().x;
  Seconds(0.5);
  EXPECT_FLOAT_EQ(Find("Walker")->position().x, x);
}

TEST_F(MoversAndBeamsTest, GateShakesOnlyInTheLastMomentsBeforeItSetsOff) {
  StartWith(R"({"name": "Down", "position": [0, 0]}, {"name": "Up", "position": [0, 3]},
      {"name": "Gate", "position": [0, 0],
       "components": [{"type": "ObjMove", "pos1": "Down", "pos2": "Up", "trapMove": "Gate", "speed": 2, "timeDelay": 1.2},
                      {"type": "ThreatCue", "threat": "Gate", "look": "Gate/Picture", "lead": 0.5}],
       "children": [{"name": "Picture", "components": [{"type": "ShapeRenderer"}]}]})");
  GameObject* picture = Find("Gate/Picture");
  auto widest = [&](double seconds) {
    float w = 0;
    for (double end = Now() + seconds; Now() < end;) {
      Frames(1);
      w = std::max(w, std::fabs(picture->localPosition().x));
    }
    return w;
  };
  EXPECT_EQ(widest(0.6), 0);       // more than half a second to go: still
  EXPECT_GT(widest(0.5), 0.03f);   // the last half second: it shakes
  ASSERT_TRUE(RunUntil([&] { return Find("Gate")->position().y > 0; }, 0.2));
  EXPECT_EQ(picture->localPosition().x, 0);  // set off: back in place, and on its way
}

TEST_F(MoversAndBeamsTest, BeamBlinksBeforeItComesBackOn) {
  StartWith(R"({"name": "Laser", "position": [0, 5],
      "components": [{"type": "LineRenderer", "positions": [[-4, 0], [4, 0]]}, {"type": "BoxCollider2D", "size": [8, 0.2]},
                     {"type": "TrapLaze", "sprite": "Laser", "col": "Laser", "timeLazeOn": 0.5, "timeLazeOff": 1.0},
                     {"type": "ThreatCue", "threat": "Laser", "look": "Laser/Warn", "lead": 0.4, "style": "Blink"}],
      "children": [{"name": "Warn", "components": [{"type": "ShapeRenderer"}]}]})");
  GameObject* warn = Find("Laser/Warn");
  int hidden = 0;
  for (int f = 0; f < 88; ++f) {  // on, then the off phase until just before the beam is back
    Frames(1);
    if (Now() < 1.0) {
      EXPECT_TRUE(warn->activeSelf()) << Now();
    }
    hidden += warn->activeSelf() ? 0 : 1;
  }
  EXPECT_GT(hidden, 0);
  Seconds(0.1);  // past the switch back on
  EXPECT_TRUE(warn->activeSelf());
  EXPECT_TRUE(Get<TrapLaze>("Laser")->isOn());
}

}  // namespace
