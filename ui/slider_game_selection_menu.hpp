// The in-game slide-down menu: the two game modes (the running one highlighted), the AR /
// non-AR switch and leave. It only slides itself and colours its mode entries; the entries
// call the game flow controller, which closes the menu through CloseSliderMenu.
// Main thread only; owned by the menu panel's GameObject, whose transform is what slides.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/core/event.hpp"

#include <glm/vec4.hpp>

namespace engine {
class Text;
}

class SliderGameSelectionMenu : public engine::Component {
public:
  static constexpr float kSlideSeconds = 0.25f;

  /// Raised by the controller to close the menu.
  engine::Event<> CloseSliderMenu;
  glm::vec4 unSelected{1.0f};  ///< colour of a mode entry that is not the running mode
  glm::vec4 selected{1.0f};    ///< colour of the running mode's entry
  engine::Text* freePlay = nullptr;
  engine::Text* timeAttack = nullptr;
  /// The menu is slid down.
  bool isOpen = false;
  /// Length of the slide along the panel's local y.
  float offset = 210;

  void Start() override;
  /// Bound to the handle: refreshes the highlight, then opens a closed menu or closes an open
  /// one. Open and closed are fixed places (closed where the scene put the panel, open
  /// `offset` below it): each slide ends on one of them, however quickly presses follow.
  void ToggleSliderGameSelectionMenu();
  /// Slides the menu to its closed place.
  void OnCloseSliderMenu();
  void Dump(nlohmann::json& fields) const override;

private:
  void SlideTo(float y);
  float closedY = 0;
};
