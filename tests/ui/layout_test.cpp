/*
 * Builds small trees of rectangles under the fixture's canvas, changes one property at a time and
 * compares where they land in screen pixels, measured from the lower left with y upwards. Most
 * checks read ScreenRect right after a change without running a frame, so the layout has to be
 * worked out on demand. The default screen equals the 1080x1920 reference, so canvas units and
 * pixels agree until a test sets another screen size. The scrolling test also needs frames,
 * because queued pointer events are handled there, and then asks a raycast what lies under a
 * point.
 */
#include "tests/ui/ui_fixture.hpp"

#include "engine/ui/ratio_fitter.hpp"
#include "engine/ui/canvas.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/layout_group.hpp"
#include "engine/ui/scroll_rect.hpp"

#include <glm/gtc/quaternion.hpp>

namespace {

using engine::Rect;

class Layout : public UiFixture {};

// The expected values are written to three decimals at most, so a hundredth of a pixel absorbs the
// rounding. The label tells which row of a table failed.
void ExpectRect(const Rect& actual, const Rect& expected, const std::string& what) {
  constexpr float kTolerance = 0.01f;
  EXPECT_NEAR(actual.min.x, expected.min.x, kTolerance) << what;
  EXPECT_NEAR(actual.min.y, expected.min.y, kTolerance) << what;
  EXPECT_NEAR(actual.max.x, expected.max.x, kTolerance) << what;
  EXPECT_NEAR(actual.max.y, expected.max.y, kTolerance) << what;
}

TEST_F(Layout, CanvasScaleBlendsWidthAndHeight) {
  struct Case {
    glm::ivec2 screen;
    float match;
    float scale;
  };
  // A match of 0 takes the width ratio and 1 the height ratio. In between, the blend is geometric,
  // not linear: on 1080x2160 the ratios are 1 and 1.125, and halfway gives the square root of
  // 1.125, 1.06066, where a plain average would give 1.0625.
  const Case cases[] = {
      {{1080, 1920}, 0.0f, 1.0f},      {{1080, 1920}, 1.0f, 1.0f},      {{540, 960}, 0.5f, 0.5f},
      {{1080, 2160}, 0.0f, 1.0f},      {{1080, 2160}, 1.0f, 1.125f},    {{1080, 2160}, 0.5f, 1.06066f},
      {{1536, 2048}, 0.0f, 1.422222f}, {{1536, 2048}, 1.0f, 1.066667f}, {{1536, 2048}, 0.5f, 1.231681f},
  };
  auto& root = *canvas.GetComponent<engine::Canvas>();
  for (const Case& c : cases) {
    engine.screenSize = c.screen;
    root.matchWidthOrHeight = c.match;
    EXPECT_NEAR(root.ScaleFactor(), c.scale, 1e-5f) << c.screen.x << "x" << c.screen.y << " match " << c.match;
    EXPECT_NEAR(root.Size().x * root.ScaleFactor(), c.screen.x, 0.01f);
  }
  // A reference width of 0 cannot be divided by, so the scale falls back to 1.
  root.referenceResolution = {0, 1920};
  EXPECT_EQ(root.ScaleFactor(), 1.0f);
}

// A header anchored to the top centre and a panel stretched over the lower half keep their
// places on tall, taller and wide screens.
TEST_F(Layout, AnchorsAndPivotsHoldOnEveryScreenShape) {
  auto& header = *CreateRect(engine, "Header", canvas).GetComponent<engine::RectTransform>();
  header.pivot = {0.5f, 1.0f};
  // With the pivot on the top edge, the offset of -100 places that edge 100 below the top of the
  // canvas. On 1080x1920 the header spans 1920 - 100 = 1820 down to 1620, and 540 plus or minus
  // 200 across.
  header.Place({0.5f, 1.0f}, {0, -100}, {400, 200});
  auto& panel = *CreateRect(engine, "Panel", canvas, {0, 0}, {1, 0.5f}).GetComponent<engine::RectTransform>();
  // The offsets run from the anchors to the corners, so an inset of 20 is positive at the lower
  // left and negative at the upper right.
  panel.offsetMin = {20, 20};
  panel.offsetMax = {-20, -20};
  struct Case {
    glm::ivec2 screen;
    Rect header;
    Rect panel;
  };
  // The last screen scales by 1536 / 1080 = 1.4222, so the inset of 20 becomes 28.444 and the
  // panel's top is 2048 / 2 - 28.444 = 995.556.
  const Case cases[] = {
      {{1080, 1920}, {{340, 1620}, {740, 1820}}, {{20, 20}, {1060, 940}}},
      {{1080, 2160}, {{340, 1860}, {740, 2060}}, {{20, 20}, {1060, 1060}}},
      {{1536, 2048}, {{483.556f, 1621.333f}, {1052.444f, 1905.778f}}, {{28.444f, 28.444f}, {1507.556f, 995.556f}}},
  };
  for (const Case& c : cases) {
    engine.screenSize = c.screen;
    const std::string screen = std::to_string(c.screen.x) + "x" + std::to_string(c.screen.y);
    ExpectRect(header.ScreenRect(), c.header, "header on " + screen);
    ExpectRect(panel.ScreenRect(), c.panel, "panel on " + screen);
  }
  // The header's own values stay in canvas units, untouched by the screen changes above.
  EXPECT_NEAR(header.AnchoredPosition().y, -100, 1e-4f);
  EXPECT_NEAR(header.SizeDelta().x, 400, 1e-4f);
}

// Scale and rotation act about the pivot, move with localPosition and reach the children;
// hit tests follow the turned and scaled shape, not its bounds.
TEST_F(Layout, TransformActsAboutThePivotAndHitTestsFollowIt) {
  struct Case {
    const char* what;
    glm::vec2 pivot;
    glm::vec3 scale;
    float degrees;
    glm::vec2 moved;
    Rect screen;
    glm::vec2 inside;
    glm::vec2 outside;
  };
  // The box is 200 x 100 at (100, 100).
  const Case cases[] = {
      {"untouched", {0.5f, 0.5f}, glm::vec3(1), 0, {0, 0}, {{100, 100}, {300, 200}}, {290, 190}, {310, 150}},
      {"scaled about the lower left", {0, 0}, glm::vec3(2), 0, {0, 0}, {{100, 100}, {500, 300}}, {450, 250}, {90, 150}},
      {"scaled about the upper right", {1, 1}, glm::vec3(2), 0, {0, 0}, {{-100, 0}, {300, 200}}, {0, 50}, {310, 150}},
      {"scaled to nothing", {0.5f, 0.5f}, glm::vec3(0), 0, {0, 0}, {{200, 150}, {200, 150}}, {-1, -1}, {200, 150}},
      {"mirrored", {0.5f, 0.5f}, {1, -1, 1}, 0, {0, 0}, {{100, 100}, {300, 200}}, {150, 120}, {150, 210}},
      {"turned a quarter", {0.5f, 0.5f}, glm::vec3(1), 90, {0, 0}, {{150, 50}, {250, 250}}, {200, 240}, {280, 150}},
      {"moved down 60", {0.5f, 0.5f}, glm::vec3(1), 0, {0, -60}, {{100, 40}, {300, 140}}, {150, 50}, {150, 150}},
  };
  auto& box = Box("Box", canvas, {100, 100}, {200, 100});
  // One box serves all cases. Each pass sets pivot, scale, rotation and position, so nothing
  // carries over from the case before.
  for (const Case& c : cases) {
    box.pivot = c.pivot;
    box.transform().localScale = c.scale;
    box.transform().localRotation = engine::Transform::Euler({0, 0, c.degrees});
    box.transform().localPosition = glm::vec3(c.moved, 0);
    ExpectRect(box.ScreenRect(), c.screen, c.what);
    // A negative x marks the case with no inside point: a box scaled to nothing contains no point,
    // not even its own centre.
    if (c.inside.x >= 0) {
      EXPECT_TRUE(box.ContainsScreenPoint(c.inside)) << c.what;
    }
    EXPECT_FALSE(box.ContainsScreenPoint(c.outside)) << c.what;
  }
  // A child inherits its parent's scale.
  box.transform().localScale = glm::vec3(1);
  box.transform().localRotation = glm::quat(1, 0, 0, 0);
  box.transform().localPosition = glm::vec3(0);
  canvas.transform.localScale = glm::vec3(0.5f);  // the canvas itself is never transformed
  auto& holder = Box("Holder", canvas, {0, 0}, {1080, 1920});
  holder.transform().localScale = glm::vec3(0.5f);
  // Only the holder's half scale may count, giving 100 * 0.5 = 50. If the canvas's scale were
  // applied too, the corner would be at 25.
  ExpectRect(Box("Child", holder.gameObject(), {100, 100}, {100, 100}).ScreenRect(), {{50, 50}, {100, 100}}, "child of a half-size parent");
}

TEST_F(Layout, AspectRatioFitterModes) {
  struct Case {
    engine::AspectMode mode;
    float ratio;
    Rect screen;
  };
  // Fitting 4:3 keeps the width of 1080, so the height is 810 and the margin (1920 - 810) / 2 =
  // 555. Enveloping keeps the height, so the width is 2560 and (1080 - 2560) / 2 = -740 overhangs
  // each side. At 0.25 the full width would need a height of 4320, so the height limits the fit
  // and the width becomes 480.
  const Case cases[] = {
      {engine::AspectMode::None, 2.0f, {{0, 0}, {1080, 1920}}},
      {engine::AspectMode::FitInParent, 4.0f / 3.0f, {{0, 555}, {1080, 1365}}},
      {engine::AspectMode::EnvelopeParent, 4.0f / 3.0f, {{-740, 0}, {1820, 1920}}},
      {engine::AspectMode::FitInParent, 0.25f, {{300, 0}, {780, 1920}}},
      {engine::AspectMode::WidthControlsHeight, 2.0f, {{0, 690}, {1080, 1230}}},
      {engine::AspectMode::HeightControlsWidth, 0.5f, {{60, 0}, {1020, 1920}}},
      {engine::AspectMode::FitInParent, 0.0f, {{0, 0}, {1080, 1920}}},  // no ratio: left alone
  };
  engine::GameObject& background = CreateRect(engine, "Background", canvas);
  auto& fitter = background.AddComponent<engine::AspectRatioFitter>();
  for (const Case& c : cases) {
    fitter.aspectMode = c.mode;
    fitter.aspectRatio = c.ratio;
    ExpectRect(background.GetComponent<engine::RectTransform>()->ScreenRect(), c.screen,
               "mode " + std::to_string(static_cast<int>(c.mode)) + " ratio " + std::to_string(c.ratio));
  }
  // A camera picture on a 3:4 tablet fills the height and overhangs the sides.
  engine.screenSize = {1536, 2048};
  fitter.aspectMode = engine::AspectMode::EnvelopeParent;
  fitter.aspectRatio = 16.0f / 9.0f;
  // 2048 * 16 / 9 = 3640.889 wide, which leaves (1536 - 3640.889) / 2 = -1052.444 at the left.
  ExpectRect(background.GetComponent<engine::RectTransform>()->ScreenRect(), {{-1052.444f, 0}, {2588.444f, 2048}}, "envelope on 3:4");
}

TEST_F(Layout, VerticalGroupStacksActiveRowsAndFitsItsContent) {
  auto& list = Box("List", canvas, {0, 0}, {1080, 1000});
  auto& group = list.gameObject().AddComponent<engine::VerticalLayoutGroup>();
  // The order is left, right, top, bottom: rows run from 10 to 1080 - 30 = 1050, and the first
  // begins at 1000 - 20 = 980.
  group.padding = {10, 30, 20, 0};
  group.spacing = 10;
  group.childSize = 100;
  auto& first = *CreateRect(engine, "Row0", list.gameObject()).GetComponent<engine::RectTransform>();
  CreateRect(engine, "Row1", list.gameObject()).SetActive(false);
  auto& third = *CreateRect(engine, "Row2", list.gameObject()).GetComponent<engine::RectTransform>();
  ExpectRect(first.ScreenRect(), {{10, 880}, {1050, 980}}, "first row");
  ExpectRect(third.ScreenRect(), {{10, 770}, {1050, 870}}, "row after an inactive one");
  // Top padding 20, two rows of 100 and one gap of 10. The inactive row adds neither height nor
  // spacing.
  EXPECT_FLOAT_EQ(group.PreferredLength(), 230);
  group.fitContent = true;
  // The top edge stays at 1000 and the bottom moves up to 1000 - 230 = 770.
  ExpectRect(list.ScreenRect(), {{0, 770}, {1080, 1000}}, "fitted from the top");
  // Rows destroyed and replaced within one frame: the new row takes the first place at once.
  group.fitContent = false;
  // Destroyed rows must stop taking up space at once, before a frame has run to finish removing
  // them.
  engine.Destroy(first.gameObject());
  engine.Destroy(third.gameObject());
  auto& fresh = *CreateRect(engine, "Fresh", list.gameObject()).GetComponent<engine::RectTransform>();
  ExpectRect(fresh.ScreenRect(), {{10, 880}, {1050, 980}}, "replacement row");
  engine.Frame();
  // Each child keeps its own height when the group sets none.
  group.childSize = 0;
  fresh.SetSizeDelta({0, 50});
  EXPECT_FLOAT_EQ(fresh.Size().y, 50);
}

TEST_F(Layout, ScrollViewDragsItsContentWithinBoundsAndMasksWhatLeaves) {
  auto& view = Box("View", canvas, {0, 0}, {1080, 500});
  view.gameObject().AddComponent<engine::RectMask>();
  auto& scroll = view.gameObject().AddComponent<engine::ScrollRect>();
  // Anchored along the view's top edge, so the list hangs from there and its height comes from the
  // fitted group: ten rows of 100 make 1000, twice the view's 500.
  auto& content = *CreateRect(engine, "Content", view.gameObject(), {0, 1}, {1, 1}).GetComponent<engine::RectTransform>();
  auto& rows = content.gameObject().AddComponent<engine::VerticalLayoutGroup>();
  rows.childSize = 100;
  rows.fitContent = true;
  for (int i = 0; i < 10; ++i) CreateImage(engine, "Row" + std::to_string(i), content.gameObject());
  scroll.content = &content;

  // A raycast that meets nothing returns null, which becomes the word "nothing" so that it can be
  // compared like a name.
  auto hitName = [&](glm::vec2 point) {
    engine::Graphic* hit = Events().Raycast(point);
    return hit ? hit->gameObject().name : std::string("nothing");
  };
  EXPECT_EQ(hitName({540, 450}), "Row0");
  // Each drag starts at the middle of the view, whatever the scroll position. The three events are
  // queued together and handled in a single frame.
  auto drag = [&](float up) {
    engine.input.QueuePointer(engine::PointerPhase::Down, {540, 250});
    engine.input.QueuePointer(engine::PointerPhase::Move, {540, 250 + up});
    engine.input.QueuePointer(engine::PointerPhase::Up, {540, 250 + up});
    engine.Frame();
  };
  drag(300);
  EXPECT_FLOAT_EQ(content.transform().localPosition.y, 300);
  // The content's top is now at 500 + 300 = 800, so the point at 450 lies 350 below it, in the
  // fourth row.
  EXPECT_EQ(hitName({540, 450}), "Row3");
  EXPECT_EQ(hitName({540, 750}), "nothing");  // row 0 is up there, outside the view
  drag(1000);
  // 300 + 1000 would overshoot, so the offset stops at 1000 - 500 = 500, the far end of the range,
  // where the last row touches the view's bottom.
  EXPECT_FLOAT_EQ(scroll.NormalizedPosition().y, 1);
  EXPECT_EQ(hitName({540, 50}), "Row9");
  drag(-2000);
  // The opposite overshoot stops at 0, with the first row back at the top.
  EXPECT_FLOAT_EQ(content.transform().localPosition.y, 0);
}

}  // namespace
