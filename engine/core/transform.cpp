/*
 * Derives world positions, rotations and scales from the local values and the chain of parents,
 * with a cache in each transform. A check compares the local fields with the copies they were last
 * computed from, so writing them needs no notification. Each computation takes a new revision
 * number, and a child that remembers another parent revision computes again, which carries a
 * change down the tree as transforms are read. The world setters convert into the parent's space
 * and store local values only.
 */
#include "engine/core/transform.hpp"

#include "engine/core/game_object.hpp"
#include "engine/core/tree_revision.hpp"

#include <algorithm>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

namespace engine {

Transform::~Transform() {
  // Children stay alive as roots and keep their local values, now read as world values.
  for (Transform* child : children) child->parent = nullptr;
  if (parent) std::erase(parent->children, this);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent || newParent == this) return;
  // Read before the links change, since the same local values mean another place under another
  // parent.
  const glm::vec3 position = Position();
  const glm::quat rotation = Rotation();
  const bool wasActive = owner.ActiveInHierarchy();
  if (parent) std::erase(parent->children, this);
  parent = newParent;
  if (parent) parent->children.push_back(this);
  TreeChanged();
  if (worldPositionStays) {
    // Position and rotation are restored, but the local scale is kept, so the world scale follows
    // the new parent.
    SetPosition(position);
    SetRotation(rotation);
  }
  // Moving under an inactive parent (or out from under one) switches the object off (or on).
  if (const bool nowActive = owner.ActiveInHierarchy(); nowActive != wasActive && !owner.IsDestroyed())
    owner.PropagateActive(nowActive);
}

namespace {
// Incremented before use, so revision 0 marks a cache that has not been computed yet.
std::uint64_t lastRevision = 0;
std::uint64_t passes = 0;

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
}  // namespace

// Passes are numbered from 1, leaving 0 for no pass. A mark that an earlier pass left in a cache
// does not match the new number.
Transform::Unchanging::Unchanging() { unchangingPass = ++passes; }
Transform::Unchanging::~Unchanging() { unchangingPass = 0; }

const Transform::World& Transform::CheckWorld() const {
  cache.checkedInPass = unchangingPass;
  // The parent is brought up to date first, as its revision is compared below.
  const World* up = parent ? &parent->CurrentWorld() : nullptr;
  // The parent pointer is compared as well, because a transform that has just become a root has no
  // parent revision to check.
  if (cache.revision == 0 || cache.parent != parent || (up && cache.parentRevision != up->revision)) return Recompute(up);
  // Unchanged bits are the common case and the cheapest test: they would give the same world
  // values again, NaNs included. Equal values in other bits (a zero's sign) keep it too.
  if ((SameBits(cache.position, localPosition) && SameBits(cache.rotation, localRotation) &&
       SameBits(cache.scale, localScale)) ||
      (cache.position == localPosition && cache.rotation == localRotation && cache.scale == localScale))
    return cache;
  return Recompute(up);
}

// Apart from the check, so that a check that finds the cache current stays small.
[[gnu::noinline]] const Transform::World& Transform::Recompute(const World* up) const {
  // Applied to a point from right to left: scale, then rotation, then translation.
  const glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition) * glm::mat4_cast(localRotation) *
                          glm::scale(glm::mat4(1.0f), localScale);
  cache.position = localPosition;
  cache.rotation = localRotation;
  cache.scale = localScale;
  cache.parent = parent;
  cache.parentRevision = up ? up->revision : 0;
  // All transforms draw from one counter, so two computations do not share a number, even when
  // they belong to different parents.
  cache.revision = ++lastRevision;
  cache.localToWorld = up ? up->localToWorld * local : local;
  cache.rotationInWorld = up ? up->rotationInWorld * localRotation : localRotation;
  // Multiplied axis by axis, whatever the rotation: (2, 1, 1) over (1, 3, 1) gives (2, 3, 1).
  cache.lossyScale = up ? up->lossyScale * localScale : localScale;
  // The old inverse belongs to the old matrix; WorldToLocal makes a new one when next asked.
  cache.hasInverse = false;
  return cache;
}

const glm::mat4& Transform::WorldToLocal() const {
  const World& current = CurrentWorld();
  if (!current.hasInverse) {
    cache.worldToLocal = glm::inverse(current.localToWorld);
    cache.hasInverse = true;
  }
  return cache.worldToLocal;
}

glm::mat4 Transform::LocalToWorld() const { return CurrentWorld().localToWorld; }

glm::vec3 Transform::Position() const {
  // Needs only the parent's world values, so this transform's own matrix is not computed for it.
  return parent ? glm::vec3(parent->CurrentWorld().localToWorld * glm::vec4(localPosition, 1.0f)) : localPosition;
}

void Transform::SetPosition(glm::vec3 world) {
  localPosition = parent ? glm::vec3(parent->WorldToLocal() * glm::vec4(world, 1.0f)) : world;
}

glm::quat Transform::Rotation() const {
  return parent ? parent->CurrentWorld().rotationInWorld * localRotation : localRotation;
}

void Transform::SetRotation(glm::quat world) {
  // Takes the parent's rotation off the left side, undoing the product in Rotation(). Normalizing
  // keeps rounding errors from building up over repeated conversions.
  localRotation = parent ? glm::normalize(glm::inverse(parent->Rotation()) * world) : world;
}

glm::vec3 Transform::LossyScale() const {
  return parent ? parent->CurrentWorld().lossyScale * localScale : localScale;
}

Transform::Pose Transform::WorldPose() const {
  if (!parent) return {localPosition, localRotation, localScale};
  const World& up = parent->CurrentWorld();
  return {glm::vec3(up.localToWorld * glm::vec4(localPosition, 1.0f)), up.rotationInWorld * localRotation,
          up.lossyScale * localScale};
}

glm::quat Transform::Euler(glm::vec3 degrees) {
  const glm::vec3 r = glm::radians(degrees);
  // The rightmost turn acts first: z, then x, then y. ToEuler depends on this order.
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

glm::vec3 Transform::LocalEulerAngles() const { return ToEuler(localRotation); }

glm::vec3 Transform::ToEuler(glm::quat rotation) {
  // Inverse of Euler(): the rotation matrix is Ry * Rx * Rz.
  float x = 0, y = 0, z = 0;
  // The angles come out in the order y, x, z, with x within 90 degrees of zero. Setting (100, 0,
  // 0) therefore reads back as about (80, 180, 180), which is the same rotation.
  glm::extractEulerAngleYXZ(glm::mat4_cast(rotation), y, x, z);
  glm::vec3 degrees = glm::degrees(glm::vec3(x, y, z));
  // Negative angles move up by a full turn, so -30 reads as 330.
  for (int i = 0; i < 3; ++i)
    if (degrees[i] < 0) degrees[i] += 360.0f;
  return degrees;
}

void Transform::SetLocalEulerAngles(glm::vec3 degrees) { localRotation = Euler(degrees); }

}  // namespace engine
