// A bare engine with the user-interface event system and the tweens, a canvas at the
// reference resolution, and helpers to press the pointer. UiWorld stands alone (a table
// case can build one of its own); UiFixture is the same as a test fixture. The log is captured.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/event_system.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"
#include "scenes/ui_builder.hpp"

#include <gtest/gtest.h>

struct UiWorld {
  UiWorld() {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    engine.Provide(std::make_unique<engine::EventSystem>(engine));
    engine.Provide(std::make_unique<engine::Tweens>(engine));
  }

  engine::EventSystem& Events() { return engine.Get<engine::EventSystem>(); }
  engine::Tweens& Tweens() { return engine.Get<engine::Tweens>(); }

  /// A rectangle of `size` canvas units with its lower-left corner at `at` on `parent`.
  engine::RectTransform& Box(const std::string& name, engine::GameObject& parent, glm::vec2 at, glm::vec2 size) {
    auto& rect = *CreateRect(engine, name, parent).GetComponent<engine::RectTransform>();
    rect.pivot = {0, 0};
    rect.Place({0, 0}, at, size);
    return rect;
  }

  /// The name of the topmost object the pointer hits at `point`, or "nothing".
  std::string HitName(glm::vec2 point) {
    engine::Graphic* hit = Events().Raycast(point);
    return hit ? hit->gameObject().name : "nothing";
  }

  /// Presses and releases the pointer at `point` (pixels), one frame each.
  void Click(glm::vec2 point) {
    engine.input.QueuePointer(engine::PointerPhase::Down, point);
    engine.Frame();
    engine.input.QueuePointer(engine::PointerPhase::Up, point);
    engine.Frame();
  }

  engine::Engine engine;
  engine::GameObject& canvas = CreateCanvas(engine, "Canvas");
};

class UiFixture : public ::testing::Test, public UiWorld {};
