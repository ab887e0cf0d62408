// Lays its object's active children out in a column (VerticalLayoutGroup, top down) or a row
// (HorizontalLayoutGroup, left to right) in hierarchy order, with padding and spacing; each
// child spans the group across the other axis. Applied whenever a child's rectangle is read:
// the places of all children are worked out in one pass and kept while nothing they came from
// has changed (the hierarchy, sizes set through SetSizeDelta, the group's fields, the read
// child's own size; an offset of another child written directly shows from the next frame),
// so reading every child's rectangle costs time linear in their number.
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"

#include <glm/vec2.hpp>

#include <cstdint>
#include <unordered_map>

namespace engine {

struct Rect;
class RectTransform;

struct Padding {
  float left = 0, right = 0, top = 0, bottom = 0;  ///< canvas units
  bool operator==(const Padding&) const = default;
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
  struct Place {
    float along;   ///< from the group's top (column) or left (row) edge
    float length;  ///< along the axis
  };
  // Every child's place and what they were worked out from.
  struct Layout {
    std::uint64_t tree = 0;
    std::uint64_t sizes = 0;
    long frame = -1;
    Padding padding;
    float spacing = 0;
    float childSize = 0;
    std::unordered_map<const RectTransform*, Place> places;
    float preferredLength = 0;
  };
  float ChildLength(const RectTransform& child) const;
  /// The layout, worked out again when something it came from has changed (or `stale`).
  const Layout& CurrentLayout(bool stale = false) const;
  bool vertical;
  mutable Layout layout;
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
