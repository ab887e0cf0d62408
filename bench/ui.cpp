// The user interface's per-frame costs on a canvas of a few hundred elements: placing every
// rectangle on the screen (what drawing needs each frame) one by one and by one walk down the
// hierarchy, a pointer hit test, a whole frame with the controls' look updates and a tap, and
// 20 tweens stepping; and placing every entry of a scrolling row of 1,024 to 16,384 entries
// (the face-paint catalogue's shape) after one of them was resized, which must grow linearly
// with the entries, beside the bare walk over them that reads their sizes. All CPU time.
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

// A scrolling row that fits its content, of `entries` image entries of 120 units across.
struct Row {
  explicit Row(int entries) {
    engine::Log::SetEcho(nullptr);
    engine::GameObject& canvas = CreateCanvas(engine, "Canvas");
    engine::GameObject& strip = CreateRect(engine, "Strip", canvas, {0, 0.1f}, {1, 0.2f});
    engine::GameObject& content = CreateRect(engine, "Content", strip, {0, 0}, {0, 1});
    row = &content.AddComponent<engine::HorizontalLayoutGroup>();
    row->spacing = 64;
    row->fitContent = true;
    for (int i = 0; i < entries; ++i) {
      engine::GameObject& entry = CreateRect(engine, "Entry" + std::to_string(i), content, {0.5f, 0.5f}, {0.5f, 0.5f});
      entry.AddComponent<engine::Image>();
      rects.push_back(entry.GetComponent<engine::RectTransform>());
      rects.back()->SetSizeDelta({120, 120});
    }
  }

  engine::Engine engine;
  engine::HorizontalLayoutGroup* row = nullptr;
  std::vector<engine::RectTransform*> rects;
};

void PlaceEveryEntryOfARowAfterAResize(benchmark::State& state) {
  Row row(static_cast<int>(state.range(0)));
  float size = 120;
  for (auto _ : state) {
    row.rects.front()->SetSizeDelta({size += 1, 120});
    for (engine::RectTransform* rect : row.rects) benchmark::DoNotOptimize(rect->ScreenCorners());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(PlaceEveryEntryOfARowAfterAResize)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// The least any layout of the row does: each entry's size read once, in order.
void BareWalkOverTheRowsEntries(benchmark::State& state) {
  Row row(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    float along = 0;
    for (const engine::Transform* child : row.row->transform().Children())
      along += child->gameObject().GetComponent<engine::RectTransform>()->SizeDelta().x + row.row->spacing;
    benchmark::DoNotOptimize(along);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BareWalkOverTheRowsEntries)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace
