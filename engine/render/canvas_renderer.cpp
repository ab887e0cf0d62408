/*
 * Walks the hierarchy of user-interface objects and hands quads and laid-out texts to a painter,
 * parents before children. Draw picks the roots that belong to one camera and DrawTree takes a
 * given root; both note the time for the caret, recurse through DrawObject and leave the painter
 * without a clip. The clip rectangle narrows on its way down the recursion. Shapes are worked out
 * in fractions of an element's rectangle and carried to the screen by its matrix. Text layouts are
 * kept per text object between frames.
 */
#include "engine/render/canvas_renderer.hpp"

#include "engine/render/camera.hpp"
#include "engine/render/ui_painter.hpp"
#include "engine/ui/canvas.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/input_field.hpp"
#include "engine/ui/scroll_rect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/gtc/constants.hpp>

namespace engine {
namespace {

// Maps a point of a rectangle (canvas units from its lower-left corner) to the screen.
glm::vec2 ToScreen(const glm::mat3& toScreen, glm::vec2 local) { return glm::vec2(toScreen * glm::vec3(local, 1.0f)); }

UiVertex Corner(const glm::mat3& toScreen, glm::vec2 local, glm::vec2 uv, glm::vec4 color) {
  return {ToScreen(toScreen, local), uv, color};
}

// Four corners of the part `low`..`high` (fractions of the rectangle `size`) with the matching
// part of the texture rectangle `uv`.
std::array<UiVertex, 4> Part(const glm::mat3& toScreen, glm::vec2 size, glm::vec2 low, glm::vec2 high, glm::vec4 uv,
                             glm::vec4 color) {
  // The same fraction picks the position and the texture coordinate, so a partial fill crops the
  // picture instead of squeezing it.
  const auto at = [&](glm::vec2 f) {
    return Corner(toScreen, f * size, glm::vec2(uv.x, uv.y) + f * glm::vec2(uv.z, uv.w), color);
  };
  return {at(low), at({high.x, low.y}), at(high), at({low.x, high.y})};
}

// Where a ray from `centre` (fractions of the rectangle) at `angle` leaves the unit square.
glm::vec2 Edge(glm::vec2 centre, float angle) {
  const glm::vec2 direction(std::cos(angle), std::sin(angle));
  float reach = 1e9f;
  for (int axis = 0; axis < 2; ++axis) {
    // From the centre (0, 0.5) straight up, the cosine comes out near -4e-8 instead of 0. Taken as
    // a real direction it would give a reach of 0 and collapse the edge point onto the centre.
    if (std::abs(direction[axis]) < 1e-6f) continue;
    // The nearer of the two sides wins: from (0.5, 0.5) at angle 0 only x counts, the reach is (1
    // - 0.5) / 1 = 0.5 and the ray leaves at (1, 0.5).
    reach = std::min(reach, ((direction[axis] > 0 ? 1.0f : 0.0f) - centre[axis]) / direction[axis]);
  }
  return glm::clamp(centre + direction * reach, glm::vec2(0.0f), glm::vec2(1.0f));
}


}  // namespace

void CanvasRenderer::Draw(Engine& engine, UiPainter& painter, const Camera* camera) {
  now = engine.time.time;
  for (GameObject* object : engine.Objects()) {
    // Objects with a parent are reached through the recursion; taking them here too would draw
    // them twice.
    if (object->transform.Parent() || !object->GetComponent<RectTransform>()) continue;
    const Canvas* canvas = object->GetComponent<Canvas>();
    // A root without a canvas, or whose canvas names no camera, compares as null and so belongs to
    // the screen's pass.
    if ((canvas ? canvas->worldCamera.get() : nullptr) == camera) DrawObject(*object, std::nullopt, painter);
  }
  painter.SetClip(std::nullopt);
  // Layouts of texts that are gone go with them.
  std::erase_if(texts, [](const auto& entry) { return !entry.second.owner; });
}

void CanvasRenderer::DrawTree(GameObject& root, UiPainter& painter) {
  now = root.engine().time.time;
  DrawObject(root, std::nullopt, painter);
  painter.SetClip(std::nullopt);
}

void CanvasRenderer::DrawObject(GameObject& object, std::optional<Rect> clip, UiPainter& painter) {
  // This exit and the next two skip the children as well: an inactive object, one without a rect
  // transform or one with no alpha left hides its whole subtree.
  if (!object.ActiveInHierarchy()) return;
  const RectTransform* rect = object.GetComponent<RectTransform>();
  if (!rect) return;
  if (CanvasGroup::EffectiveAlpha(object) <= 0.0f) return;
  // Set anew for each object, since the subtree of an earlier sibling may have left a narrower
  // clip in the painter.
  painter.SetClip(clip);
  for (const Graphic* graphic : object.GetComponents<Graphic>()) {
    if (!graphic->enabled()) continue;
    if (const auto* image = graphic->As<const Image>()) DrawImage(*image, *rect, painter);
    else if (const auto* raw = graphic->As<const RawImage>()) DrawRawImage(*raw, *rect, painter);
    else if (const auto* text = graphic->As<const Text>()) DrawText(*text, *rect, painter);
  }
  // Comes after the object's own graphics, so a mask clips its descendants but not itself. `clip`
  // is this call's copy, so siblings of the object keep theirs.
  if (const RectMask* mask = object.GetComponent<RectMask>(); mask && mask->enabled()) {
    Rect bounds = rect->ScreenRect();
    // Nested masks intersect: 0..100 from above and 50..150 here leave 50..100.
    if (clip) bounds = {glm::max(bounds.min, clip->min), glm::min(bounds.max, clip->max)};
    clip = bounds;
  }
  for (Transform* child : object.transform.Children()) DrawObject(child->gameObject(), clip, painter);
}

void CanvasRenderer::DrawImage(const Image& image, const RectTransform& rect, UiPainter& painter) {
  const glm::vec4 color = image.DrawColor();
  if (color.a <= 0.0f) return;
  const std::shared_ptr<Sprite>& sprite = image.ActiveSprite();
  std::shared_ptr<const Texture> texture = sprite ? sprite->texture : nullptr;
  glm::vec4 uv(0, 0, 1, 1);
  if (texture && texture->Width() > 0 && texture->Height() > 0) {
    const glm::vec2 size(texture->Width(), texture->Height());
    // From texture pixels to fractions, as an offset and a size: the rect (64, 0, 32, 32) in a 128
    // x 64 texture becomes (0.5, 0, 0.25, 0.5).
    uv = {sprite->rect.x / size.x, sprite->rect.y / size.y, sprite->rect.z / size.x, sprite->rect.w / size.y};
  }
  glm::mat3 toScreen = rect.LocalToScreen();
  glm::vec2 size = rect.Size();
  if (image.preserveAspect && sprite) {
    // The largest rectangle of the sprite's shape, centred.
    const float aspect = sprite->Aspect();
    // A square sprite in a 200 x 100 box: 2 > 1, so the height decides, giving 100 x 100 and a
    // shift of (50, 0).
    const glm::vec2 fitted = size.x / size.y > aspect ? glm::vec2(size.y * aspect, size.y) : glm::vec2(size.x, size.x / aspect);
    const glm::vec2 shift = (size - fitted) * 0.5f;
    // Multiplied on the right, the shift happens in canvas units before the element's own scale
    // and rotation.
    toScreen = toScreen * glm::mat3(1, 0, 0, 0, 1, 0, shift.x, shift.y, 1);
    size = fitted;
  }
  const float fill = image.type == ImageType::Filled ? image.FillAmount() : 1.0f;
  if (fill <= 0.0f) return;
  // A radial fill that has reached 1 covers the whole rectangle, so it takes this path as a single
  // quad too.
  if (image.type == ImageType::Simple || fill >= 1.0f ||
      image.fillMethod == FillMethod::Horizontal || image.fillMethod == FillMethod::Vertical) {
    glm::vec2 low(0.0f), high(1.0f);
    if (image.type == ImageType::Filled && image.fillMethod == FillMethod::Horizontal) {
      // A fill of 0.3 from the right keeps the part from 0.7 to 1.
      if (image.fillOrigin == FillOrigin::Right) low.x = 1.0f - fill;
      else high.x = fill;
    } else if (image.type == ImageType::Filled && image.fillMethod == FillMethod::Vertical) {
      if (image.fillOrigin == FillOrigin::Top) low.y = 1.0f - fill;
      else high.y = fill;
    }
    const auto corners = Part(toScreen, size, low, high, uv, color);
    painter.Quads(corners, texture);
    return;
  }
  // Radial fills: a fan from the centre (360), an edge's middle (180) or a corner (90),
  // with a point at every corner of the rectangle it sweeps past, so the edges stay straight.
  const float pi = glm::pi<float>();
  const int origin = static_cast<int>(image.fillOrigin);  // Left, Right, Bottom, Top
  const float towards[] = {pi, 0.0f, -pi / 2, pi / 2};     // the origin edge's direction from the centre
  glm::vec2 centre(0.5f);
  float sweep = 2 * pi, start = towards[origin];
  if (image.fillMethod == FillMethod::Radial180) {
    sweep = pi;
    const glm::vec2 middles[] = {{0, 0.5f}, {1, 0.5f}, {0.5f, 0}, {0.5f, 1}};
    centre = middles[origin];
    // Turned by half a circle, the direction points from the edge into the rectangle, and half the
    // sweep back from it is the start. Bottom, clockwise: up (90 degrees) plus 90 starts at the
    // left and sweeps over the top to the right.
    start = towards[origin] + pi + (image.fillClockwise ? sweep / 2 : -sweep / 2);
  } else if (image.fillMethod == FillMethod::Radial90) {
    sweep = pi / 2;
    // The corners clockwise from the bottom-left: Bottom, Left, Top, Right.
    const glm::vec2 corners[] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}};
    centre = corners[origin];
    const float inwards = std::atan2(0.5f - centre.y, 0.5f - centre.x);
    // The diagonal into the rectangle halves the quarter turn: from the bottom-left corner it is
    // 45 degrees, so a clockwise fill starts at 90 and ends at 0.
    start = inwards + (image.fillClockwise ? sweep / 2 : -sweep / 2);
  }
  const float direction = image.fillClockwise ? -1.0f : 1.0f;
  // Distances travelled from `start` in the sweep's direction, not absolute angles, so they sort
  // in ascending order for both directions. A clockwise 360 fill of 0.5 from the top gives 0, 45,
  // 135 and 180 degrees: three wedges.
  std::vector<float> angles{0.0f};
  for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1)}) {
    // The fan's own centre has no direction from itself.
    if (corner == centre) continue;
    float along = (std::atan2(corner.y - centre.y, corner.x - centre.x) - start) * direction;
    // The second fmod brings negative results into 0..2 pi: -90 degrees becomes 270.
    along = std::fmod(std::fmod(along, 2 * pi) + 2 * pi, 2 * pi);
    // A corner right at the start would only add an empty wedge.
    if (along > 1e-4f && along < sweep * fill) angles.push_back(along);
  }
  angles.push_back(sweep * fill);
  std::sort(angles.begin(), angles.end());
  const auto vertex = [&](glm::vec2 f) {
    return Corner(toScreen, f * size, glm::vec2(uv.x, uv.y) + f * glm::vec2(uv.z, uv.w), color);
  };
  std::vector<UiVertex> fan;
  for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
    const glm::vec2 a = Edge(centre, start + direction * angles[i]), b = Edge(centre, start + direction * angles[i + 1]);
    // The painter takes four vertices per quad, so each triangle repeats its last one.
    fan.insert(fan.end(), {vertex(centre), vertex(a), vertex(b), vertex(b)});
  }
  painter.Quads(fan, texture);
}

