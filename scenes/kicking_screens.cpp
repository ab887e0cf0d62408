// Layout in canvas units of the 1080 x 1920 reference screen (y up). Panels that fade start
// transparent and let touches through; the splash starts opaque on top of everything and is
// the only thing that takes touches until it is left. Later siblings draw (and take touches)
// above earlier ones, so the order below is the stacking order, bottom first.
#include "scenes/kicking_screens.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render_texture.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/layout_group.hpp"
#include "engine/ui/scroll_rect.hpp"
#include "engine/ui/toggle.hpp"
#include "scenes/kicking_artwork.hpp"
#include "scenes/kicking_view.hpp"
#include "scenes/ui_builder.hpp"
#include "shell/splash_screen.hpp"
#include "ui/canvas_manager.hpp"
#include "ui/game_over_screen.hpp"
#include "ui/leaderboard_screen.hpp"
#include "ui/share_card_screen.hpp"
#include "ui/slider_game_selection_menu.hpp"
#include "ui/username_screen.hpp"

#include <functional>

namespace {

using engine::GameObject;
using glm::vec2;
using glm::vec4;

// Colours are red, green, blue and alpha from 0 to 1. These are opaque; a control that has to be
// see-through spells out its own value, such as the menu entries with an alpha of 0.08.
constexpr vec4 kPanel{0.04f, 0.10f, 0.22f, 1};
constexpr vec4 kButton{0.95f, 0.75f, 0.10f, 1};
constexpr vec4 kSecondButton{0.20f, 0.60f, 0.95f, 1};
constexpr vec4 kField{1, 1, 1, 1};
constexpr vec4 kDark{0.05f, 0.05f, 0.08f, 1};
constexpr vec4 kWhite{1, 1, 1, 1};

/// A rectangle of `size` with its centre at `center` from the parent's lower-left corner.
GameObject& Box(engine::Engine& engine, std::string name, GameObject& parent, vec2 center, vec2 size) {
  GameObject& object = CreateRect(engine, std::move(name), parent);
  // The anchor {0, 0} makes `center` count from the parent's lower-left corner, so the numbers
  // depend on the parent's size: {130, 70} is the middle of the 260 x 140 clock, {540, 960} the
  // middle of the reference screen. If a parent is resized, its children have to be placed again.
  object.GetComponent<engine::RectTransform>()->Place({0, 0}, center, size);
  return object;
}

/// A panel that fades through its canvas group; transparent and letting touches through.
GameObject& FadingPanel(engine::Engine& engine, std::string name, GameObject& parent, vec4 background) {
  GameObject& panel = CreateRect(engine, std::move(name), parent);
  auto& group = panel.AddComponent<engine::CanvasGroup>();
  // Alpha 0 only hides the panel. Without the two flags below, an invisible panel higher in the
  // stack would still catch touches meant for the screens under it, so whatever fades a panel in
  // has to turn them on as well.
  group.alpha = 0;
  group.interactable = false;
  group.blocksRaycasts = false;
  // A background with alpha 0 adds no image at all. The score board and the wind gauge pass {},
  // which is zero in all four components, so their group has nothing of its own to draw or to
  // touch.
  if (background.a > 0) panel.AddComponent<engine::Image>().color = background;
  return panel;
}

// The text is centred both ways on `center`, which is measured as in Box. The reference returned
// is to a component owned by its object; callers keep its address so that the controller or a
// screen can change the text later.
engine::Text& Label(engine::Engine& engine, std::string name, GameObject& parent, std::string text, vec2 center,
                    vec2 size, int fontSize, vec4 color = kWhite) {
  engine::Text& label = CreateLabel(engine, std::move(name), parent, std::move(text));
  label.gameObject().GetComponent<engine::RectTransform>()->Place({0, 0}, center, size);
  label.fontSize = fontSize;
  label.color = color;
  label.alignment = engine::TextAnchor::MiddleCenter;
  return label;
}

/// The label CreateButton puts on a button.
engine::Text& LabelOf(engine::Button& button) {
  // Relies on the label being the button's first child and on that child having a Text; neither is
  // checked. A child put in front of the label would break the callers here, which restyle it
  // through this function.
  return *button.gameObject().transform.Children().front()->gameObject().GetComponent<engine::Text>();
}

// The handlers passed in capture the controller, a screen or the menu by reference. That is sound
// as long as the captured component lives as long as the button, which holds here because both
// belong to the same canvas.
engine::Button& Button(engine::Engine& engine, std::string name, GameObject& parent, std::string text, vec2 center,
                       vec2 size, vec4 color, std::function<void()> onClick) {
  engine::Button& button = CreateButton(engine, std::move(name), parent, std::move(text));
  button.gameObject().GetComponent<engine::RectTransform>()->Place({0, 0}, center, size);
  button.gameObject().GetComponent<engine::Image>()->color = color;
  // Dark text suits the bright button colours. Buttons on a dark or transparent ground, such as
  // the menu entries, the menu handle and the terms line, set their own colour after this call
  // returns.
  LabelOf(button).color = kDark;
  LabelOf(button).fontSize = 52;
  button.onClick += std::move(onClick);
  return button;
}

// A white input box 840 wide, centred on the reference width, so it runs from x 120 to 960 and
// callers choose only its height on the form. It carries two labels, one for what is typed and one
// for the hint.
engine::InputField& Field(engine::Engine& engine, std::string name, GameObject& parent, std::string placeholder,
                          float y, engine::KeyboardType keyboard, int limit) {
  GameObject& object = Box(engine, std::move(name), parent, {540, y}, {840, 120});
  object.AddComponent<engine::Image>().color = kField;
  auto& field = object.AddComponent<engine::InputField>();
  engine::Text& text = CreateLabel(engine, "Text", object, "");
  text.color = kDark;
  text.fontSize = 48;
  text.alignment = engine::TextAnchor::MiddleLeft;
  engine::Text& hint = CreateLabel(engine, "Placeholder", object, std::move(placeholder));
  hint.color = {0.45f, 0.45f, 0.5f, 1};
  hint.fontSize = 48;
  hint.alignment = engine::TextAnchor::MiddleLeft;
  // Both labels get the same inset of 24 units left and right, so typed text starts exactly where
  // the hint stood and neither touches the edge of the box.
  for (engine::Text* label : {&text, &hint}) {
    auto& rect = *label->gameObject().GetComponent<engine::RectTransform>();
    rect.offsetMin = {24, 0};
    rect.offsetMax = {-24, 0};
  }
  field.textComponent = &text;
  field.placeholder = &hint;
  // Every field takes what is typed as it is: the form's own checks judge that text.
  field.keyboardType = keyboard;
  // The limit counts characters, not the value they make, so a number that is too large can still
  // be typed and is left to the form.
  field.characterLimit = limit;
  return field;
}

// Makes a plain 8 x 8 picture of one colour. Apply comes after all 64 pixels are set and before
// the sprite is made from the texture.
std::shared_ptr<engine::Sprite> ColourSprite(const std::string& name, vec4 color) {
  auto texture = std::make_shared<engine::Texture>(8, 8);
  texture->name = name;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texture->SetPixel(x, y, color);
  texture->Apply();
  return engine::Sprite::Create(texture);
}

// Does not go through FadingPanel, since this panel starts visible and taking touches. It is built
// as the last child of the main canvas, which puts it above the other screens.
void BuildSplash(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  GameObject& panel = CreateRect(engine, "SplashScreen", canvas);
  controller.splashScreen = &panel.AddComponent<engine::CanvasGroup>();
  panel.AddComponent<engine::Image>().color = kDark;
  auto& splash = panel.AddComponent<SplashScreen>();
  // The artwork is drawn for all three screen shapes and handed to the SplashScreen component. The
  // two images made below start out with the standard pair.
  const SplashArtwork wide = DrawSplashArtwork(ScreenShape::Wide);
  const SplashArtwork standard = DrawSplashArtwork(ScreenShape::Standard);
  const SplashArtwork tall = DrawSplashArtwork(ScreenShape::Tall);
  splash.splash_Android = wide.splash;
  splash.instruction_Android = wide.instruction;
  splash.splash_iOS = standard.splash;
  splash.instruction_iOS = standard.instruction;
  splash.splash_iPhoneX = tall.splash;
  splash.instruction_iPhoneX = tall.instruction;

  // The second page lies under the first, which fades away to uncover it.
  engine::Image& instructions = CreateImage(engine, "InstructionScreen2", panel, standard.instruction);
  instructions.preserveAspect = true;
  // The second page has a group of its own inside the splash's group, so its two buttons cannot be
  // tapped through the first page while this group is closed, although the splash around it takes
  // touches.
  auto& page = instructions.gameObject().AddComponent<engine::CanvasGroup>();
  page.alpha = 0;
  page.interactable = false;
  page.blocksRaycasts = false;
  Label(engine, "InstructionText", instructions.gameObject(), "Swipe up to kick the ball between the posts", {540, 1780},
        {1000, 120}, 48);
  Button(engine, "InstructionNextButton", instructions.gameObject(), "NEXT", {540, 140}, {600, 150}, kButton,
         [&controller] { controller.OnInstructionScreenNextClick(); });
  Button(engine, "DownloadMarkerButton", instructions.gameObject(), "GET THE MARKER", {540, 320}, {600, 120},
         kSecondButton, [&controller] { controller.OnClickDownloadMarker(); });
  engine::Image& first = CreateImage(engine, "InstructionScreen1", panel, standard.splash);
  first.preserveAspect = true;
  // The first page lies over the second and would otherwise catch taps meant for NEXT and GET THE
  // MARKER. Touches that pass through it still land on the splash's own background image, so they
  // do not reach the screens below.
  first.raycastTarget = false;
  splash.splashScreen = &first;
  splash.instructionScreen = &instructions;
  controller.instructionScreen1 = &first;
  controller.instructionScreen2 = &instructions;
}

void BuildHud(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  GameObject& board = FadingPanel(engine, "ScoreBoardScreen", canvas, {});
  // Hung from the middle of the top edge, so it keeps its distance from that edge on taller
  // screens. With its centre 260 below the edge and a height of 300, it covers the band from 110
  // to 410 units below the top. Children are placed from the lower-left corner of this 1080 x 300
  // board.
  board.GetComponent<engine::RectTransform>()->Place({0.5f, 1}, {0, -260}, {1080, 300});
  controller.scoreBoardScreen = board.GetComponent<engine::CanvasGroup>();
  Label(engine, "ScoreTitle", board, "SCORE", {180, 250}, {300, 60}, 40);
  controller.score = &Label(engine, "Score", board, "0", {180, 160}, {300, 120}, 96);
  Label(engine, "BestTitle", board, "BEST", {900, 250}, {300, 60}, 40);
  controller.bestStreak = &Label(engine, "BestStreak", board, "0", {900, 160}, {300, 120}, 72);
  GameObject& clock = Box(engine, "TimerBackground", board, {540, 170}, {260, 140});
  auto& clockImage = clock.AddComponent<engine::Image>();
  clockImage.color = kPanel;
  // The clock is only shown, so it stays out of the way of touches even if the board's group is
  // set to block them.
  clockImage.raycastTarget = false;
  controller.timer = &Label(engine, "Timer", clock, "30", {130, 70}, {260, 140}, 88);
  controller.freePlay = &Label(engine, "FreePlay", clock, "FREE PLAY", {130, 70}, {260, 140}, 44);
  // The timer and FREE PLAY fill the same box, so at most one of them may be active at a time.
  // Both start switched off, which leaves the box empty until a mode turns one on.
  controller.timer->gameObject().SetActive(false);
  controller.freePlay->gameObject().SetActive(false);
  controller.streak = &Label(engine, "Streak", board, "On a Streak!", {540, 30}, {700, 80}, 56, kButton);
  controller.streak->gameObject().SetActive(false);

  // The wind gauge sits under the score, left of the goal, which the player looks at in the
  // middle of the screen.
  GameObject& wind = FadingPanel(engine, "WindIndicatorScreen", canvas, {});
  // Hung from the top-left corner: the panel covers 20 to 300 units from the left edge and 420 to
  // 620 below the top. That leaves 10 units under the score board, which ends at 410, so moving or
  // growing the board means moving this too.
  wind.GetComponent<engine::RectTransform>()->Place({0, 1}, {160, -520}, {280, 200});
  controller.windIndicatorScreen = wind.GetComponent<engine::CanvasGroup>();
  Label(engine, "WindTitle", wind, "WIND", {140, 180}, {260, 50}, 36);
  // The pale track has the same place and size as the bar that follows, so the part of the bar not
  // yet filled still shows how far it can go.
  GameObject& gaugeBack = Box(engine, "WindGaugeBackground", wind, {140, 110}, {240, 40});
  gaugeBack.AddComponent<engine::Image>().color = {1, 1, 1, 0.3f};
  GameObject& gauge = Box(engine, "WindIntensity", wind, {140, 110}, {240, 40});
  auto& fill = gauge.AddComponent<engine::Image>();
  fill.color = kButton;
  // The bar keeps its full rectangle and shows only a share of it from the left end. The amount
  // runs from 0 to 1: at 0.25, for example, 60 of the 240 units are drawn. It starts at 0, an
  // empty gauge.
  fill.type = engine::ImageType::Filled;
  fill.fillMethod = engine::FillMethod::Horizontal;
  fill.fillOrigin = engine::FillOrigin::Left;
  fill.SetFillAmount(0);
  controller.windIntensity = &fill;
  // Taller than wide, so the bar stands upright until it is turned. It reaches from 0 to 80 in the
  // panel, just clear of the gauge, whose lower edge is at 90. The controller gets the transform,
  // not the image.
  GameObject& arrow = Box(engine, "WindDirection", wind, {140, 40}, {24, 80});
  arrow.AddComponent<engine::Image>().color = kWhite;
  controller.windDirection = &arrow.transform;
}

void BuildCrossHair(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  // A quarter-strength black dims the view without hiding it, so the tyres can still be seen while
  // the player aims at them.
  GameObject& screen = FadingPanel(engine, "CrossHairScreen", canvas, {0, 0, 0, 0.25f});
  controller.crossHairScreen = screen.GetComponent<engine::CanvasGroup>();
  // The cross-hair: a ring with four ticks around the middle of the screen.
  Box(engine, "CrossHairH", screen, {540, 960}, {300, 8}).AddComponent<engine::Image>().color = kWhite;
  Box(engine, "CrossHairV", screen, {540, 960}, {8, 300}).AddComponent<engine::Image>().color = kWhite;
  Label(engine, "CrossHairText", screen, "Point your phone at the tyres", {540, 1250}, {1000, 100}, 52);
  engine::Button& reset = Button(engine, "ResetTyres", screen, "RESET TYRES", {540, 420}, {560, 140}, kButton,
                                 [&controller] { controller.ResetTyre(); });
  // Being inactive is separate from the screen's fade: the button stays hidden and cannot be
  // tapped even while the cross-hair screen is open. The controller therefore gets the object
  // itself, to switch it on when it is wanted.
  reset.gameObject().SetActive(false);
  controller.resetTyre = &reset.gameObject();
  // A child of the canvas, not of the cross-hair screen, so the warning does not fade with that
  // screen and can appear without it. It draws above the cross-hair but below the menu and panels
  // built after it.
  controller.tooCloseToTyresText =
      &Label(engine, "TooCloseToTyresText", canvas, "", {540, 700}, {1000, 160}, 52, {1, 0.3f, 0.3f, 1});
  controller.tooCloseToTyresText->gameObject().SetActive(false);
}

void BuildSliderMenu(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  // Closed, only the handle hangs below the top edge; open, the panel slides down by 210.
  GameObject& panel = CreateRect(engine, "SliderGameSelectionMenu", canvas);
  // The centre lies 35 above the top edge and half the height is 175, so the closed panel runs
  // from 210 above the edge to 140 below it. The entries fill the upper 210 units and are just out
  // of sight; the handle, centred 70 above the panel's bottom, hangs 20 to 120 below the edge.
  // Changing one of these heights means changing the others and the slide distance.
  panel.GetComponent<engine::RectTransform>()->Place({0.5f, 1}, {0, 105 - 70}, {1080, 350});
  auto& menu = panel.AddComponent<SliderGameSelectionMenu>();
  // Set before the entries are made, because the lambda below copies this colour into their
  // labels.
  menu.unSelected = {0.85f, 0.85f, 0.85f, 1};
  menu.selected = kButton;
  GameObject& entries = Box(engine, "SliderMenuEntries", panel, {540, 245}, {1080, 210});
  entries.AddComponent<engine::Image>().color = kPanel;
  // Entries are 250 wide with centres 270 apart, from 135 to 945, which leaves 20 units between
  // neighbours and 10 at either end of the 1080-wide bar. The label is returned, not the button,
  // since it is the label's colour that marks the chosen mode.
  auto entry = [&](std::string name, std::string text, float x, std::function<void()> onClick) -> engine::Text& {
    engine::Button& button = Button(engine, std::move(name), entries, std::move(text), {x, 105}, {250, 170},
                                    {1, 1, 1, 0.08f}, std::move(onClick));
    engine::Text& label = LabelOf(button);
    label.fontSize = 36;
    label.color = menu.unSelected;
    return label;
  };
  // The menu passes true where the buttons of the mode selection screen pass false to the same
  // handlers, so the controller can tell the two sources apart. Keep the arguments as they are
  // when adding a mode.
  menu.timeAttack = &entry("MenuTimeAttack", "TIME ATTACK", 135, [&controller] { controller.OnClickTimeAttackMode(true); });
  menu.freePlay = &entry("MenuFreePlay", "FREE PLAY", 405, [&controller] { controller.OnClickFreePlayMode(true); });
  controller.arModeEntry = &entry("MenuARMode", "AR / FIELD", 675, [&controller] { controller.OnClickARModeSelectionMenu(); });
  entry("MenuLeave", "LEAVE", 945, [&controller] { controller.OnLeave(true); });
  // The handle has the dark panel colour, on which the usual dark label could not be read, hence
  // the white. Its handler works on the menu component of the panel that holds it.
  LabelOf(Button(engine, "SliderMenuHandle", panel, "MENU", {540, 70}, {300, 100}, kPanel,
                 [&menu] { menu.ToggleSliderGameSelectionMenu(); }))
      .color = kWhite;
  controller.sliderGameSelectionMenu = &menu;
}

void BuildModeSelection(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  GameObject& screen = FadingPanel(engine, "GameModeSelectionScreen", canvas, kPanel);
  controller.gameModeSelectionScreen = screen.GetComponent<engine::CanvasGroup>();
  Label(engine, "GameModeTitle", screen, "CHOOSE YOUR GAME", {540, 1500}, {1000, 120}, 72);
  Button(engine, "TimeAttackButton", screen, "TIME ATTACK", {540, 1100}, {700, 180}, kButton,
         [&controller] { controller.OnClickTimeAttackMode(false); });
  // The 30 in this line and the "30" the timer starts with are plain text, not read from a
  // setting. If the length of a round changes, both have to be changed by hand.
  Label(engine, "TimeAttackHint", screen, "30 seconds: score as many as you can", {540, 970}, {1000, 60}, 36);
  Button(engine, "FreePlayButton", screen, "FREE PLAY", {540, 700}, {700, 180}, kSecondButton,
         [&controller] { controller.OnClickFreePlayMode(false); });
  Label(engine, "FreePlayHint", screen, "No clock: kick until you leave", {540, 570}, {1000, 60}, 36);
}

void BuildDetails(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  GameObject& object = FadingPanel(engine, "UsernameScreen", canvas, kPanel);
  // The form's logic sits on the same object as the canvas group. The fields, the toggle and the
  // NEXT button are handed to it below, so it never has to look them up by name.
  auto& screen = object.AddComponent<UsernameScreen>();
  Label(engine, "DetailsTitle", object, "YOUR DETAILS", {540, 1700}, {1000, 120}, 72);
  screen.username = &Field(engine, "UsernameInput", object, "User name", 1500, engine::KeyboardType::Default, 30);
  screen.email = &Field(engine, "EmailInput", object, "E-mail address", 1340, engine::KeyboardType::EmailAddress, 254);
  // Phone numbers and postal codes are kept as 32-bit numbers: the hints say what that takes.
  screen.number = &Field(engine, "NumberInput", object, "Phone number", 1180, engine::KeyboardType::NumberPad, 15);
  Label(engine, "NumberHint", object, "Digits only, no spaces, at most 2147483647", {540, 1095}, {840, 44}, 30);
  screen.postalCode = &Field(engine, "PostalInput", object, "Postal code", 990, engine::KeyboardType::NumberPad, 10);
  Label(engine, "PostalHint", object, "Digits only, at least 3, at most 2147483647", {540, 905}, {840, 44}, 30);
  GameObject& toggleBox = Box(engine, "TermsToggle", object, {190, 790}, {100, 100});
  toggleBox.AddComponent<engine::Image>().color = kField;
  auto& toggle = toggleBox.AddComponent<engine::Toggle>();
  GameObject& check = Box(engine, "Checkmark", toggleBox, {50, 50}, {64, 64});
  auto& mark = check.AddComponent<engine::Image>();
  mark.color = kButton;
  // A tap on the mark has to reach the box under it, which carries the toggle.
  mark.raycastTarget = false;
  toggle.graphic = &mark;
  // Called once the graphic is set, so that the mark matches the unticked state from the start,
  // and without telling listeners, since the player has not changed anything.
  toggle.SetIsOnWithoutNotify(false);
  screen.toggle = &toggle;
  // A button with a fully transparent image, so only its words are seen while its whole area takes
  // taps. It is a separate control from the box: the words run from x 260, 20 units right of the
  // box, and tapping them calls the terms handler instead of the toggle.
  engine::Text& terms = LabelOf(Button(engine, "TermsButton", object, "I accept the terms and conditions", {600, 790},
                                      {680, 100}, {0, 0, 0, 0}, [&screen] { screen.OnClickTermsAndCondition(); }));
  terms.color = kWhite;
  terms.fontSize = 36;
  screen.next = &Button(engine, "DetailsNextButton", object, "NEXT", {540, 560}, {600, 150}, kButton,
                        [&screen] { screen.OnClickNext(); });
  Button(engine, "DetailsExitButton", object, "EXIT", {540, 360}, {400, 120}, kSecondButton,
         [&screen] { screen.OnClickExit(); });
  controller.usernameScreen = &screen;
}

void BuildGameOver(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  GameObject& object = FadingPanel(engine, "GameOverScreen", canvas, kPanel);
  auto& screen = object.AddComponent<GameOverScreen>();
  Label(engine, "GameOverTitle", object, "GAME OVER", {540, 1650}, {1000, 140}, 96);
  // Builds a caption with its value 80 units below it and returns the value's label; for the score
  // at 1380 the caption is at 1460. The caption must come first, because the second call moves
  // `name` away.
  const auto summary = [&](std::string name, std::string title, float y) {
    Label(engine, name + "Title", object, std::move(title), {540, y + 80}, {800, 60}, 40);
    return &Label(engine, std::move(name), object, "0", {540, y}, {800, 110}, 88);
  };
  screen.totalScrore = summary("TotalScore", "SCORE", 1380);
  // The prefix keeps this name apart from the HUD's "BestStreak". Named and scripts find objects
  // by name, and Named stops at the first match.
  screen.bestStreak = summary("GameOverBestStreak", "BEST STREAK", 1160);
  screen.highScore = summary("GameOverHighScore", "HIGH SCORE", 940);
  Button(engine, "RestartButton", object, "PLAY AGAIN", {540, 700}, {700, 150}, kButton, [&screen] { screen.OnClickRestart(); });
  Button(engine, "LeaderBoardButton", object, "LEADERBOARD", {540, 520}, {700, 130}, kSecondButton,
         [&screen] { screen.OnClickLeaderBoard(); });
  // SHARE and LEAVE split one row: 190 to 520 and 560 to 890, so their outer edges line up with
  // the 700-wide buttons above and 40 units stay free between them.
  Button(engine, "ShareButton", object, "SHARE", {355, 340}, {330, 120}, kSecondButton, [&screen] { screen.OnClickShare(); });
  Button(engine, "LeaveButton", object, "LEAVE", {725, 340}, {330, 120}, kSecondButton, [&screen] { screen.OnClickLeave(); });
  controller.gameOverScreen = &screen;
}

/// The first object of this name, active or not.
GameObject* Named(engine::Engine& engine, std::string_view name) {
  // Compares exact names over the engine's whole object list, so each call costs a full walk when
  // the name is missing. It then returns null, which BuildKickingScreens checks before using the
  // result.
  for (GameObject* object : engine.Objects())
    if (object->name == name) return object;
  return nullptr;
}

// Looks only at direct children, and returns null when none matches. Both goals have a group
// called "Tyres", so a search of the whole scene by that name could not tell them apart.
GameObject* Child(GameObject& parent, std::string_view name) {
  for (engine::Transform* child : parent.transform.Children())
    if (child->gameObject().name == name) return &child->gameObject();
  return nullptr;
}

// Makes one empty row under the given parent. It takes the engine from the parent and needs no
// other state, so it can be handed to the leaderboard screen as a plain function.
LeaderBoardRow& MakeRow(engine::Transform& parent) {
  engine::Engine& engine = parent.gameObject().engine();
  GameObject& object = CreateRect(engine, "LeaderBoardRow", parent.gameObject());
  // The height must stay equal to the layout's childSize in BuildLeaderBoard, which is 90 too.
  object.GetComponent<engine::RectTransform>()->SetSizeDelta({0, 90});
  auto& background = object.AddComponent<engine::Image>();
  background.color = {1, 1, 1, 0.08f};
  // Rows let touches through to the view behind them, so that a drag begun on a row still scrolls
  // the list.
  background.raycastTarget = false;
  auto& row = object.AddComponent<LeaderBoardRow>();
  // `from` and `to` are shares of the row's width, so the columns follow it. In a row 1000 wide,
  // the rank takes 20 to 150, the name 160 to 750 and the score 760 to 980.
  const auto column = [&](std::string name, float from, float to, engine::TextAnchor alignment) {
    engine::Text& text = CreateLabel(engine, std::move(name), object, "", {from, 0}, {to, 1});
    text.fontSize = 44;
    text.alignment = alignment;
    text.richText = false;  // players' names are shown as typed, tags and all
    return &text;
  };
  row.Rank = column("Rank", 0.02f, 0.15f, engine::TextAnchor::MiddleLeft);
  row.UserName = column("UserName", 0.16f, 0.75f, engine::TextAnchor::MiddleLeft);
  row.Score = column("Score", 0.76f, 0.98f, engine::TextAnchor::MiddleRight);
  return row;
}

void BuildLeaderBoard(engine::Engine& engine, GameObject& canvas, CanvasManager& controller) {
  GameObject& object = FadingPanel(engine, "LeaderBoardScreen", canvas, kPanel);
  // Very tall screens lower the board by 60 units; this strip above it keeps the top covered.
  GameObject& strip = CreateRect(engine, "LeaderBoardTopStrip", object);
  // The strip's centre is 30 above the panel's top edge and its height 60, so it covers exactly
  // the 60 units that open up when the board is lowered.
  strip.GetComponent<engine::RectTransform>()->Place({0.5f, 1}, {0, 30}, {1080, 60});
  auto& stripImage = strip.AddComponent<engine::Image>();
  stripImage.color = kPanel;
  stripImage.raycastTarget = false;
  auto& screen = object.AddComponent<LeaderBoardScreen>();
  Label(engine, "LeaderBoardTitle", object, "LEADERBOARD", {540, 1760}, {1000, 120}, 80);
  screen.timeAttackButton = ColourSprite("timeAttackButton", kButton);
  screen.freePlayButton = ColourSprite("freePlayButton", kSecondButton);
  // The white leaves the sprite's own colour unchanged, so the toggle shows which board is open by
  // swapping between the two sprites above. It starts with the one for time attack.
  engine::Button& toggle = Button(engine, "LeaderBoardToggle", object, "TIME ATTACK / FREE PLAY", {540, 1610}, {800, 120},
                                  kWhite, [&screen] { screen.ToggleScore(); });
  screen.gameModeToggle = toggle.gameObject().GetComponent<engine::Image>();
  screen.gameModeToggle->sprite = screen.timeAttackButton;
  // The list scrolls in the space between the toggle and BACK, clipped to it; the rows hang
  // from its top edge, the column growing with them.
  GameObject& view = Box(engine, "LeaderBoardView", object, {540, 880}, {1000, 1300});
  view.AddComponent<engine::Image>().color = {0, 0, 0, 0};  // takes the drags and the wheel
  view.AddComponent<engine::RectMask>();
  GameObject& rows = CreateRect(engine, "LeaderBoardRows", view, {0, 1}, {1, 1});
  auto& layout = rows.AddComponent<engine::VerticalLayoutGroup>();
  // Rows take 90 units with 8 between them, and fitContent gives the column their total height.
  // Thirteen rows need 13 x 90 + 12 x 8 = 1266 and fit the 1300 of the view; fourteen need 1364,
  // so from there on the list scrolls.
  layout.spacing = 8;
  layout.childSize = 90;
  layout.fitContent = true;
  auto& scroll = view.AddComponent<engine::ScrollRect>();
  scroll.content = rows.GetComponent<engine::RectTransform>();
  screen.scrollView = &scroll;
  // A sibling of the view and not one of the rows, so it is neither scrolled nor removed with
  // them. It is made after the view and so draws over it.
  screen.emptyBoard = &Label(engine, "LeaderBoardEmpty", object, "No scores on this board yet", {540, 1400}, {1000, 80}, 44).gameObject();
  screen.leaderBoardRowParent = &rows.transform;
  // The screen gets the function and the parent above instead of ready rows, and can make as many
  // as a board needs.
  screen.leaderBoardRow = MakeRow;
  Button(engine, "LeaderBoardBackButton", object, "BACK", {540, 120}, {500, 130}, kButton, [&screen] { screen.OnClickBack(); });
  controller.leaderBoardScreen = &screen;
}

void BuildShareCard(engine::Engine& engine, CanvasManager& controller) {
  // Drawn by the share camera only, into its texture: a canvas of its own that the pointer
  // passes through and the screen never shows.
  GameObject& cameraObject = engine.CreateObject("ShareCamera");
  auto& camera = cameraObject.AddComponent<engine::Camera>();
  // Half the reference screen in both directions, so the card keeps the 9:16 shape its layout is
  // written for.
  camera.targetTexture = std::make_shared<engine::RenderTexture>(540, 960);
  camera.targetTexture->name = "ShareCard";
  camera.cullingMask = 0;  // the card only, none of the field
  camera.drawnOnRequest = true;  // when shared
  camera.clearColor = {kPanel.r, kPanel.g, kPanel.b, 1.0f};
  GameObject& card = CreateCanvas(engine, "ShareCard");
  // Ties the card to the share camera, so it is drawn into that camera's texture.
  card.GetComponent<engine::Canvas>()->worldCamera = &camera;
  auto& group = card.AddComponent<engine::CanvasGroup>();
  group.interactable = false;
  group.blocksRaycasts = false;
  card.AddComponent<engine::Image>().color = kPanel;
  auto& screen = card.AddComponent<ShareCardScreen>();
  screen.score = &Label(engine, "ShareScore", card, "0", {540, 1200}, {800, 160}, 120);
  screen.bestStreak = &Label(engine, "ShareBestStreak", card, "0", {540, 900}, {800, 120}, 80);
  screen.highScore = &Label(engine, "ShareHighScore", card, "0", {540, 700}, {800, 120}, 80);
  screen.shareCamera = &camera;
  // Looked up once, here. ProvidePlatform supplies it, so the module's services have to be
  // installed before the screens are built.
  screen.nativeShare = engine.Find<engine::ShareSheet>();
  controller.shareCardScreen = &screen;
}

}  // namespace

