// Instantiating a template and running idle frames.
#include <benchmark/benchmark.h>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/data/Template.h"

using namespace lw;

namespace {

// Gives the benchmark a component with a number, an object reference and a creation step; Fields
// ties the JSON keys used in Build200 to the members.
class BenchA : public Component {
 public:
  float speed = 1;
  Ref<GameObject> target;
  static void Fields(FieldList<BenchA>& f) { f.Add("speed", &BenchA::speed).Add("target", &BenchA::target); }
  void OnCreate() override { speed += 1; }
};
LW_REGISTER_COMPONENT(BenchA, Component)
class BenchB : public Component {
 public:
  int count = 0;
  std::string label;
  static void Fields(FieldList<BenchB>& f) { f.Add("count", &BenchB::count).Add("label", &BenchB::label); }
  // Gives the first frame after instantiation a virtual call with real work to do, once per
  // BenchB.
  void OnFirstFrame() override { ++count; }
};
LW_REGISTER_COMPONENT(BenchB, Component)
class BenchC : public Component {
 public:
  Vec2 where;
  bool flag = false;
  static void Fields(FieldList<BenchC>& f) { f.Add("where", &BenchC::where).Add("flag", &BenchC::flag); }
};
LW_REGISTER_COMPONENT(BenchC, Component)

class Idle : public Component {
 public:
  int n = 0;
  // The body is one increment, so the measured frame is mostly the engine's own cost of reaching
  // 1,000 components.
  void OnUpdate() override { ++n; }
};

// 1e9 seconds is over 31 years of game time, so the routine stays suspended for the whole run and
// costs only its waiting.
Routine Sleeper() { co_await WaitForSeconds(1e9); }

// The root plus 199 children gives 200 objects, and with three components each, 600 components.
// Every child's target names N0, so N0 refers to itself.
std::shared_ptr<const Template> Build200() {
  Json root = {{"name", "Root"}, {"children", Json::array()}};
  for (int i = 0; i < 199; ++i) {
    root["children"].push_back(
        {{"name", "N" + std::to_string(i)},
         {"position", {i * 0.1, 1.0}},
         {"components",
          {{{"type", "BenchA"}, {"speed", 2.0}, {"target", "N0"}},
           {{"type", "BenchB"}, {"count", 3}, {"label", "x"}},
           {{"type", "BenchC"}, {"where", {1, 2}}, {"flag", true}}}}});
  }
  root["components"] = {{{"type", "BenchA"}}, {{"type", "BenchB"}}, {{"type", "BenchC"}}};
  std::vector<std::string> errors;
  return Template::Parse(root, "bench", errors);
}

// 200 objects, 3 components each: creation and first-frame steps included.
void BM_Instantiate200x3(benchmark::State& state) {
  Engine engine;
  // Parsed once before the loop, so the timing covers instantiation and not JSON parsing.
  auto tpl = Build200();
  for (auto _ : state) {
    GameObject* g = Assets::Instantiate(tpl, nullptr);
    engine.Frame();  // first-frame steps
    // Destruction is untimed, and it keeps trees from piling up and slowing later iterations.
    state.PauseTiming();
    engine.DestroyImmediate(g);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Instantiate200x3)->Unit(benchmark::kMicrosecond);

// One frame of 1,000 components with an update and 1,000 routines still waiting.
void BM_Frame1000Idle1000Routines(benchmark::State& state) {
  Engine engine;
  for (int i = 0; i < 1000; ++i) {
    GameObject* g = engine.CreateObject("o");
    auto* c = g->AddComponent<Idle>();
    c->StartRoutine(Sleeper());
  }
  // An untimed frame first, so one-off first-frame work stays out of the idle measurement.
  engine.Frame();
  for (auto _ : state) engine.Frame();
}
BENCHMARK(BM_Frame1000Idle1000Routines)->Unit(benchmark::kMicrosecond);

}  // namespace
