#include "engine/core/transform.hpp"

#include "engine/core/game_object.hpp"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

namespace engine {

Transform::~Transform() {
  for (Transform* child : children) child->parent = nullptr;
  if (parent) std::erase(parent->children, this);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent || newParent == this) return;
  const glm::vec3 position = Position();
  const glm::quat rotation = Rotation();
  const bool wasActive = owner.ActiveInHierarchy();
  if (parent) std::erase(parent->children, this);
  parent = newParent;
  if (parent) parent->children.push_back(this);
  if (worldPositionStays) {
    SetPosition(position);
    SetRotation(rotation);
  }
  // Moving under an inactive parent (or out from under one) switches the object off (or on).
  if (const bool nowActive = owner.ActiveInHierarchy(); nowActive != wasActive && !owner.IsDestroyed())
    owner.PropagateActive(nowActive);
}

glm::mat4 Transform::LocalToWorld() const {
  glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition) * glm::mat4_cast(localRotation) *
                    glm::scale(glm::mat4(1.0f), localScale);
  return parent ? parent->LocalToWorld() * local : local;
}

glm::vec3 Transform::Position() const {
  return parent ? glm::vec3(parent->LocalToWorld() * glm::vec4(localPosition, 1.0f)) : localPosition;
}

void Transform::SetPosition(glm::vec3 world) {
  localPosition = parent ? glm::vec3(glm::inverse(parent->LocalToWorld()) * glm::vec4(world, 1.0f)) : world;
}

glm::quat Transform::Rotation() const { return parent ? parent->Rotation() * localRotation : localRotation; }

void Transform::SetRotation(glm::quat world) {
  localRotation = parent ? glm::normalize(glm::inverse(parent->Rotation()) * world) : world;
}

glm::vec3 Transform::LossyScale() const { return parent ? parent->LossyScale() * localScale : localScale; }

glm::quat Transform::Euler(glm::vec3 degrees) {
  const glm::vec3 r = glm::radians(degrees);
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

glm::vec3 Transform::LocalEulerAngles() const { return ToEuler(localRotation); }

glm::vec3 Transform::ToEuler(glm::quat rotation) {
  // Inverse of Euler(): the rotation matrix is Ry * Rx * Rz.
  float x = 0, y = 0, z = 0;
  glm::extractEulerAngleYXZ(glm::mat4_cast(rotation), y, x, z);
  glm::vec3 degrees = glm::degrees(glm::vec3(x, y, z));
  for (int i = 0; i < 3; ++i)
    if (degrees[i] < 0) degrees[i] += 360.0f;
  return degrees;
}

void Transform::SetLocalEulerAngles(glm::vec3 degrees) { localRotation = Euler(degrees); }

}  // namespace engine