void CanvasRenderer::DrawRawImage(const RawImage& image, const RectTransform& rect, UiPainter& painter) {
  const glm::vec4 color = image.DrawColor();
  if (color.a <= 0.0f) return;
  const auto corners = Part(rect.LocalToScreen(), rect.Size(), {0, 0}, {1, 1}, image.uvRect, color);
  painter.Quads(corners, image.texture);
}

const TextLayout& CanvasRenderer::LayoutOf(const Text& text, glm::vec2 box, float pixelsPerUnit) {
  // Holds what the layout is made from. The zero bytes keep text and font apart, so that "ab" with
  // "c" differs from "a" with "bc". Tint and group alpha are left out because they are applied
  // when drawing: fading a text does not lay it out again.
  std::string key = text.text;
  key += '\0' + text.font + '\0' + std::to_string(text.fontSize) + ' ' + std::to_string(static_cast<int>(text.alignment)) +
         ' ' + std::to_string(text.richText) + ' ' + std::to_string(box.x) + ' ' + std::to_string(box.y) + ' ' +
         std::to_string(pixelsPerUnit) + ' ' + std::to_string(text.color.r) + ' ' + std::to_string(text.color.g) + ' ' +
         std::to_string(text.color.b) + ' ' + std::to_string(text.color.a);
  CachedText& cached = texts[&text];
  // The map goes by address, and a new text may sit where a destroyed one was; the owner check
  // keeps it from taking over the old layout.
  if (cached.owner.get() != &text || cached.key != key) {
    const std::vector<TextRun> runs = text.Runs();
    cached = {&text, std::move(key), LayOutText(*fonts, runs, box, text.alignment, text.font, pixelsPerUnit)};
  }
  return cached.layout;
}

