/*
 * Tests toggles and input fields through clicks, queued text and keys, direct calls on the event
 * system and the setters. Queued input takes effect when a frame runs, and text goes to the
 * focused field. Field connects each input field to the lists changes and ends, which the tests
 * compare to see what notified and when an edit ended. All fields of a test share the two lists,
 * so their entries follow the order of events across fields.
 */
#include "tests/ui/ui_fixture.hpp"

#include "engine/ui/canvas_group.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/toggle.hpp"

#include <nlohmann/json.hpp>

namespace {

class Controls : public UiFixture {
protected:
  /// An input field with its label and placeholder, at `y` (canvas units from the bottom).
  engine::InputField& Field(const std::string& name, float y, engine::ContentType type = engine::ContentType::Standard,
                            int limit = 0) {
    engine::Image& image = CreateImage(engine, name, canvas);
    // Anchored to the bottom left and 100 units high, so fields at 1500 and 1300 do not overlap
    // and a click at either height reaches just one.
    image.gameObject().GetComponent<engine::RectTransform>()->Place({0, 0}, {540, y}, {800, 100});
    auto& field = image.gameObject().AddComponent<engine::InputField>();
    field.contentType = type;
    field.characterLimit = limit;
    field.textComponent = &CreateLabel(engine, "Text", image.gameObject(), "");
    field.placeholder = &CreateLabel(engine, "Placeholder", image.gameObject(), "Enter text...");
    field.onValueChanged += [this](const std::string& text) { changes.push_back(text); };
    field.onEndEdit += [this](const std::string& text) { ends.push_back(text); };
    return field;
  }

  void Type(std::string text) {
    engine.input.QueueText(std::move(text));
    engine.Frame();
  }
  void Press(engine::Key key) {
    // Press and release are queued together, so one frame handles both and the key is not left
    // held for the next call.
    engine.input.QueueKey(key, true);
    engine.input.QueueKey(key, false);
    engine.Frame();
  }

