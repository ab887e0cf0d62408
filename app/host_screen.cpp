/*
 * Draws a two-button menu over the window and turns a press on a button into a stored scene id.
 * The constructor lays the buttons out once from the engine's screen size and hooks Draw into the
 * renderer's DrawOverCanvas event, where it waits for Show(). Show() and Press() change `shown`
 * and renderer.drawModule together, so the module's picture is off while the menu is up.
 * Coordinates are pixels with y growing upwards.
 */
#include "app/host_screen.hpp"

#include "engine/core/log.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/render/text_layout.hpp"

#include <cmath>

namespace {

constexpr int kCorner = 32;  ///< pixels of the rounded corners, in the texture and on the screen

// White with rounded corners, edges smoothed over a pixel: stretched by nine slices.
std::shared_ptr<engine::Texture> RoundedTexture() {
  // Two extra pixels between the corners give the middle slices something to stretch, which makes
  // the texture 66 by 66.
  auto texture = std::make_shared<engine::Texture>(2 * kCorner + 2, 2 * kCorner + 2);
  texture->name = "rounded";
  for (int y = 0; y < texture->Height(); ++y)
    for (int x = 0; x < texture->Width(); ++x) {
      // The nearest point of the inner square from 32 to 34; the distance to it less the radius is
      // negative inside the shape. Pixel (0, 0) lies about 44.5 away, so `outside` is about 12.5
      // and its alpha 0.
      const glm::vec2 inner(std::clamp(x + 0.5f, float(kCorner), float(kCorner + 2)),
                            std::clamp(y + 0.5f, float(kCorner), float(kCorner + 2)));
      const float outside = glm::length(glm::vec2(x + 0.5f, y + 0.5f) - inner) - kCorner;
      texture->SetPixel(x, y, {1, 1, 1, std::clamp(0.5f - outside, 0.0f, 1.0f)});
    }
  return texture;
}

}  // namespace

HostScreen::HostScreen(engine::Engine& engine, engine::RenderSystem& renderer, ScriptRecorder* recorder)
    : engine(engine), renderer(renderer), recorder(recorder), rounded(RoundedTexture()) {
  const glm::vec2 screen(engine.screenSize);
  const glm::vec2 size(screen.x * 0.72f, screen.y * 0.115f);
  const auto centred = [&](float y) { return engine::Rect{{(screen.x - size.x) / 2, y}, {(screen.x + size.x) / 2, y + size.y}}; };
  // On a screen 1000 pixels high the buttons span 500 to 615 and 340 to 455, leaving a gap of 45.
  choices = {{"Kicking game", 1, centred(screen.y * 0.50f), {0.12f, 0.62f, 0.32f, 1}},
             {"Face paint", 0, centred(screen.y * 0.34f), {0.93f, 0.45f, 0.13f, 1}}};
  renderer.DrawOverCanvas.Add([this](engine::UiPainter& painter) {
    if (shown) Draw(painter);
  });
}

// Pauses nothing by itself: RunInWindow reads Shown() on its next pass and pauses the engine.
void HostScreen::Show() {
  shown = true;
  renderer.drawModule = false;
}

// A press outside the buttons changes nothing and leaves the screen up. On a hit the preference is
// stored before `shown` drops, so RunInWindow resumes engine frames with the scene id in place.
void HostScreen::Press(glm::vec2 screen) {
  for (const Choice& choice : choices) {
    if (!choice.rect.Contains(screen)) continue;
    engine.Get<engine::PreferenceStore>().SetInt("scene_id", choice.sceneId);
    engine::Log::Info("host: " + choice.label + " picked, scene_id " + std::to_string(choice.sceneId));
    // The module sees the value in its next frame; a replay writes it at that frame's time.
    if (recorder) recorder->Write(engine.time.time + 1e-3, "set scene_id " + std::to_string(choice.sceneId));
    Picked.Invoke(choice.sceneId);
    shown = false;
    renderer.drawModule = true;
    return;
  }
}

