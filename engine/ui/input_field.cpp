/*
 * Keeps one line of edited text that obeys a content type and a length limit. Typed text and text
 * set from code both pass through Accept, which decodes UTF-8, filters each character and appends
 * what remains; Show then updates the label and placeholder before listeners hear of the change.
 * Focus is tied to the event system's selection: activating selects the object and opens the
 * keyboard, while losing the selection arrives at OnDeselect, which closes the keyboard and raises
 * onEndEdit.
 */
#include "engine/ui/input_field.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/ui/graphic.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

namespace engine {
namespace {

// The code point that starts `text` at `at`, advancing `at`; nullopt for a byte that does not
// start a well-formed sequence (overlong forms and surrogates included), which is skipped.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
  // `at` must lie inside the text. The cast matters because char may be signed, which would make
  // bytes from 0x80 up negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t point = 0, minimum = 0;
  if (lead < 0x80) { ++at; return lead; }
  // The lead byte gives the length and the top bits, and each following byte adds six more. For C3
  // A9 the lead leaves 3, and 3 shifted by six with 0x29 added gives 0xE9, é.
  if ((lead & 0xE0) == 0xC0) { length = 2; point = lead & 0x1F; minimum = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; point = lead & 0x0F; minimum = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; point = lead & 0x07; minimum = 0x10000; }
  else { ++at; return std::nullopt; }
  if (at + length > text.size()) { ++at; return std::nullopt; }
  for (int i = 1; i < length; ++i) {
    // Only the lead byte is skipped, so a valid character after a broken sequence survives: C3
    // followed by 'A' loses C3 and keeps the 'A'.
    if ((byte(at + i) & 0xC0) != 0x80) { ++at; return std::nullopt; }
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  // `minimum` catches overlong forms: C0 AF decodes to 0x2F, a slash, which is below the 0x80 that
  // two bytes must reach.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) { ++at; return std::nullopt; }
  at += length;
  return point;
}

// The inverse of NextCodePoint. It does no checking, so `point` must be a valid code point.
void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::size_t CountCodePoints(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that are not continuation bytes, which equals the number of characters only
  // in well-formed text.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `c` as the content type takes it after `before`, or nullopt when it is refused.
std::optional<char32_t> Validate(ContentType type, std::string_view before, char32_t c) {
  // The last byte, not the last character. After a non-ASCII character it is a continuation byte,
  // which matches none of the ASCII characters tested below.
  const char last = before.empty() ? '\0' : before.back();
  switch (type) {
    case ContentType::Standard:
    case ContentType::Password: return c;
    case ContentType::Pin: return IsDigit(c) ? std::optional<char32_t>(c) : std::nullopt;
    case ContentType::IntegerNumber:
      if (IsDigit(c) || (c == '-' && before.empty())) return c;
      return std::nullopt;
    case ContentType::DecimalNumber:
      // Judged against what was taken so far: "1.5.2" becomes "1.52", as the second point is
      // refused and the digit after it is not.
      if (IsDigit(c) || (c == '-' && before.empty()) || (c == '.' && before.find('.') == std::string_view::npos)) return c;
      return std::nullopt;
    case ContentType::Alphanumeric: return IsAsciiLetter(c) || IsDigit(c) ? std::optional<char32_t>(c) : std::nullopt;
    case ContentType::Name:
      if (IsAsciiLetter(c)) {
        const bool wordStart = before.empty() || last == ' ';
        // Capitals at word starts, small letters elsewhere, except that a letter after an
        // apostrophe keeps its case: "o'BRIEN smith" becomes "O'Brien Smith".
        if (wordStart && c >= 'a') return c - 'a' + 'A';
        if (!wordStart && c <= 'Z' && last != '\'') return c - 'A' + 'a';
        return c;
      }
      if (c >= 0x80) return c;  // letters of other scripts, taken as they come
      if (c == ' ' && !before.empty() && last != ' ' && last != '\'') return c;
      if (c == '\'' && !before.empty() && last != ' ' && before.find('\'') == std::string_view::npos) return c;
      return std::nullopt;
    case ContentType::EmailAddress: {
      if (IsAsciiLetter(c) || IsDigit(c)) return c;
      if (c == '@') return before.find('@') == std::string_view::npos ? std::optional<char32_t>(c) : std::nullopt;
      // No leading point, none after another point and none right after the @: "a..b@.c" becomes
      // "a.b@c".
      if (c == '.') return !before.empty() && last != '.' && last != '@' ? std::optional<char32_t>(c) : std::nullopt;
      constexpr std::string_view kSymbols = "!#$%&'*+-/=?^_`{|}~";
      // The range check must come before the narrowing cast, or U+0121 would be cut to 0x21 and
      // pass as '!'.
      if (c < 0x80 && kSymbols.find(static_cast<char>(c)) != std::string_view::npos) return c;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

KeyboardType KeyboardFor(ContentType type) {
  switch (type) {
    case ContentType::IntegerNumber:
    case ContentType::DecimalNumber:
    case ContentType::Pin: return KeyboardType::NumberPad;
    case ContentType::EmailAddress: return KeyboardType::EmailAddress;
    case ContentType::Name: return KeyboardType::NamePhonePad;
    default: return KeyboardType::Default;
  }
}

}  // namespace

// `base` is text already accepted, and it grows as characters are taken, so each one is checked
// against those before it and a paste is filtered just like typing.
std::string InputField::Accept(std::string_view value, std::string base) const {
  std::size_t count = CountCodePoints(base);
  std::size_t over = 0;
  bool malformed = false, control = false;
  for (std::size_t at = 0; at < value.size();) {
    const std::optional<char32_t> point = NextCodePoint(value, at);
    if (!point) {
      malformed = true;
      continue;
    }
    // One line: line breaks, tabs and other control characters have no place in it.
    if (*point < 0x20 || *point == 0x7F) {
      control = true;
      continue;
    }
    const std::optional<char32_t> taken = Validate(contentType, base, *point);
    // Refused characters are dropped before the limit is looked at, so they neither use it up nor
    // count as over. A Pin field limited to 3 turns "12a45" into "124" with one character over.
    if (!taken) continue;
    // A limit of zero or less means no limit. The loop goes on past a full field so that the
    // warning can give the whole count.
    if (characterLimit > 0 && count >= static_cast<std::size_t>(characterLimit)) {
      ++over;
      continue;
    }
    AppendUtf8(base, *taken);
    ++count;
  }
  const std::string name = "input field '" + gameObject().name + "': ";
  if (malformed) Log::Warning(name + "bytes that are not UTF-8 left out");
  if (control) Log::Warning(name + "control characters left out");
  if (over > 0)
    Log::Warning(name + std::to_string(over) + " characters over the limit of " + std::to_string(characterLimit) + " left out");
  return base;
}

void InputField::SetText(std::string_view value) {
  std::string accepted = Accept(value, {});
  // Compared after filtering, so a value that filters down to the current text raises no event.
  if (accepted == text) return;
  text = std::move(accepted);
  Show();
  onValueChanged.Invoke(text);
}

void InputField::SetTextWithoutNotify(std::string_view value) {
  text = Accept(value, {});
  Show();
}

void InputField::ActivateInputField() {
  if (!IsActiveAndEnabled() || !IsInteractable() || focused) return;
  // Selecting comes before opening the keyboard: it may end another field's edit, whose OnDeselect
  // hides the keyboard and would otherwise close it for this field.
  if (auto* events = engine().Find<EventSystem>()) events->SetSelected(&gameObject());
  focused = true;
  engine().input.keyboard.visible = true;
  // A content type other than Standard decides the keyboard itself and overrides `keyboardType`.
  engine().input.keyboard.type = contentType == ContentType::Standard ? keyboardType : KeyboardFor(contentType);
}

void InputField::DeactivateInputField() {
  auto* events = engine().Find<EventSystem>();
  if (events && events->Selected() == &gameObject())
    events->SetSelected(nullptr);  // which ends the edit through OnDeselect
  else
    OnDeselect();
}

void InputField::Start() { Show(); }

void InputField::OnDisable() {
  Selectable::OnDisable();
  if (!focused) return;
  if (!gameObject().IsDestroyed()) {
    // SetSelected looks the old handler up without requiring it to be active, so the edit ends
    // properly even on a field that is switched off.
    DeactivateInputField();
    return;
  }
  // Going away (its scene unloading, the engine shutting down): whoever listens for the
  // end of the edit may be going too, so the keyboard just closes.
  focused = false;
  engine().input.keyboard.visible = false;
}

void InputField::OnPointerClick(const PointerEventData&) { ActivateInputField(); }

void InputField::OnTextInput(std::string_view utf8) {
  if (!focused || !IsInteractable()) return;
  // The current text is the base, so typing appends at the end and the limit covers both together.
  std::string accepted = Accept(utf8, text);
  if (accepted == text) return;
  text = std::move(accepted);
  Show();
  onValueChanged.Invoke(text);
}

void InputField::OnKeyInput(Key key) {
  if (!focused) return;
  if (key == Key::Enter) {
    DeactivateInputField();
  } else if (key == Key::Backspace && !text.empty() && IsInteractable()) {
    // Back over the continuation bytes to the start of the last character.
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // For "aé", bytes 61 C3 A9, the loop steps from A9 back to C3, and erasing from there leaves
    // "a".
    text.erase(end);
    Show();
    onValueChanged.Invoke(text);
  }
}

void InputField::OnDeselect() {
  if (!focused) return;
  // Cleared before listeners run, so one that deactivates the field again returns early instead of
  // raising onEndEdit twice. The keyboard is hidden first too, so a listener that reopens it is
  // not overruled.
  focused = false;
  engine().input.keyboard.visible = false;
  onEndEdit.Invoke(text);
}

void InputField::Show() {
  if (Text* label = textComponent.get()) {
    label->richText = false;  // typed angle brackets are text, not tags
    // One star for each character, not each byte, so "é" shows a single star.
    label->text = contentType == ContentType::Password || contentType == ContentType::Pin
                      ? std::string(CountCodePoints(text), '*')
                      : text;
  }
  if (Graphic* shown = placeholder.get()) shown->SetEnabled(text.empty());
}

void InputField::Dump(nlohmann::json& fields) const {
  Selectable::Dump(fields);
  // Masked as in Show, so a dump gives away only the length.
  fields["text"] = contentType == ContentType::Password || contentType == ContentType::Pin ? std::string(CountCodePoints(text), '*') : text;
  fields["isFocused"] = focused;
  fields["characterLimit"] = characterLimit;
  static constexpr std::array<const char*, 8> kContentTypes{"Standard", "IntegerNumber", "DecimalNumber", "Alphanumeric",
                                                            "Name",     "EmailAddress",  "Password",      "Pin"};
  // Indexed by the enum's value, so the names above must follow the order of ContentType.
  fields["contentType"] = kContentTypes[static_cast<int>(contentType)];
}

}  // namespace engine
