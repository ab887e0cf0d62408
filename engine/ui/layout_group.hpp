// Lays its object's active children out in a column (VerticalLayoutGroup, top down) or a row
// (HorizontalLayoutGroup, left to right) in hierarchy order, with padding and spacing; each
// child spans the group across the other axis. Applied whenever a child's rectangle is read.
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"

#include <glm/vec2.hpp>

namespace engine {

struct Rect;
class RectTransform;

struct Padding {
  float left = 0, right = 0, top = 0, bottom = 0;  ///< canvas units
};

class LayoutGroup : public Component {
public:
  Padding padding;
  float spacing = 0;  ///< canvas units between neighbours
  /// The size of each child along the axis; 0 or less keeps each child's own size (SizeDelta).
  float childSize = 0;
  /// The group's own rectangle grows (or shrinks) along the axis to hold every child, from its
  /// top (column) or left (row) edge, as a scroll view's content needs.
  bool fitContent = false;

  /// The child's rectangle in this group's space (canvas units from its lower-left corner),
  /// the group's own rectangle being `groupSize`.
  Rect ChildRect(const RectTransform& child, glm::vec2 groupSize) const;
  /// The length along the axis that holds every active child with padding and spacing.
  float PreferredLength() const;
  bool Vertical() const { return vertical; }
  void Dump(nlohmann::json& fields) const override;

protected:
  explicit LayoutGroup(bool vertical) : vertical(vertical) {}

private:
  float ChildLength(const RectTransform& child) const;
  bool vertical;
};

class VerticalLayoutGroup : public LayoutGroup {
public:
  VerticalLayoutGroup() : LayoutGroup(true) {}
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
  HorizontalLayoutGroup() : LayoutGroup(false) {}
};

}  // namespace engine
