// Small helpers for building user-interface objects in scene builders: a canvas root, panels
// and labels laid out by anchors.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/ui/rect_transform.hpp"

#include <string>

namespace engine {
class Text;
}

/// A full-screen root for user-interface objects.
engine::GameObject& CreateCanvas(engine::Engine& engine, std::string name);
/// A child with a RectTransform spanning `anchorMin`..`anchorMax` of its parent.
engine::GameObject& CreateRect(engine::Engine& engine, std::string name, engine::GameObject& parent,
                               glm::vec2 anchorMin = {0, 0}, glm::vec2 anchorMax = {1, 1});
/// A text label filling its rectangle.
engine::Text& CreateLabel(engine::Engine& engine, std::string name, engine::GameObject& parent, std::string text,
                          glm::vec2 anchorMin = {0, 0}, glm::vec2 anchorMax = {1, 1});
