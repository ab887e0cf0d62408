/*
 * Checks which graphic a pointer reaches and how the button there responds. Each test builds its
 * own Overlap scene, sends pointer input and then reads the recorded clicks, the button's state or
 * the sprite shown. Reaching and responding are separate: blocksRaycasts decides whether a ray
 * stops at the graphics of a group, while interactable decides whether the control that was
 * reached answers.
 */
#include "tests/ui/ui_fixture.hpp"

#include "engine/render/texture.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"

#include <functional>

namespace {

// Two overlapping images, "Back" under "Front" (a later sibling's child), each a button
// recording its clicks; "Front" sits inside the group of "Panel".
struct Overlap : UiWorld {
  Overlap() {
    back = &CreateImage(engine, "Back", canvas);
    // Both images are centred on one point. Back spans 340 to 740 across and Front 440 to 640, so
    // Front covers only the middle of Back.
    back->gameObject().GetComponent<engine::RectTransform>()->Place({0, 0}, {540, 960}, {400, 400});
    panel = &CreateRect(engine, "Panel", canvas);
    group = &panel->AddComponent<engine::CanvasGroup>();
    front = &CreateImage(engine, "Front", *panel);
    front->gameObject().GetComponent<engine::RectTransform>()->Place({0, 0}, {540, 960}, {200, 200});
    for (engine::Image* image : {back, front}) {
      auto& button = image->gameObject().AddComponent<engine::Button>();
      // The handler keeps this and a copy of the image pointer, so the scene must stay where it
      // was built for as long as clicks can arrive.
      button.onClick += [this, image] { clicks.push_back(image->gameObject().name); };
    }
  }

