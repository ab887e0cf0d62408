// A count that moves on whenever the object tree changes in a way that state derived from the
// objects above or below an object may depend on: a parent set, an object switched on or off
// or destroyed, a component added, freed, enabled or disabled, or a Tracked switch flipped.
// Such state (whether a control responds through the canvas groups above it, where a layout
// group's children go) is kept with the count it was worked out at, and worked out again
// only once the count has moved. Any thread: a move from elsewhere only costs a recompute.
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

inline std::atomic<std::uint64_t> treeRevision{1};

inline std::uint64_t TreeRevision() { return treeRevision.load(std::memory_order_relaxed); }
inline void TreeChanged() { treeRevision.fetch_add(1, std::memory_order_relaxed); }

/// A public switch that reads and writes as a plain T and moves the tree's count on when its
/// value changes.
template <class T>
class Tracked {
public:
  Tracked(T value = T()) : value(value) {}
  Tracked(const Tracked&) = default;
  Tracked& operator=(T next) {
    if (!(next == value)) {
      value = next;
      TreeChanged();
    }
    return *this;
  }
  Tracked& operator=(const Tracked& other) { return *this = other.value; }
  operator T() const { return value; }

private:
  T value;
};

}  // namespace engine