// Half the panel's size caps the corner: a panel 40 pixels high gets corners of 20, which meet
// without overlapping.
void HostScreen::Panel(engine::UiPainter& painter, engine::Rect rect, glm::vec4 color) {
  // Nine slices: the corners keep their size, the edges and the middle stretch.
  const float corner = std::min({float(kCorner), rect.Size().x / 2, rect.Size().y / 2});
  const float xs[] = {rect.min.x, rect.min.x + corner, rect.max.x - corner, rect.max.x};
  const float ys[] = {rect.min.y, rect.min.y + corner, rect.max.y - corner, rect.max.y};
  const float side = static_cast<float>(rounded->Width());
  // The slices cut the texture at 32/66 and 34/66 whatever the panel's size; the texture is
  // square, so one array serves both axes.
  const float us[] = {0, kCorner / side, (kCorner + 2) / side, 1};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      painter.Quad({{xs[column], ys[row]}, {xs[column + 1], ys[row + 1]}}, color, rounded,
                   {us[column], us[row], us[column + 1] - us[column], us[row + 1] - us[row]});
}

void HostScreen::Label(engine::UiPainter& painter, const std::string& text, engine::Rect box, int size, bool bold,
                       glm::vec4 color) {
  engine::FontLibrary* fonts = renderer.Fonts();
  if (!fonts) return;
  engine::TextRun run;
  run.text = text;
  run.color = color;
  run.bold = bold;
  run.size = size;
  const std::vector<engine::TextRun> runs{run};
  const engine::TextLayout layout =
      engine::LayOutText(*fonts, runs, box.Size(), engine::TextAnchor::MiddleCenter, "", 1.0f);
  // The layout knows only the box's size. glm fills matrices by column, so the last three values
  // are the translation that moves it to box.min.
  painter.Text(layout, fonts->Pages(), glm::mat3(1, 0, 0, 0, 1, 0, box.min.x, box.min.y, 1), glm::vec4(1));
}

void HostScreen::Draw(engine::UiPainter& painter) {
  const glm::vec2 screen(engine.screenSize);
  // A night-blue backdrop, lighter towards the top, with a pitch-green band at the bottom.
  const glm::vec4 top(0.11f, 0.20f, 0.38f, 1), bottom(0.03f, 0.06f, 0.13f, 1);
  const engine::UiVertex backdrop[] = {{{0, 0}, {0, 0}, bottom}, {{screen.x, 0}, {1, 0}, bottom},
                                       {screen, {1, 1}, top}, {{0, screen.y}, {0, 1}, top}};
  painter.Quads(backdrop, nullptr);
  painter.Quad({{0, 0}, {screen.x, screen.y * 0.07f}}, {0.16f, 0.42f, 0.2f, 1});
  // Steps of two paint sixths 0, 2 and 4 lighter and leave the others in the band's color.
  for (int stripe = 0; stripe < 6; stripe += 2)
    painter.Quad({{screen.x * stripe / 6.0f, 0}, {screen.x * (stripe + 1) / 6.0f, screen.y * 0.07f}}, {0.19f, 0.47f, 0.23f, 1});
  Label(painter, "fanar", {{0, screen.y * 0.76f}, {screen.x, screen.y * 0.86f}}, static_cast<int>(screen.y * 0.07f), true,
        {1, 1, 1, 1});
  Label(painter, "Stand-in host", {{0, screen.y * 0.70f}, {screen.x, screen.y * 0.76f}}, static_cast<int>(screen.y * 0.025f),
        false, {0.75f, 0.82f, 0.95f, 1});
  for (const Choice& choice : choices) {
    // A translucent black copy eight pixels lower acts as a shadow, drawn first so that the button
    // covers it.
    Panel(painter, {choice.rect.min + glm::vec2(0, -8), choice.rect.max + glm::vec2(0, -8)}, {0, 0, 0, 0.35f});
    Panel(painter, choice.rect, choice.color);
    Label(painter, choice.label, choice.rect, static_cast<int>(screen.y * 0.03f), true, {1, 1, 1, 1});
  }
  Label(painter, "Pick an experience; leaving it brings you back here.",
        {{screen.x * 0.1f, screen.y * 0.12f}, {screen.x * 0.9f, screen.y * 0.24f}}, static_cast<int>(screen.y * 0.018f),
        false, {0.75f, 0.82f, 0.95f, 1});
}
