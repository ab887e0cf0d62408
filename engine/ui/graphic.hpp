// Drawable user-interface elements: the base that the pointer can hit, sprite images (plain
// or filled like a gauge), raw textures and text labels. They hold what is shown; the
// renderer decides how it looks. Main thread only; owned by their GameObject.
#pragma once

#include "engine/core/component.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/rich_text.hpp"

#include <glm/vec4.hpp>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Graphic : public Component {
public:
  glm::vec4 color{1.0f};       ///< RGBA, 0..1
  bool raycastTarget = true;   ///< whether the pointer can hit this element
  /// Multiplied into `color` by a selectable's colour-tint transition (white when none).
  glm::vec4 tint{1.0f};

  /// The colour to draw with: color × tint, its alpha times the canvas groups' alpha above.
  glm::vec4 DrawColor() const;
  void Dump(nlohmann::json& fields) const override;
};

enum class ImageType { Simple, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
/// Where filling starts. Horizontal: Left, Right; vertical: Bottom, Top; radial: the edge
/// (Bottom, Right, Top, Left) the sweep starts from.
enum class FillOrigin { Left, Right, Bottom, Top };

class Image : public Graphic {
public:
  std::shared_ptr<Sprite> sprite;          ///< null: a plain rectangle of `color`
  /// Shown instead of `sprite` while set (a button's sprite-swap states use it).
  std::shared_ptr<Sprite> overrideSprite;
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  FillOrigin fillOrigin = FillOrigin::Bottom;
  bool fillClockwise = true;
  bool preserveAspect = false;  ///< draw the sprite at its own aspect ratio, centred in the rectangle

  /// The sprite drawn: the override when set, else `sprite`.
  const std::shared_ptr<Sprite>& ActiveSprite() const { return overrideSprite ? overrideSprite : sprite; }
  /// How much of a filled image shows, 0..1.
  float FillAmount() const { return fillAmount; }
  /// Clamped to 0..1 (a gauge past full shows full); NaN leaves the amount unchanged.
  void SetFillAmount(float amount);

  void Dump(nlohmann::json& fields) const override;

private:
  float fillAmount = 1.0f;
};

/// A texture shown as is (camera pictures, snapshots), not through a sprite.
class RawImage : public Graphic {
public:
  std::shared_ptr<Texture> texture;
  glm::vec4 uvRect{0.0f, 0.0f, 1.0f, 1.0f};  ///< x, y, width, height of the texture shown, 0..1

  void Dump(nlohmann::json& fields) const override;
};

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text : public Graphic {
public:
  std::string text;        ///< UTF-8; "\n" breaks the line
  int fontSize = 40;       ///< canvas units
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool richText = true;    ///< parse <color>, <b>, <i> and <size> tags
  std::string font;        ///< font file under the assets folder; empty: the default font

  /// The text as runs of one style, tags parsed when `richText` (else one run of all of it).
  std::vector<TextRun> Runs() const;
  /// What a reader sees: the text without its tags.
  std::string PlainText() const;

  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
