// A one-line text entry: a tap focuses it and brings up the on-screen keyboard; typed text
// (UTF-8, from the engine's input) is filtered by the content type, cut at the character
// limit and shown in its text label, with the placeholder shown while it is empty. Control
// characters and bytes that are not UTF-8 are never taken; each such refusal logs one line
// naming the field.
// Backspace removes the last character; Enter, focus moving elsewhere or the field being
// switched off ends the edit (a field destroyed while focused closes the keyboard quietly).
// The caret is always at the end. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/event.hpp"
#include "engine/core/input.hpp"
#include "engine/ui/selectable.hpp"

#include <string>
#include <string_view>

namespace engine {

class Text;

/// What a field accepts. Standard takes any character; IntegerNumber digits with a leading
/// minus; DecimalNumber also one point; Alphanumeric ASCII letters and digits; Name letters,
/// single blanks and apostrophes, each word capitalised; EmailAddress letters, digits, one @,
/// single dots and the symbols an address may hold; Password anything, shown starred; Pin
/// digits, shown starred.
enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Name, EmailAddress, Password, Pin };

class InputField : public Selectable, public PointerClickHandler, public TextInputHandler {
public:
  int characterLimit = 0;  ///< characters (code points); 0 for no limit
  ContentType contentType = ContentType::Standard;
  /// The on-screen keyboard of a Standard field (the other types bring up their own).
  KeyboardType keyboardType = KeyboardType::Default;
  Ref<Text> textComponent;  ///< shows the text (starred for passwords and pins)
  Ref<Graphic> placeholder; ///< shown while the text is empty
  Event<const std::string&> onValueChanged;  ///< after each change of the text
  Event<const std::string&> onEndEdit;       ///< when an edit ends (Enter, focus lost)

  const std::string& GetText() const { return text; }
  /// Replaces the text, filtered and cut like typing; raises onValueChanged when it changed.
  void SetText(std::string_view value);
  void SetTextWithoutNotify(std::string_view value);
  bool IsFocused() const { return focused; }
  /// Takes the keyboard focus (as a tap does) when interactable.
  void ActivateInputField();
  /// Ends the edit and gives up the focus.
  void DeactivateInputField();

  void Start() override;
  void OnDisable() override;
  void OnPointerClick(const PointerEventData& data) override;
  void OnTextInput(std::string_view utf8) override;
  void OnKeyInput(Key key) override;
  void OnDeselect() override;
  void Dump(nlohmann::json& fields) const override;

private:
  /// `value` filtered for the content type after `base`, cut at the limit (one log line for
  /// each kind of refusal).
  std::string Accept(std::string_view value, std::string base) const;
  void Show();
  std::string text;
  bool focused = false;
};

}  // namespace engine
