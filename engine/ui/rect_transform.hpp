// Placement of a user-interface object: anchors relative to the parent's rectangle (the
// nearest ancestor with a RectTransform, else the canvas or the screen) plus offsets in
// canvas units, then the object's transform on top of that: localPosition (x, y) moves the
// rectangle, localScale and the rotation act about the pivot, and all of it is inherited by
// the children. A layout group on the parent or an aspect-ratio fitter on the object drives
// the rectangle instead of the stored anchors and offsets. Screen pixels have y growing
// upwards. Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"

#include <array>
#include <cstdint>
#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <vector>

namespace engine {

class Canvas;
class CanvasGroup;
class Graphic;
class LayoutGroup;
class RectMask;

struct Rect {
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
  bool Contains(glm::vec2 point) const {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
  }
  glm::vec2 Center() const { return (min + max) * 0.5f; }
  glm::vec2 Size() const { return max - min; }
};

/// Where a rectangle lands: its size in canvas units and the map from its own space (canvas
/// units from its lower-left corner) to screen pixels.
struct Placement {
  glm::vec2 size{0.0f};
  glm::mat3 toScreen{1.0f};
  /// Whether the screen point falls inside, scale and rotation included.
  bool Contains(glm::vec2 point) const;
};

class RectTransform : public Component {
public:
  glm::vec2 anchorMin{0.0f, 0.0f};  ///< fraction of the parent rectangle; default the whole of it
  glm::vec2 anchorMax{1.0f, 1.0f};
  glm::vec2 offsetMin{0.0f, 0.0f};  ///< canvas units added to the anchored lower-left corner
  glm::vec2 offsetMax{0.0f, 0.0f};  ///< canvas units added to the anchored upper-right corner
  glm::vec2 pivot{0.5f, 0.5f};      ///< fraction of the own rectangle that scale and rotation act about

  /// Where the pivot sits relative to the anchors' reference point (Unity-style anchored position).
  glm::vec2 AnchoredPosition() const;
  /// Moves the rectangle so the pivot sits at `position` from the anchors' reference point.
  void SetAnchoredPosition(glm::vec2 position);
  /// The size beyond the anchors' span, in canvas units (the size itself when both anchors meet).
  glm::vec2 SizeDelta() const { return offsetMax - offsetMin; }
  /// Resizes around the pivot, keeping the anchors.
  void SetSizeDelta(glm::vec2 size);
  /// Changes whenever any rectangle is resized through SetSizeDelta or Place: layouts of
  /// children compare it.
  static std::uint64_t SizeRevision() { return sizeRevision; }
  /// Anchors both corners at `anchor` and places a `size` rectangle with its pivot at `position`.
  void Place(glm::vec2 anchor, glm::vec2 position, glm::vec2 size);

  /// The rectangle in the parent's space before this object's transform, in canvas units
  /// from the parent rectangle's lower-left corner (layout groups and fitters applied).
  Rect LocalRect() const;
  /// Size of the rectangle in canvas units.
  glm::vec2 Size() const { return LocalRect().Size(); }
  /// Where the rectangle lands on the screen.
  Placement Placed() const;
  /// The same, given where its parent rectangle (`parentRect`, null for none: the screen)
  /// landed: one step of a walk down the hierarchy, as drawing and hit tests do.
  Placement PlacedIn(const Placement& parent, const RectTransform* parentRect) const;
  /// The placement of the screen itself, the parent of rectangles with none.
  static Placement ScreenPlacement(const Engine& engine);
  /// Maps a point of this rectangle (canvas units from its lower-left corner) to screen pixels.
  glm::mat3 LocalToScreen() const { return Placed().toScreen; }
  /// The four corners on the screen in pixels: lower-left, upper-left, upper-right, lower-right.
  std::array<glm::vec2, 4> ScreenCorners() const;
  /// The screen-aligned bounds of the rectangle, in pixels (exact when not rotated).
  Rect ScreenRect() const;
  /// Whether the screen point falls inside the rectangle, scale and rotation included.
  bool ContainsScreenPoint(glm::vec2 point) const;
  /// The screen point in this rectangle's canvas units from its lower-left corner.
  glm::vec2 ScreenToLocal(glm::vec2 point) const;

  void Dump(nlohmann::json& fields) const override;

  /// The user-interface components on this object, in component order. Found again whenever
  /// the object gains a component (components are never taken off), so walks that draw or
  /// hit-test read no types. Enabled or not: callers check.
  struct Parts {
    std::size_t componentCount = 0;
    const Canvas* canvas = nullptr;
    const LayoutGroup* group = nullptr;  ///< the first one, laying out the children
    bool reshapesSelf = false;           ///< a fitter or a layout group that may fit its content
    const RectMask* mask = nullptr;
    std::vector<const CanvasGroup*> groups;
    std::vector<Graphic*> graphics;
  };
  const Parts& UiParts() const;

private:
  static inline std::uint64_t sizeRevision = 0;
  Rect RectIn(glm::vec2 parentSize, const RectTransform* parentRect) const;
  mutable Parts parts;
};

}  // namespace engine