void CanvasRenderer::DrawText(const Text& text, const RectTransform& rect, UiPainter& painter) {
  if (!fonts) return;
  glm::vec4 modulate = text.tint;
  modulate.a *= CanvasGroup::EffectiveAlpha(text.gameObject());
  if (modulate.a <= 0.0f) return;
  const glm::mat3 toScreen = rect.LocalToScreen();
  // The length of the matrix's first column is the number of screen pixels per canvas unit,
  // whatever the rotation, so texts are laid out for the scale they are shown at.
  const float pixelsPerUnit = glm::length(glm::vec2(toScreen[0]));
  const TextLayout& layout = LayoutOf(text, rect.Size(), pixelsPerUnit);
  painter.Text(layout, fonts->Pages(), toScreen, modulate);
  // The caret of a focused field, after the text, blinking twice a second.
  for (const Transform* at = &text.transform(); at; at = at->Parent()) {
    const auto* field = at->gameObject().GetComponent<InputField>();
    if (!field) continue;
    // Other texts under the same field get no caret.
    if (field->IsFocused() && field->textComponent.get() == &text && std::fmod(now, 1.0) < 0.5) {
      const float height = text.fontSize * 1.1f;
      // Without glyphs the caret stands midway between the layout's bounds, else two units past
      // its right end.
      const float x = layout.quads.empty() ? (layout.min.x + layout.max.x) * 0.5f : layout.max.x + 2.0f;
      const float middle = (layout.min.y + layout.max.y) * 0.5f;
      // With a rectangle of size 1 x 1 the fractions are canvas units, so the caret can be placed
      // directly.
      const auto caret = Part(toScreen, {1, 1}, {x, middle - height / 2}, {x + 3.0f, middle + height / 2}, {0, 0, 1, 1},
                              text.color * modulate);
      painter.Quads(caret, nullptr);
    }
    // The nearest field above the text decides, focused or not; fields further up are not asked.
    break;
  }
}

}  // namespace engine
