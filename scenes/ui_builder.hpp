// Small helpers for building user-interface objects in scene builders: a canvas root, panels,
// labels, images and buttons laid out by anchors.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/rect_transform.hpp"

#include <memory>
#include <string>

namespace engine {
class Button;
class Image;
class Text;
}

/// A full-screen root for user-interface objects: a Canvas at the default reference resolution,
/// scaled so that the whole reference layout fits the screen.
engine::GameObject& CreateCanvas(engine::Engine& engine, std::string name);
/// A child with a RectTransform spanning `anchorMin`..`anchorMax` of its parent.
engine::GameObject& CreateRect(engine::Engine& engine, std::string name, engine::GameObject& parent,
                               glm::vec2 anchorMin = {0, 0}, glm::vec2 anchorMax = {1, 1});
/// A text label filling its rectangle.
engine::Text& CreateLabel(engine::Engine& engine, std::string name, engine::GameObject& parent, std::string text,
                          glm::vec2 anchorMin = {0, 0}, glm::vec2 anchorMax = {1, 1});
/// An image filling its rectangle (a plain colour rectangle when `sprite` is null).
engine::Image& CreateImage(engine::Engine& engine, std::string name, engine::GameObject& parent,
                           std::shared_ptr<engine::Sprite> sprite = nullptr, glm::vec2 anchorMin = {0, 0},
                           glm::vec2 anchorMax = {1, 1});
/// A button on an image, with a centred label child "Text" unless `label` is empty.
engine::Button& CreateButton(engine::Engine& engine, std::string name, engine::GameObject& parent, std::string label = {},
                             glm::vec2 anchorMin = {0, 0}, glm::vec2 anchorMax = {1, 1});
