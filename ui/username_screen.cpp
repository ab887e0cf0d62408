/*
 * Gates a form by polling its fields, then stores them and signals the way onward. Update
 * recomputes completeness every frame, so the fields need no change handlers. OnClickNext does not
 * test the form again; it relies on the button having been enabled by that check.
 */
#include "ui/username_screen.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/url_opener.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/toggle.hpp"
#include "shell/configuration.hpp"
#include "ui/validator.hpp"

#include <nlohmann/json.hpp>

bool UsernameScreen::FormIsComplete() const {
  // The number check takes signed 32-bit integers longer than two characters: "12" fails, "123"
  // passes.
  return !username->GetText().empty() && !email->GetText().empty() && Validator::NumberIsValid(number->GetText()) &&
         Validator::NumberIsValid(postalCode->GetText()) && toggle->IsOn();
}

void UsernameScreen::Update() {
  engine().input.keyboard.hideInput = true;
  next->interactable = FormIsComplete();
}

void UsernameScreen::OnClickNext() {
  auto& preferences = engine().Get<engine::PreferenceStore>();
  // Stored as the typed text, not the parsed number, so a postal code of 0123 keeps its leading
  // zero.
  preferences.SetString("email", email->GetText());
  preferences.SetString("username", username->GetText());
  preferences.SetString("number", number->GetText());
  preferences.SetString("postal", postalCode->GetText());
  HideScreen.Invoke();
  engine::Log::Info(email->GetText() + ", " + username->GetText() + " Saved!");
  // Raised last, so subscribers find the details already stored.
  if (ClickNext.HasSubscribers()) ClickNext.Invoke();
}

void UsernameScreen::OnClickExit() {
  if (ClickExit.HasSubscribers()) ClickExit.Invoke();
}

void UsernameScreen::OnClickTermsAndCondition() {
  engine().Get<engine::UrlOpener>().OpenURL(engine().Get<Configuration>().termsLink);
}

void UsernameScreen::Dump(nlohmann::json& fields) const {
  GameScreen::Dump(fields);
  fields["formComplete"] = FormIsComplete();
}
