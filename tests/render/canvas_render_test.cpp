// The user interface drawn over the screen, checked by structure: an element's colour inside
// its rectangle, fills and masks cutting it, group alpha blending it, texts leaving their
// rectangle not blank (rich-text colours, bold, non-Latin names), sprite looks of a pressed
// button and the caret of a focused field.
#include "engine/core/assets.hpp"
#include "engine/render/render_system.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/scroll_rect.hpp"
#include "tests/support/graphics_api.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/ui_fixture.hpp"

#include <fstream>

namespace {

// Compares red, green and blue; alpha is dropped by the conversion to vec3. The default tolerance
// of 0.03 is about 7 steps of an 8-bit channel, which absorbs rounding in blending and read-back.
bool Near(glm::vec4 a, glm::vec4 b, float tolerance = 0.03f) {
  return glm::all(glm::lessThanEqual(glm::abs(glm::vec3(a) - glm::vec3(b)), glm::vec3(tolerance)));
}

class CanvasRender : public UiFixture, public ::testing::WithParamInterface<engine::GraphicsApi> {
protected:
  // The black image on the canvas itself gives each test a known backdrop. Inked counts whatever
  // differs from black, so another background colour would make empty areas count as ink.
  void SetUp() override {
    engine.Provide(std::make_unique<engine::Assets>(assets.Path()));
    std::string error;
    auto opened = engine::RenderSystem::Open(engine, OffscreenOn(GetParam()), &error);
    ASSERT_TRUE(opened) << error;
    // The engine takes ownership of the render system; the fixture keeps a plain pointer to it,
    // valid for as long as the engine holds it.
    renderer = &engine.Provide(std::move(opened));
    auto& background = canvas.AddComponent<engine::Image>();
    background.color = {0, 0, 0, 1};
  }
  void TearDown() override { EXPECT_EQ(TakeGlError(), 0u) << "a GL call the API refuses"; }
  // Runs one engine frame before drawing, so input queued by a test and changes to its objects
  // take effect in the picture returned. Two calls therefore mean two frames.
  std::shared_ptr<engine::Texture> Picture() {
    engine.Frame();
    renderer->Draw();
    return renderer->ReadScreen();
  }
  // Pixels inside `rect` (inset by 3 px) unlike black, as a fraction.
  static float Inked(const engine::Texture& picture, engine::Rect rect) {
    // For a label at (50, 1700) of 600 by 100 the loops visit x 53 to 646 and y 1703 to 1796,
    // which is 594 * 94 = 55836 pixels. One counts as inked once any colour channel is more than
    // 0.1 away from black.
    int inked = 0, all = 0;
    for (int y = static_cast<int>(rect.min.y) + 3; y < static_cast<int>(rect.max.y) - 3; ++y)
      for (int x = static_cast<int>(rect.min.x) + 3; x < static_cast<int>(rect.max.x) - 3; ++x, ++all)
        inked += !Near(picture.GetPixel(x, y), {0, 0, 0, 1}, 0.1f);
    // A rectangle 6 pixels wide or less has nothing left after the inset; it yields 0 instead of a
    // division by zero.
    return all ? static_cast<float>(inked) / all : 0.0f;
  }
  engine::Text& Label(const std::string& text, glm::vec2 at, glm::vec2 size) {
    auto& label = Box("Label" + std::to_string(++labels), canvas, at, size).gameObject().AddComponent<engine::Text>();
    label.text = text;
    return label;
  }

