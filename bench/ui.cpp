// The user interface's per-frame costs on a canvas of a few hundred elements: placing every
// rectangle on the screen (what drawing needs each frame) one by one and by one walk down the
// hierarchy, a pointer hit test, a whole frame with the controls' look updates and a tap, and
// 20 tweens stepping. All CPU time per frame.
#include "engine/core/log.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/event_system.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/layout_group.hpp"
#include "scenes/ui_builder.hpp"

#include <benchmark/benchmark.h>

namespace {

// 20 panels in canvas groups, each a column of 15 rows holding a button image and a label:
// 20 + 20 × 15 × 2 = 620 rectangles.
struct Screen {
  explicit Screen(int panels = 20, int rows = 15) {
    engine::Log::SetEcho(nullptr);
    engine.Provide(std::make_unique<engine::EventSystem>(engine));
    engine.Provide(std::make_unique<engine::Tweens>(engine));
    engine::GameObject& canvas = CreateCanvas(engine, "Canvas");
    for (int p = 0; p < panels; ++p) {
      const float x = static_cast<float>(p % 4) * 0.25f, y = static_cast<float>(p / 4) * 0.2f;
      engine::GameObject& panel = CreateRect(engine, "Panel" + std::to_string(p), canvas, {x, y}, {x + 0.25f, y + 0.2f});
      panel.AddComponent<engine::CanvasGroup>();
      auto& column = panel.AddComponent<engine::VerticalLayoutGroup>();
      column.childSize = 24;
      column.spacing = 1;
      for (int r = 0; r < rows; ++r) {
        engine::Button& button = CreateButton(engine, "Row" + std::to_string(r), panel, "row " + std::to_string(r));
        button.transform().localScale = glm::vec3(1.0f + 0.01f * static_cast<float>(r));
      }
      groups.push_back(panel.GetComponent<engine::CanvasGroup>());
    }
    for (engine::GameObject* object : engine.Objects())
      if (auto* rect = object->GetComponent<engine::RectTransform>()) rects.push_back(rect);
    engine.Frame();
  }

  engine::Engine engine;
  std::vector<engine::RectTransform*> rects;
  std::vector<engine::CanvasGroup*> groups;
};

void LayoutEveryRectangle(benchmark::State& state) {
  Screen screen;
  for (auto _ : state)
    for (engine::RectTransform* rect : screen.rects) benchmark::DoNotOptimize(rect->ScreenCorners());
  state.counters["rectangles"] = static_cast<double>(screen.rects.size());
}
BENCHMARK(LayoutEveryRectangle)->Unit(benchmark::kMicrosecond);

void Walk(const engine::GameObject& object, const engine::Placement& parent, const engine::RectTransform* parentRect) {
  const auto* rect = object.GetComponent<engine::RectTransform>();
  const engine::Placement placement = rect ? rect->PlacedIn(parent, parentRect) : parent;
  benchmark::DoNotOptimize(placement);
  for (const engine::Transform* child : object.transform.Children())
    Walk(child->gameObject(), placement, rect ? rect : parentRect);
}

// The way a renderer places what it draws: each rectangle from its parent's placement.
void LayoutByOneWalkDown(benchmark::State& state) {
  Screen screen;
  const engine::GameObject& canvas = *screen.engine.Find("Canvas");
  for (auto _ : state) Walk(canvas, engine::RectTransform::ScreenPlacement(screen.engine), nullptr);
}
BENCHMARK(LayoutByOneWalkDown)->Unit(benchmark::kMicrosecond);

void HitTestOnePoint(benchmark::State& state) {
  Screen screen;
  auto& events = screen.engine.Get<engine::EventSystem>();
  for (auto _ : state) benchmark::DoNotOptimize(events.Raycast({700, 1500}));
}
BENCHMARK(HitTestOnePoint)->Unit(benchmark::kMicrosecond);

// A whole engine frame with a press and release: the buttons' looks, the hit tests, the click.
void FrameWithATap(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    screen.engine.input.QueuePointer(engine::PointerPhase::Down, {700, 1500});
    screen.engine.input.QueuePointer(engine::PointerPhase::Up, {700, 1500});
    screen.engine.Frame();
  }
}
BENCHMARK(FrameWithATap)->Unit(benchmark::kMicrosecond);

// 20 tweens that never finish within the run: fades on the panels' groups.
void TwentyTweensStep(benchmark::State& state) {
  Screen screen;
  auto& tweens = screen.engine.Get<engine::Tweens>();
  for (engine::CanvasGroup* group : screen.groups) tweens.Fade(*group, 0, 1e9f);
  for (auto _ : state) {
    screen.engine.time.time += 1.0 / 60.0;
    tweens.LateFrame();
  }
  benchmark::DoNotOptimize(screen.groups.front()->alpha);
}
BENCHMARK(TwentyTweensStep)->Unit(benchmark::kMicrosecond);

}  // namespace
