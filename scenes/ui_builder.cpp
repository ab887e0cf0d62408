/*
 * Builds user-interface objects in layers: CreateRect makes the anchored child that labels and
 * images sit on, and a button is an image with a Button component and, when asked, a label beneath
 * it. Each helper returns the component or object just made, so that callers can go on setting it
 * up.
 */
#include "scenes/ui_builder.hpp"

#include "engine/ui/button.hpp"
#include "engine/ui/canvas.hpp"
#include "engine/ui/graphic.hpp"

engine::GameObject& CreateCanvas(engine::Engine& engine, std::string name) {
  engine::GameObject& canvas = engine.CreateObject(std::move(name));
  canvas.AddComponent<engine::RectTransform>();
  // Screens wider than the reference scale by their height, so that the whole layout stays on
  // them; taller ones by their width, so that it spans them.
  auto& root = canvas.AddComponent<engine::Canvas>();
  const glm::vec2 screen(engine.screenSize);
  // Compares the two aspect ratios by cross-multiplying, which needs no division. With a 1000 by
  // 2000 reference, a 1500 by 2000 screen gives 3,000,000 > 2,000,000, so height decides (1);
  // equal ratios give 0. It is worked out once, from the screen size at creation.
  root.matchWidthOrHeight = screen.x * root.referenceResolution.y > screen.y * root.referenceResolution.x ? 1.0f : 0.0f;
  return canvas;
}

engine::GameObject& CreateRect(engine::Engine& engine, std::string name, engine::GameObject& parent,
                               glm::vec2 anchorMin, glm::vec2 anchorMax) {
  engine::GameObject& object = engine.CreateObject(std::move(name), &parent.transform);
  auto& rect = object.AddComponent<engine::RectTransform>();
  rect.anchorMin = anchorMin;
  rect.anchorMax = anchorMax;
  return object;
}

engine::Text& CreateLabel(engine::Engine& engine, std::string name, engine::GameObject& parent, std::string text,
                          glm::vec2 anchorMin, glm::vec2 anchorMax) {
  auto& label = CreateRect(engine, std::move(name), parent, anchorMin, anchorMax).AddComponent<engine::Text>();
  label.text = std::move(text);
  // Labels take no pointer hits, so that a press on a button's text reaches the image behind it.
  label.raycastTarget = false;
  return label;
}

engine::Image& CreateImage(engine::Engine& engine, std::string name, engine::GameObject& parent,
                           std::shared_ptr<engine::Sprite> sprite, glm::vec2 anchorMin, glm::vec2 anchorMax) {
  auto& image = CreateRect(engine, std::move(name), parent, anchorMin, anchorMax).AddComponent<engine::Image>();
  image.sprite = std::move(sprite);
  return image;
}

engine::Button& CreateButton(engine::Engine& engine, std::string name, engine::GameObject& parent, std::string label,
                             glm::vec2 anchorMin, glm::vec2 anchorMax) {
  engine::Image& image = CreateImage(engine, std::move(name), parent, nullptr, anchorMin, anchorMax);
  auto& button = image.gameObject().AddComponent<engine::Button>();
  // The label object is not returned; callers find it as the child "Text".
  if (!label.empty()) CreateLabel(engine, "Text", image.gameObject(), std::move(label)).alignment = engine::TextAnchor::MiddleCenter;
  return button;
}
