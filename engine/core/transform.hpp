// Position, rotation and scale of a game object in a parent hierarchy. Coordinates are
// left-handed with y up and +z forward; Euler angles are degrees, applied z, then x, then y.
// World values are cached per transform and recomputed when a local field of it or of an
// ancestor has changed, so reading a still hierarchy costs comparisons, not matrix products.
// Owned by its GameObject. Main thread only.
#pragma once

#include <cstdint>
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

  struct Pose {
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 lossyScale;
  };
  /// Position(), Rotation() and LossyScale() at once, for a reader that needs all three.
  Pose WorldPose() const;
  /// A number that is new whenever the world values may have changed since it was last read
  /// (a local field of this transform or of an ancestor, or a parent set); never 0. A reader
  /// that keeps what it worked out from the world values can skip the work while it holds.
  std::uint64_t WorldRevision() const { return CurrentWorld().revision; }

  /// While one lives, the caller promises that no transform changes: each transform's world
  /// values are checked against their inputs once rather than on every read. For a pass that
  /// reads many transforms under shared ancestors (the physics world placing its colliders).
  class Unchanging {
  public:
    Unchanging();
    ~Unchanging();
    Unchanging(const Unchanging&) = delete;
    Unchanging& operator=(const Unchanging&) = delete;
  };

  /// Rotation from Euler angles in degrees, applied z, then x, then y.
  static glm::quat Euler(glm::vec3 degrees);
  /// The Euler angles of `rotation`, each in 0..360 (the inverse of Euler).
  static glm::vec3 ToEuler(glm::quat rotation);

private:
  // The world values of this transform and the inputs they were computed from; `revision`
  // is unique among all computations, so a child sees any change of its parent's values.
  struct World {
    glm::vec3 position{0.0f};  // the local fields as they were
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    const Transform* parent = nullptr;
    std::uint64_t parentRevision = 0;
    std::uint64_t revision = 0;  // 0: not computed yet
    std::uint64_t checkedInPass = 0;  // the Unchanging pass that last found it current
    glm::mat4 localToWorld{1.0f};
    glm::quat rotationInWorld{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 lossyScale{1.0f};
    bool hasInverse = false;
    glm::mat4 worldToLocal{1.0f};
  };
  // The cache as it stands, checked at most once per Unchanging pass. Inline, since it is
  // read for every placement and most reads find it current.
  const World& CurrentWorld() const {
    if (unchangingPass != 0 && cache.checkedInPass == unchangingPass) return cache;
    return CheckWorld();
  }
  const World& CheckWorld() const;
  const World& Recompute(const World* up) const;
  const glm::mat4& WorldToLocal() const;

  static inline std::uint64_t unchangingPass = 0;  // 0 outside an Unchanging pass

  GameObject& owner;
  Transform* parent = nullptr;
  std::vector<Transform*> children;
  mutable World cache;
};

}  // namespace engine
