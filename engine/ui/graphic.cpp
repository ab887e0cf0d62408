/*
 * Works out what graphics show and reports it: the final colour from colour, tint and group alpha,
 * text split into styled runs, and JSON fields describing each element. The derived Dump methods
 * call Graphic::Dump first, so the shared fields are included.
 */
#include "engine/ui/graphic.hpp"

#include "engine/core/game_object.hpp"
#include "engine/ui/canvas_group.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {
namespace {

// Indexed by the value of TextAnchor, so the names must keep that enum's order.
constexpr std::array<const char*, 9> kAlignments{"UpperLeft",  "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                                 "MiddleRight", "LowerLeft",  "LowerCenter", "LowerRight"};
// Indexed by the value of FillMethod, in the same way.
constexpr std::array<const char*, 5> kFillMethods{"Horizontal", "Vertical", "Radial90", "Radial180", "Radial360"};

}  // namespace

glm::vec4 Graphic::DrawColor() const {
  // Multiplied channel by channel: an alpha of 0.8 with a white tint under a group at 0.5 draws at
  // 0.4.
  glm::vec4 drawn = color * tint;
  drawn.a *= CanvasGroup::EffectiveAlpha(gameObject());
  return drawn;
}

void Graphic::Dump(nlohmann::json& fields) const {
  fields["color"] = {color.r, color.g, color.b, color.a};
  fields["raycastTarget"] = raycastTarget;
}

void Image::SetFillAmount(float amount) {
  // Tested first because std::clamp would let NaN through: its comparisons are all false.
  if (!std::isnan(amount)) fillAmount = std::clamp(amount, 0.0f, 1.0f);
}

void Image::Dump(nlohmann::json& fields) const {
  Graphic::Dump(fields);
  const auto& shown = ActiveSprite();
  fields["sprite"] = shown ? nlohmann::json(shown->name) : nlohmann::json(nullptr);
  if (type == ImageType::Filled) {
    fields["fillAmount"] = fillAmount;
    fields["fillMethod"] = kFillMethods[static_cast<int>(fillMethod)];
  }
  if (preserveAspect) fields["preserveAspect"] = true;
}

void RawImage::Dump(nlohmann::json& fields) const {
  Graphic::Dump(fields);
  if (texture)
    fields["texture"] = {{"name", texture->name}, {"width", texture->Width()}, {"height", texture->Height()}};
  else
    fields["texture"] = nullptr;
  fields["uvRect"] = {uvRect.x, uvRect.y, uvRect.z, uvRect.w};
}

std::vector<TextRun> Text::Runs() const {
  if (richText) return ParseRichText(text, color, fontSize);
  // Without rich text the tags stay in the run as ordinary characters.
  return {TextRun{text, color, false, false, fontSize}};
}

std::string Text::PlainText() const { return richText ? StripRichText(text) : text; }

void Text::Dump(nlohmann::json& fields) const {
  Graphic::Dump(fields);
  fields["text"] = text;
  fields["fontSize"] = fontSize;
  fields["alignment"] = kAlignments[static_cast<int>(alignment)];
}

}  // namespace engine
