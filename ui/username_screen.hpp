// The player details form: user name, e-mail address, phone number and postal code, and
// the acceptance of the terms. Its next button is enabled only while the form is complete;
// confirming stores the four details in the preference store. A fading screen, shown by the
// game flow controller after the instructions while a detail is missing.
// Main thread only; owned by its GameObject (with the screen's CanvasGroup).
#pragma once

#include "ui/game_screen.hpp"

namespace engine {
class Button;
class InputField;
class Toggle;
}  // namespace engine

class UsernameScreen : public GameScreen {
public:
  engine::InputField* username = nullptr;
  engine::InputField* email = nullptr;
  engine::InputField* number = nullptr;
  engine::InputField* postalCode = nullptr;
  /// Acceptance of the terms and conditions.
  engine::Toggle* toggle = nullptr;
  /// Confirms the form; interactable only while the form is complete.
  engine::Button* next = nullptr;
  /// Raised by the exit button.
  engine::Event<> ClickExit;
  /// Raised after the form was stored.
  engine::Event<> ClickNext;

  /// Keeps the keyboard's own input line hidden and `next` in step with the form.
  void Update() override;
  /// Bound to `next`.
  void OnClickNext();
  /// Bound to the exit button.
  void OnClickExit();
  /// Bound to the terms control: opens the configured terms link in the browser.
  void OnClickTermsAndCondition();
  void Dump(nlohmann::json& fields) const override;

private:
  bool FormIsComplete() const;
};
