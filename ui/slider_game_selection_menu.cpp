#include "ui/slider_game_selection_menu.hpp"

#include "engine/tween/tweens.hpp"
#include "engine/ui/graphic.hpp"
#include "game/session_manager.hpp"

#include <nlohmann/json.hpp>

void SliderGameSelectionMenu::Start() {
  CloseSliderMenu += [this] { OnCloseSliderMenu(); };
}

void SliderGameSelectionMenu::Slide(float by) {
  engine::Tweens::Of(engine()).LocalMoveY(transform(), transform().localPosition.y + by, kSlideSeconds);
}

void SliderGameSelectionMenu::ToggleSliderGameSelectionMenu() {
  freePlay->color = unSelected;
  timeAttack->color = unSelected;
  switch (FieldGoalGame::GameManager::Instance->CurrentGameMode) {
    case GameMode::FreePlay: freePlay->color = selected; break;
    case GameMode::TimeAttack: timeAttack->color = selected; break;
    case GameMode::None: break;
  }
  if (isOpen) {
    isOpen = false;
    Slide(offset);
  } else {
    Slide(-offset);
    isOpen = true;
  }
}

void SliderGameSelectionMenu::OnCloseSliderMenu() {
  // Sliding a closed menu up again would push its handle off the screen for good.
  if (!isOpen) return;
  isOpen = false;
  Slide(offset);
}

void SliderGameSelectionMenu::Dump(nlohmann::json& fields) const {
  fields["isOpen"] = isOpen;
  fields["localY"] = transform().localPosition.y;
}
