// Position, rotation and scale of a game object in a parent hierarchy. Coordinates are
// left-handed with y up and +z forward; Euler angles are degrees, applied z, then x, then y.
// Owned by its GameObject. Main thread only.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace engine {

class GameObject;

class Transform {
public:
  explicit Transform(GameObject& owner) : owner(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform();

  GameObject& gameObject() const { return owner; }

  glm::vec3 localPosition{0.0f};
  glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale{1.0f};

  Transform* Parent() const { return parent; }
  /// Re-parents; with `worldPositionStays` the world placement is kept, else the local one.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  const std::vector<Transform*>& Children() const { return children; }

  glm::vec3 Position() const;
  void SetPosition(glm::vec3 world);
  glm::quat Rotation() const;
  void SetRotation(glm::quat world);
  glm::vec3 LocalEulerAngles() const;
  void SetLocalEulerAngles(glm::vec3 degrees);
  /// The world rotation as Euler angles, each in 0..360.
  glm::vec3 EulerAngles() const { return ToEuler(Rotation()); }

  glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
  glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }

  glm::mat4 LocalToWorld() const;
  /// The product of the scales up the hierarchy (exact for unrotated or uniformly scaled parents).
  glm::vec3 LossyScale() const;

  /// Rotation from Euler angles in degrees, applied z, then x, then y.
  static glm::quat Euler(glm::vec3 degrees);
  /// The Euler angles of `rotation`, each in 0..360 (the inverse of Euler).
  static glm::vec3 ToEuler(glm::quat rotation);

private:
  GameObject& owner;
  Transform* parent = nullptr;
  std::vector<Transform*> children;
};

}  // namespace engine