  TempFolder assets;
  engine::RenderSystem* renderer = nullptr;
  int labels = 0;
};

TEST_P(CanvasRender, ImagesFillTheirRectanglesInHierarchyOrderWithGroupAlpha) {
  auto& red = Box("Red", canvas, {100, 100}, {200, 200}).gameObject().AddComponent<engine::Image>();
  red.color = {1, 0, 0, 1};
  // Positions count from the parent's corner, so blue covers 200 to 400 on both axes while red
  // covers 100 to 300. They overlap at (250, 250), and (350, 350) shows that a parent without a
  // mask does not cut its child.
  auto& blue = Box("Blue", red.gameObject(), {100, 100}, {200, 200}).gameObject().AddComponent<engine::Image>();
  blue.color = {0, 0, 1, 1};  // a child, drawn over its parent where they overlap
  auto& faded = Box("Faded", canvas, {500, 500}, {100, 100}).gameObject();
  faded.AddComponent<engine::Image>().color = {1, 1, 1, 1};
  // White at alpha 0.5 over the black background gives 0.5 in each channel, the grey expected at
  // (550, 550).
  faded.AddComponent<engine::CanvasGroup>().alpha = 0.5f;
  auto& hidden = Box("Hidden", canvas, {700, 500}, {100, 100}).gameObject();
  hidden.AddComponent<engine::Image>().color = {0, 1, 0, 1};
  hidden.SetActive(false);

  const auto picture = Picture();
  EXPECT_TRUE(Near(picture->GetPixel(150, 150), {1, 0, 0, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(250, 250), {0, 0, 1, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(350, 350), {0, 0, 1, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(50, 50), {0, 0, 0, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(550, 550), {0.5f, 0.5f, 0.5f, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(750, 550), {0, 0, 0, 1})) << "inactive objects are not drawn";
}

TEST_P(CanvasRender, FillsSpritesAndMasksCutWhatIsShown) {
  // Builds a 200 by 200 gauge with no colour set, so the filled part shows white and the rest
  // leaves the black background. The origin follows the method: left for a horizontal fill, bottom
  // for the radial one.
  auto gauge = [&](glm::vec2 at, engine::FillMethod method, float amount) -> engine::Image& {
    auto& image = Box("Gauge", canvas, at, {200, 200}).gameObject().AddComponent<engine::Image>();
    image.type = engine::ImageType::Filled;
    image.fillMethod = method;
    image.fillOrigin = method == engine::FillMethod::Horizontal ? engine::FillOrigin::Left : engine::FillOrigin::Bottom;
    image.SetFillAmount(amount);
    return image;
  };
  gauge({0, 0}, engine::FillMethod::Horizontal, 0.5f);
  gauge({300, 0}, engine::FillMethod::Radial360, 0.25f);  // clockwise from straight down: the lower-left quarter
  // A sprite of the right half of a two-colour texture, kept at its own shape (1:2) in a square.
  auto texture = std::make_shared<engine::Texture>(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texture->SetPixel(x, y, x < 2 ? glm::vec4(1, 0, 0, 1) : glm::vec4(0, 1, 0, 1));
  auto sprite = engine::Sprite::Create(texture, "half");
  // Columns 2 and 3 over all 4 rows are the green half. Red anywhere in the drawn sprite would
  // mean that the rectangle was ignored.
  sprite->rect = {2, 0, 2, 4};
  auto& pictured = Box("Sprite", canvas, {600, 0}, {200, 200}).gameObject().AddComponent<engine::Image>();
  pictured.sprite = sprite;
  // At 1:2 the sprite is 100 pixels wide in its 200-pixel square, so the middle at x = 700 is
  // green while x = 620, in the left margin, stays black.
  pictured.preserveAspect = true;
  // A mask: the child reaches past it and is cut at its edge.
  auto& mask = Box("Mask", canvas, {0, 400}, {200, 200}).gameObject();
  mask.AddComponent<engine::RectMask>();
  // The child spans x 100 to 400 and the mask 0 to 200. Of the two points sampled inside the
  // child, 150 is shown and 250 is cut.
  Box("Inside", mask, {100, 0}, {300, 200}).gameObject().AddComponent<engine::Image>().color = {1, 1, 0, 1};

  const auto picture = Picture();
  EXPECT_TRUE(Near(picture->GetPixel(50, 100), {1, 1, 1, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(150, 100), {0, 0, 0, 1}));
  // The radial gauge is centred on (400, 100). Of its quarters, the lower left at (340, 40) is
  // filled, while the lower right and the upper left, which border it on either side, must be
  // empty.
  EXPECT_TRUE(Near(picture->GetPixel(340, 40), {1, 1, 1, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(460, 40), {0, 0, 0, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(340, 160), {0, 0, 0, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(700, 100), {0, 1, 0, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(620, 100), {0, 0, 0, 1})) << "outside the preserved 1:2 shape";
  EXPECT_TRUE(Near(picture->GetPixel(150, 500), {1, 1, 0, 1}));
  EXPECT_TRUE(Near(picture->GetPixel(250, 500), {0, 0, 0, 1})) << "cut by the mask";
}

TEST_P(CanvasRender, TextsInkTheirRectangleInTheirColoursSizesAndScripts) {
  // The labels stand in separate bands of the screen, so ink counted in one rectangle cannot come
  // from another text.
  auto& plain = Label("Kick it!", {50, 1700}, {600, 100});
  auto& rich = Label("<color=#FF0000>RED</color>", {50, 1500}, {600, 100});
  auto& regular = Label("WWWWW", {50, 1300}, {900, 100});
  auto& bold = Label("<b>WWWWW</b>", {50, 1100}, {900, 100});
  auto& arabic = Label("ليلى", {50, 900}, {600, 100});
  auto& greek = Label("Ελένη Ωμέγα", {50, 700}, {600, 100});
  auto& empty = Label("", {50, 500}, {600, 100});
  auto& wrapped = Label("one two three four five six seven eight", {50, 100}, {300, 400});
  wrapped.alignment = engine::TextAnchor::UpperRight;
  const auto picture = Picture();
  const auto rect = [](const engine::Text& text) { return text.gameObject().GetComponent<engine::RectTransform>()->ScreenRect(); };
  for (engine::Text* text : {&plain, &rich, &regular, &arabic, &greek, &wrapped})
    EXPECT_GT(Inked(*picture, rect(*text)), 0.005f) << text->text;
  EXPECT_EQ(Inked(*picture, rect(empty)), 0.0f);
  // Both labels have the same letters and the same size of rectangle, so the ratio of their ink
  // reflects the weight of the strokes.
  EXPECT_GT(Inked(*picture, rect(bold)), Inked(*picture, rect(regular)) * 1.2f) << "bold strokes are thicker";
  // Counts pixels close to pure red. Blended glyph edges fall outside the tolerance, so more than
  // 50 matches means solid strokes in the colour the tag names.
  int reddest = 0;
  const engine::Rect redRect = rect(rich);
  for (int y = static_cast<int>(redRect.min.y); y < redRect.max.y; ++y)
    for (int x = static_cast<int>(redRect.min.x); x < redRect.max.x; ++x)
      reddest += Near(picture->GetPixel(x, y), {1, 0, 0, 1}, 0.15f);
  EXPECT_GT(reddest, 50);
  // Wrapped and right-aligned: ink reaches the right edge and runs down several lines.
  const engine::Rect box = rect(wrapped);
  // The box spans (50, 100) to (350, 500), so this is its top right corner, from (290, 440)
  // upwards. Left-aligned lines could end before reaching it.
  EXPECT_GT(Inked(*picture, {{box.max.x - 60, box.max.y - 60}, box.max}), 0.02f);
  // A strip across the full width, 100 to 140 pixels below the top edge: text kept on one line
  // would leave it blank.
  EXPECT_GT(Inked(*picture, {{box.min.x, box.max.y - 140}, {box.max.x, box.max.y - 100}}), 0.02f) << "a third line";
}

TEST_P(CanvasRender, AMissingFontFileFallsBackToTheDefaultWithOneLine) {
  // One font file exists but cannot be parsed, the other named below does not exist. Both must end
  // in the same fallback.
  std::ofstream(assets.Path() / "broken.ttf") << "not a font";
  auto& missing = Label("Missing", {50, 1000}, {600, 100});
  missing.font = "fonts/none.ttf";
  auto& broken = Label("Broken", {50, 800}, {600, 100});
  broken.font = "broken.ttf";
  engine::Log::Clear();
  auto picture = Picture();
  // The second picture checks that the fallback is remembered: a message repeated on each frame
  // would give four lines instead of the two expected.
  picture = Picture();
  for (engine::Text* text : {&missing, &broken})
    EXPECT_GT(Inked(*picture, text->gameObject().GetComponent<engine::RectTransform>()->ScreenRect()), 0.02f);
  int lines = 0;
  for (const auto& line : engine::Log::Lines()) lines += line.text.find("the default font is used") != std::string::npos;
  EXPECT_EQ(lines, 2);
}

TEST_P(CanvasRender, APressedButtonShowsItsPressedSpriteAndAFocusedFieldItsCaret) {
  // Makes a sprite of a single colour, so that one sampled pixel is enough to tell which sprite
  // the button shows.
  auto solid = [](glm::vec4 color) {
    auto texture = std::make_shared<engine::Texture>(2, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) texture->SetPixel(x, y, color);
    return engine::Sprite::Create(texture);
  };
  auto& buttonObject = Box("Button", canvas, {100, 100}, {300, 150}).gameObject();
  buttonObject.AddComponent<engine::Image>().sprite = solid({0, 0, 1, 1});
  auto& button = buttonObject.AddComponent<engine::Button>();
  button.transition = engine::Transition::SpriteSwap;
  button.spriteState.pressedSprite = solid({1, 0.5f, 0, 1});
  EXPECT_TRUE(Near(Picture()->GetPixel(250, 175), {0, 0, 1, 1}));
  // The event is only queued here; the frame run by the next Picture delivers it. The point (250,
  // 175) is the centre of the button, which spans (100, 100) to (400, 250).
  engine.input.QueuePointer(engine::PointerPhase::Down, {250, 175});
  EXPECT_TRUE(Near(Picture()->GetPixel(250, 175), {1, 0.5f, 0, 1}));
  engine.input.QueuePointer(engine::PointerPhase::Up, {250, 175});
  // The pointer has been released but not moved away, so the normal sprite must return on release
  // alone.
  EXPECT_TRUE(Near(Picture()->GetPixel(250, 175), {0, 0, 1, 1}));

  auto& fieldObject = Box("Field", canvas, {100, 600}, {600, 100}).gameObject();
  // The field is black like the background and its text is empty, which leaves the caret as the
  // only thing that can ink the area.
  fieldObject.AddComponent<engine::Image>().color = {0, 0, 0, 1};
  auto& field = fieldObject.AddComponent<engine::InputField>();
  auto& text = Box("FieldText", fieldObject, {0, 0}, {600, 100}).gameObject().AddComponent<engine::Text>();
  text.alignment = engine::TextAnchor::MiddleLeft;
  field.textComponent = &text;
  // A strip around the field's left edge at x = 100, where the caret of an empty, left-aligned
  // text stands. It starts 5 pixels further left, so that after Inked's inset of 3 the edge itself
  // is still covered.
  const engine::Rect caretArea{{95, 600}, {150, 700}};
  // Taken before the field has focus, this shows that the strip is blank, so the ink found after
  // activation can be put down to the caret.
  EXPECT_EQ(Inked(*Picture(), caretArea), 0.0f);
  field.ActivateInputField();
  EXPECT_GT(Inked(*Picture(), caretArea), 0.0f) << "the caret blinks on at first";
}

// Runs each TEST_P above once for every entry of kGraphicsApis; the fixture's SetUp opens the
// renderer on that entry through GetParam.
INSTANTIATE_TEST_SUITE_P(Apis, CanvasRender, kGraphicsApis, GraphicsApiTestName);

}  // namespace