  std::vector<std::string> changes;
  std::vector<std::string> ends;
};

TEST_F(Controls, ToggleFlipsOnClickShowsItsGraphicAndSetsWithoutNotify) {
  engine::Image& box = CreateImage(engine, "Terms", canvas);
  box.gameObject().GetComponent<engine::RectTransform>()->Place({0.5f, 0.5f}, {0, 0}, {100, 100});
  auto& toggle = box.gameObject().AddComponent<engine::Toggle>();
  engine::Image& check = CreateImage(engine, "Checkmark", box.gameObject());
  toggle.graphic = &check;
  std::vector<bool> values;
  toggle.onValueChanged += [&](bool on) { values.push_back(on); };
  // The check mark follows the new state, but no handler runs: the list compared below begins with
  // the first click's true.
  toggle.SetIsOnWithoutNotify(false);
  EXPECT_FALSE(check.enabled());

  Click({540, 960});  // the check mark is hit, the toggle above it answers
  EXPECT_TRUE(toggle.IsOn());
  EXPECT_TRUE(check.enabled());
  Click({540, 960});
  EXPECT_EQ(values, (std::vector<bool>{true, false}));

  toggle.SetIsOn(false);  // unchanged: no event
  // The toggle is off after two clicks, so this is a real change and adds the third value. The
  // silent reset after it adds none.
  EXPECT_TRUE(Events().SetToggle(box.gameObject(), true));
  toggle.SetIsOnWithoutNotify(false);
  EXPECT_EQ(values, (std::vector<bool>{true, false, true}));

  // A toggle that is not interactable refuses both the click and the event system's call, so the
  // count of values stays at three.
  toggle.interactable = false;
  Click({540, 960});
  EXPECT_FALSE(Events().SetToggle(box.gameObject(), true));
  EXPECT_FALSE(toggle.IsOn());
  EXPECT_EQ(values.size(), 3u);
  nlohmann::json fields;
  toggle.Dump(fields);
  EXPECT_EQ(fields["isOn"], false);
  EXPECT_EQ(fields["state"], "disabled");
}

TEST_F(Controls, ContentTypesFilterWhatIsTyped) {
  using engine::ContentType;
  struct Case {
    ContentType type;
    const char* typed;
    const char* kept;
  };
  // SetText applies the filter of the content type. Numbers keep a minus only in front, and
  // DecimalNumber keeps the first point, so "-1.2.5" becomes "-1.25". A name loses its leading and
  // doubled spaces and its second apostrophe, and each word gets one capital. An address keeps one
  // @ and no two dots in a row. Even Standard drops tabs and line breaks.
  const Case cases[] = {
      {ContentType::Standard, "Zoë <b>1</b>", "Zoë <b>1</b>"},
      {ContentType::IntegerNumber, "-12-3a4.5", "-12345"},
      {ContentType::DecimalNumber, "-1.2.5", "-1.25"},
      {ContentType::Pin, "12ab34", "1234"},
      {ContentType::Alphanumeric, "a-b_c 9é", "abc9"},
      {ContentType::Name, " jOHN  o'neil's", "John O'neils"},
      {ContentType::EmailAddress, "me..you@@x.com é", "me.you@x.com"},
      {ContentType::Password, "s3cret", "s3cret"},
      {ContentType::Standard, "tab\there\nline", "tabhereline"},
  };
  for (const Case& c : cases) {
    engine::InputField& field = Field("Field", 960, c.type);
    field.SetText(c.typed);
    EXPECT_EQ(field.GetText(), c.kept) << c.typed;
    engine.Destroy(field.gameObject());
  }
  engine.Frame();
  engine::InputField& secret = Field("Secret", 960, ContentType::Password);
  // Eight characters in nine bytes: the eight asterisks show that masking counts characters. The
  // dump is masked like the label, so it does not reveal the password.
  secret.SetText("pässword");
  nlohmann::json fields;
  secret.Dump(fields);
  EXPECT_EQ(fields["text"], "********");
  EXPECT_EQ(secret.textComponent->text, "********");
}

TEST_F(Controls, TappedFieldTakesTypingAndTheKeyboardUntilFocusMoves) {
  engine::InputField& name = Field("Name", 1500);
  engine::InputField& email = Field("Email", 1300, engine::ContentType::EmailAddress);
  engine.Frame();
  EXPECT_TRUE(name.placeholder->enabled());

  Type("ignored");  // nothing is focused
  EXPECT_EQ(name.GetText(), "");
  EXPECT_FALSE(engine.input.keyboard.visible);

  Click({540, 1500});
  EXPECT_TRUE(name.IsFocused());
  EXPECT_TRUE(engine.input.keyboard.visible);
  Type("Ana");
  Type("ïs");
  EXPECT_EQ(name.GetText(), "Anaïs");
  EXPECT_EQ(name.textComponent->text, "Anaïs");
  EXPECT_FALSE(name.placeholder->enabled());
  Press(engine::Key::Backspace);
  Press(engine::Key::Backspace);  // a two-byte character goes whole
  EXPECT_EQ(name.GetText(), "Ana");
  EXPECT_TRUE(ends.empty());

  Click({540, 1300});  // the other field: the first edit ends
  EXPECT_EQ(ends, std::vector<std::string>{"Ana"});
  EXPECT_FALSE(name.IsFocused());
  EXPECT_TRUE(email.IsFocused());
  EXPECT_EQ(engine.input.keyboard.type, engine::KeyboardType::EmailAddress);
  Type("a@b.co");
  // Enter ends the edit and drops the focus, so the "x" typed next reaches no field.
  Press(engine::Key::Enter);
  EXPECT_EQ(ends, (std::vector<std::string>{"Ana", "a@b.co"}));
  EXPECT_FALSE(engine.input.keyboard.visible);
  Type("x");
  EXPECT_EQ(email.GetText(), "a@b.co");
  // Text queued for one frame makes one entry however long it is, so "ïs" adds only "Anaïs". Each
  // backspace adds its own, while focus changes and the refused "x" add nothing.
  EXPECT_EQ(changes, (std::vector<std::string>{"Ana", "Anaïs", "Anaï", "Ana", "a@b.co"}));

  // A press on nothing ends the edit too; a field that is not interactable does not focus.
  EXPECT_TRUE(Events().TypeInto(name.gameObject(), "!"));
  Click({10, 10});
  EXPECT_FALSE(name.IsFocused());
  EXPECT_EQ(ends.back(), "Ana!");
  // The group sits on the canvas, above the fields, and switches off the controls beneath it
  // although the fields themselves are unchanged.
  auto& group = canvas.AddComponent<engine::CanvasGroup>();
  group.interactable = false;
  EXPECT_FALSE(Events().TypeInto(name.gameObject(), "?"));
  EXPECT_EQ(name.GetText(), "Ana!");

  // Switched off while focused: the edit ends; destroyed while focused: the keyboard closes, no event.
  group.interactable = true;
  ASSERT_TRUE(Events().TypeInto(name.gameObject(), "?"));
  name.gameObject().SetActive(false);
  EXPECT_EQ(ends.back(), "Ana!?");
  EXPECT_FALSE(engine.input.keyboard.visible);
  ASSERT_TRUE(Events().TypeInto(email.gameObject(), "m"));
  // Counted before the field is destroyed, because switching off the other field has just added an
  // entry of its own.
  const std::size_t ended = ends.size();
  engine.Destroy(email.gameObject());
  EXPECT_EQ(ends.size(), ended);
  EXPECT_FALSE(engine.input.keyboard.visible);
  // Nothing is asserted after this. The frames have to run through without using the destroyed
  // field.
  Type("lost");  // the selection went with the field
  engine.Frame();
}

TEST_F(Controls, CharacterLimitCutsLongTextWithOneLine) {
  engine::InputField& field = Field("Postal", 960, engine::ContentType::Standard, 10);
  // The text arrives in one call and is cut before the handlers run, so 10,000 characters make one
  // change and one log line, not one for each refused character.
  ASSERT_TRUE(Events().TypeInto(field.gameObject(), std::string(10'000, '7')));
  EXPECT_EQ(field.GetText(), std::string(10, '7'));
  EXPECT_EQ(changes.size(), 1u);
  int lines = 0;
  // The comparison adds 1 for each captured line that mentions the limit.
  for (const auto& line : engine::Log::Lines()) lines += line.text.find("limit of 10") != std::string::npos;
  EXPECT_EQ(lines, 1);

  Type("8");  // at the limit: refused, no change
  EXPECT_EQ(changes.size(), 1u);
  // A lower limit applies from the next SetText. The text has seven characters of three bytes
  // each, and three of them, nine bytes, are kept.
  field.characterLimit = 3;
  field.SetText("日本語テキスト");  // counted in characters, cut between them
  EXPECT_EQ(field.GetText(), "日本語");
  // C3 opens a two-byte character that FF cannot complete, so both bytes go. The remaining "ok!"
  // is exactly three characters, so the limit cuts nothing here.
  field.SetText(std::string("ok\xC3") + "\xFF!");  // broken UTF-8 is dropped, one line
  EXPECT_EQ(field.GetText(), "ok!");
  EXPECT_TRUE(engine::Log::Contains("not UTF-8"));
}

}  // namespace