// Creates the controller first, because each builder stores pointers to its controls in it, and
// connects the field last. The share card takes no canvas argument, as it makes its own.
void BuildKickingScreens(engine::Engine& engine) {
  GameObject& canvas = CreateCanvas(engine, "KickingCanvas");
  auto& controller = canvas.AddComponent<CanvasManager>();
  BuildHud(engine, canvas, controller);
  BuildCrossHair(engine, canvas, controller);
  BuildSliderMenu(engine, canvas, controller);
  BuildModeSelection(engine, canvas, controller);
  BuildDetails(engine, canvas, controller);
  BuildGameOver(engine, canvas, controller);
  BuildLeaderBoard(engine, canvas, controller);
  BuildSplash(engine, canvas, controller);
  BuildShareCard(engine, controller);

  // The views: the gyroscope turns the AR goal about the player; each goal's "Tyres" group
  // is its view's target (see BuildKickingField).
  GameObject* arRig = Named(engine, "ARCameraRig");
  GameObject* arCamera = Named(engine, "ARCamera");
  GameObject* arGoal = Named(engine, "ARTyres");
  GameObject* nonARRig = Named(engine, "NonARCameraRig");
  GameObject* nonARCamera = Named(engine, "NonARCamera");
  GameObject* nonARGoal = Named(engine, "NonARTyres");
  // The screens exist by now. If one of the six objects is missing, the return comes before any
  // view is built, so the controller's tyre groups, gyro control and field camera are not assigned
  // here.
  if (!arRig || !arCamera || !arGoal || !nonARRig || !nonARCamera || !nonARGoal) {
    engine::Log::Error("kicking screens: the field is missing its views; the user interface stays idle");
    return;
  }
  controller.tyres = Child(*arGoal, "Tyres");
  controller.nonARTyres = Child(*nonARGoal, "Tyres");
  // The transforms go in the order in which KickingViewTargets declares them; swapping two would
  // still compile. The last is the optional tilt label, which this interface does not show.
  const KickingView view = BuildKickingView(engine, {&arRig->transform, &arCamera->transform, &arGoal->transform,
                                                    &nonARRig->transform, &nonARCamera->transform, nullptr});
  controller.gyroControl = view.gyroControl;
  controller.fieldCamera = view.gyroCamera;
}
