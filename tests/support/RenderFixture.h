// The renderer on a headless canvas, for the tests of what is drawn: a
// 200 x 400 canvas, a camera 5 units tall, colour probes in world and screen.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer2D.h"
#include "platform/render/ShapeRenderer.h"
#include "platform/ui/UIRenderer.h"

namespace lw {

// Builds a fresh engine, headless canvas, renderer with a UI pass and camera for each test. A test
// adds boxes to the engine and, once a frame is drawn, reads pixels back by world or screen point
// to compare them with the colours here.
constexpr int kW = 200, kH = 400;
constexpr Color kSky{0.8f, 0.9f, 1.0f, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kGreen{0, 1, 0, 1};

// The default tolerance is three steps of an 8-bit channel, which absorbs rounding. Alpha is not
// compared.
inline bool Near(Color a, Color b, float tol = 3.0f / 255.0f) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

inline std::string Str(Color c) {
  std::string s = "(";
  s += std::to_string(c.r);
  s += ", ";
  s += std::to_string(c.g);
  s += ", ";
  s += std::to_string(c.b);
  s += ")";
  return s;
}

class Renderer2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The screen size is global, so it is saved before anything else and put back in TearDown for
    // the next test.
    savedW = Screen::width;
    savedH = Screen::height;
    canvas = Canvas::CreateHeadless(kW, kH);
    ASSERT_NE(canvas, nullptr);
    renderer = std::make_unique<Renderer2D>(*canvas);
    renderer->AddScreenPass(&uiPass);
    GameObject* cam = engine.CreateObject("Main Camera");
    cam->SetLocalPosition({0, 0, -10});
    camera = cam->AddComponent<Camera>();
    // The size is half the view's height: 400 / (2 * 5) = 40, so the 200-pixel width shows 5
    // units.
    camera->orthographicSize = 5;  // 40 pixels per unit on a 400-pixel-tall canvas
    camera->backgroundColor = kSky;
  }
  void TearDown() override { Screen::Set(savedW, savedH); }

  ShapeRenderer* Box(const std::string& name, Vec2 pos, Vec2 size, Color color, GameObject* parent = nullptr) {
    GameObject* g = engine.CreateObject(name, parent);
    g->SetLocalPosition(pos);
    auto* s = g->AddComponent<ShapeRenderer>();
    s->size = size;
    s->color = color;
    return s;
  }
  Color AtWorld(Vec2 w) const {
    const Vec2 s = canvas->WorldToScreen(w);
    return canvas->PixelAt(static_cast<int>(s.x), static_cast<int>(s.y));
  }
  Color AtScreen(Vec2 px) const { return canvas->PixelAt(static_cast<int>(px.x), static_cast<int>(px.y)); }

  Engine engine;
  std::unique_ptr<Canvas> canvas;
  UIRenderer uiPass;
  // Declared after the canvas and uiPass it was given, so it is destroyed before them.
  std::unique_ptr<Renderer2D> renderer;
  Camera* camera = nullptr;
  int savedW = 0, savedH = 0;
};

}  // namespace lw
