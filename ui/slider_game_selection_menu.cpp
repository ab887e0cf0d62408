/*
 * Slides the panel between two heights on its local y and recolours the mode entries. The handle's
 * toggle and the close event both set isOpen and then call SlideTo.
 */
#include "ui/slider_game_selection_menu.hpp"

#include "engine/tween/tweens.hpp"
#include "engine/ui/graphic.hpp"
#include "game/session_manager.hpp"

#include <nlohmann/json.hpp>

void SliderGameSelectionMenu::Start() {
  // Read before any slide, because both end places are derived from it.
  closedY = transform().localPosition.y;
  CloseSliderMenu += [this] { OnCloseSliderMenu(); };
}

void SliderGameSelectionMenu::SlideTo(float y) {
  // A slide started later wins over one still running, so the panel ends where it was sent.
  engine::Tweens::Of(engine()).LocalMoveY(transform(), y, kSlideSeconds);
}

void SliderGameSelectionMenu::ToggleSliderGameSelectionMenu() {
  // Clearing both entries first leaves neither highlighted when the mode is None.
  freePlay->color = unSelected;
  timeAttack->color = unSelected;
  switch (FieldGoalGame::GameManager::Instance->CurrentGameMode) {
    case GameMode::FreePlay: freePlay->color = selected; break;
    case GameMode::TimeAttack: timeAttack->color = selected; break;
    case GameMode::None: break;
  }
  isOpen = !isOpen;
  // With closedY 100 and offset 210 the panel opens to -110 and closes to 100.
  SlideTo(isOpen ? closedY - offset : closedY);
}

void SliderGameSelectionMenu::OnCloseSliderMenu() {
  // Set rather than flipped, so closing a closed menu keeps it closed.
  isOpen = false;
  SlideTo(closedY);
}

void SliderGameSelectionMenu::Dump(nlohmann::json& fields) const {
  fields["isOpen"] = isOpen;
  fields["localY"] = transform().localPosition.y;
}
