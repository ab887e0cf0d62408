// Box and sphere colliders: the shapes the physics world collides, that trigger volumes
// report and that raycasts hit, and the Collision record handed to contact callbacks.
// Main thread only; owned by its GameObject; in the engine's PhysicsWorld while the
// component is enabled and its object active in the hierarchy.
#pragma once

#include "engine/core/component.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

class btCollisionObject;
class btCollisionShape;

namespace engine {

class PhysicsWorld;
class Rigidbody;

/// A shape attached to a game object. Without a Rigidbody on its object a collider is
/// static but follows its transform every physics step (so moving it by its transform
/// works, e.g. a collider that moves with the camera). A non-trigger collider on an object
/// with a Rigidbody is part of that body. Fields may be changed at any time; the world
/// picks the change up at the next physics step. Colliders of one object never report
/// each other; two triggers never report each other.
class Collider : public Component {
public:
  ~Collider() override;

  /// Offset of the shape's centre from the object's origin, in the object's local space
  /// (metres, scaled by the lossy scale). Default (0, 0, 0).
  glm::vec3 center{0.0f};
  /// A trigger pushes nothing: it reports every non-trigger collider overlapping it, static
  /// ones included, through OnTriggerEnter/Stay/Exit on both objects. Default false.
  bool isTrigger = false;
  /// Restitution, 0 (no bounce) to 1; two colliders combine by their average. Default 0.
  float bounciness = 0.0f;
  /// Coulomb friction; two colliders combine by their average. Default 0.6.
  float friction = 0.6f;

  /// The Rigidbody this collider is part of, or nullptr for a static collider or a trigger.
  Rigidbody* attachedRigidbody() const;

  void OnEnable() override;
  void OnDisable() override;

protected:
  Collider();
  /// The Bullet shape for the current fields at the lossy scale `scale` (centre excluded).
  virtual std::unique_ptr<btCollisionShape> MakeShape(glm::vec3 scale) const = 0;
  /// The fields that decide the shape, for noticing changes between steps.
  virtual glm::vec4 ShapeParameters() const = 0;

private:
  friend class PhysicsWorld;
  friend class Rigidbody;
  std::uint64_t serial;                        // creation order: the stable order of callbacks
  PhysicsWorld* world = nullptr;               // set while registered
  Rigidbody* body = nullptr;                   // the body this collider is a part of
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionObject> object;   // only for a collider that is not part of a body
  glm::vec4 appliedParameters{0.0f};
  glm::vec3 appliedScale{0.0f};
  glm::vec3 appliedCenter{0.0f};
  bool appliedTrigger = false;
  // The object's world position and rotation that `object` was last placed from.
  glm::vec3 placedPosition{0.0f};
  glm::quat placedRotation{1.0f, 0.0f, 0.0f, 0.0f};
  // The transform's world revision when the placement and scale were last checked; 0 after
  // a shape or placement was made from them elsewhere, which the next step checks again.
  std::uint64_t checkedRevision = 0;
};

/// An oriented box of `size` around `center`.
class BoxCollider final : public Collider {
public:
  /// Edge lengths in the object's local space, metres (scaled by the lossy scale). Default (1, 1, 1).
  glm::vec3 size{1.0f};

protected:
  std::unique_ptr<btCollisionShape> MakeShape(glm::vec3 scale) const override;
  glm::vec4 ShapeParameters() const override { return {size, 0.0f}; }
};

/// A sphere of `radius` around `center`; a non-uniform scale uses its largest component.
class SphereCollider final : public Collider {
public:
  /// Radius in metres before scaling. Default 0.5.
  float radius = 0.5f;

protected:
  std::unique_ptr<btCollisionShape> MakeShape(glm::vec3 scale) const override;
  glm::vec4 ShapeParameters() const override { return {radius, 0.0f, 0.0f, 0.0f}; }
};

/// One point where two colliders touch, as seen from the receiving object.
struct ContactPoint {
  glm::vec3 point{0.0f};   ///< world position, metres: midway between the two surfaces
  glm::vec3 normal{0.0f};  ///< world unit vector from the other collider towards the receiver
  float separation = 0;    ///< metres, negative while penetrating
};

/// What a collision callback receives: the other collider and how the two touch.
struct Collision {
  Collider& collider;                 ///< the other collider
  Rigidbody* rigidbody = nullptr;     ///< the other collider's body, nullptr when it is static
  std::vector<ContactPoint> contacts; ///< the touching points of this step; empty on exit
  /// The receiver's velocity minus the other's, in m/s, as they were before this physics
  /// step (so on enter it is the speed of impact). Static colliders count as at rest.
  glm::vec3 relativeVelocity{0.0f};

  GameObject& gameObject() const { return collider.gameObject(); }
};

}  // namespace engine