  engine::Image* back = nullptr;
  engine::Image* front = nullptr;
  engine::GameObject* panel = nullptr;
  engine::CanvasGroup* group = nullptr;
  std::vector<std::string> clicks;
};

// At x 700 the edge point is past Front's right side at 640 but still within Back's at 740.
constexpr glm::vec2 kMiddle{540, 960}, kEdge{700, 960};

TEST(HitTest, TopmostReachableGraphicWins) {
  struct Case {
    const char* what;
    std::function<void(Overlap&)> change;
    std::string atMiddle;
  };
  const Case cases[] = {
      {"later sibling on top", [](Overlap&) {}, "Front"},
      {"front is no raycast target", [](Overlap& s) { s.front->raycastTarget = false; }, "Back"},
      {"front disabled", [](Overlap& s) { s.front->SetEnabled(false); }, "Back"},
      {"group lets rays through", [](Overlap& s) { s.group->blocksRaycasts = false; }, "Back"},
      {"a group above the group lets rays through",
       [](Overlap& s) {
         // Panel's own group still blocks rays here, so the case shows that one group further up
         // is enough to let them through.
         engine::GameObject& outer = CreateRect(s.engine, "Outer", s.canvas);
         s.panel->transform.SetParent(&outer.transform, false);
         outer.AddComponent<engine::CanvasGroup>().blocksRaycasts = false;
       },
       "Back"},
      {"disabled group has no say", [](Overlap& s) { s.group->blocksRaycasts = false; s.group->SetEnabled(false); }, "Front"},
      {"panel inactive", [](Overlap& s) { s.panel->SetActive(false); }, "Back"},
      {"back moved to the end", [](Overlap& s) { s.back->transform().SetParent(&s.panel->transform, false); }, "Back"},
      {"transparent group still blocks", [](Overlap& s) { s.group->alpha = 0; }, "Front"},
      {"front scaled away from the middle",
       [](Overlap& s) {
         auto& rect = *s.front->gameObject().GetComponent<engine::RectTransform>();
         // Scaling works about the pivot, now the top right corner: Front's 200 units shrink to 20
         // there and no longer catch the ray at the middle.
         rect.pivot = {1, 1};
         rect.transform().localScale = glm::vec3(0.1f);
       },
       "Back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scene for each case keeps one change from leaking into the next.
    Overlap scene;
    c.change(scene);
    EXPECT_EQ(scene.HitName(kMiddle), c.atMiddle);
    // No change in the table affects these two points: Back alone covers the edge, and nothing
    // lies at the corner.
    EXPECT_EQ(scene.HitName(kEdge), "Back");
    EXPECT_EQ(scene.HitName({10, 10}), "nothing");
    // A click goes where the ray goes.
    scene.Click(kMiddle);
    EXPECT_EQ(scene.clicks, std::vector<std::string>{c.atMiddle});
  }
}

TEST(HitTest, ClicksNeedPressAndReleaseOnOneControlAndAnInteractableGroup) {
  Overlap scene;
  // Pressed on Front and released over Back, so neither button has both halves of a click.
  scene.engine.input.QueuePointer(engine::PointerPhase::Down, kMiddle);
  scene.engine.input.QueuePointer(engine::PointerPhase::Up, kEdge);
  scene.engine.Frame();
  EXPECT_TRUE(scene.clicks.empty());

  // Front still stops the ray, so the click does not fall through to Back. Once blocksRaycasts is
  // off too, Tap can no longer reach Front, and the same click lands on Back.
  scene.group->interactable = false;
  scene.Click(kMiddle);
  EXPECT_TRUE(scene.Events().Tap(scene.front->gameObject()));  // reached, but it does not respond
  EXPECT_TRUE(scene.clicks.empty());
  scene.group->blocksRaycasts = false;
  EXPECT_FALSE(scene.Events().Tap(scene.front->gameObject()));
  scene.Click(kMiddle);
  EXPECT_EQ(scene.clicks, std::vector<std::string>{"Back"});
}

TEST(HitTest, ButtonLooksFollowThePointerAndInteractable) {
  Overlap scene;
  auto sprite = [](const char* name) { return engine::Sprite::Create(std::make_shared<engine::Texture>(4, 4), name); };
  auto& button = *scene.front->gameObject().GetComponent<engine::Button>();
  button.transition = engine::Transition::SpriteSwap;
  // The order is highlighted, pressed, disabled. The normal look comes from the image's own
  // sprite, "up".
  button.spriteState = {sprite("hover"), sprite("down"), sprite("off")};
  scene.front->sprite = sprite("up");
  auto shown = [&] { return scene.front->ActiveSprite()->name; };

  scene.engine.Frame();
  EXPECT_EQ(shown(), "up");
  scene.engine.input.QueuePointer(engine::PointerPhase::Down, kMiddle);
  scene.engine.Frame();
  EXPECT_EQ(button.State(), engine::SelectionState::Pressed);
  EXPECT_EQ(shown(), "down");
  scene.engine.input.QueuePointer(engine::PointerPhase::Move, kEdge);  // slid off, still held
  scene.engine.Frame();
  EXPECT_EQ(shown(), "up");
  // The button keeps its press while the pointer is away, so coming back shows "down" again
  // without a new press.
  scene.engine.input.QueuePointer(engine::PointerPhase::Move, kMiddle);
  scene.engine.Frame();
  EXPECT_EQ(shown(), "down");
  scene.engine.input.QueuePointer(engine::PointerPhase::Up, kMiddle);
  scene.engine.Frame();
  EXPECT_EQ(shown(), "up");

  // Pressed elsewhere and dragged over: highlighted, not pressed.
  scene.engine.input.QueuePointer(engine::PointerPhase::Down, kEdge);
  scene.engine.input.QueuePointer(engine::PointerPhase::Move, kMiddle);
  scene.engine.Frame();
  EXPECT_EQ(shown(), "hover");
  scene.engine.input.QueuePointer(engine::PointerPhase::Up, kMiddle);
  scene.engine.Frame();

  // The button's own flag is still true here. The second half swaps the two flags, and either one
  // alone is enough to show "off".
  scene.group->interactable = false;  // the group above switches the button off
  scene.engine.Frame();
  EXPECT_EQ(button.State(), engine::SelectionState::Disabled);
  EXPECT_EQ(shown(), "off");
  scene.group->interactable = true;
  button.interactable = false;
  scene.engine.Frame();
  EXPECT_EQ(shown(), "off");

  // Colour tint multiplies the graphic's colour; the group's alpha comes on top.
  button.transition = engine::Transition::ColorTint;
  // The button is still disabled, so its disabled tint applies. The tint's alpha of 0.5 times the
  // group's 0.5 gives 0.25, while red stays at the tint's 0.78 because the group scales alpha
  // only.
  scene.group->alpha = 0.5f;
  scene.engine.Frame();
  EXPECT_FLOAT_EQ(scene.front->DrawColor().a, 0.25f);
  EXPECT_FLOAT_EQ(scene.front->DrawColor().r, 0.78f);
}

}  // namespace

namespace {

TEST(HitTest, ASecondEventSystemReplacesTheFirstCleanly) {
  Overlap scene;
  // The scene already has an event system. If the old one still handled input, one click would be
  // recorded twice, so the list must hold exactly one "Front".
  scene.engine.Provide(std::make_unique<engine::EventSystem>(scene.engine));
  scene.Click(kMiddle);  // the first one's input handlers must not run any more
  EXPECT_EQ(scene.clicks, std::vector<std::string>{"Front"});
}

}  // namespace
