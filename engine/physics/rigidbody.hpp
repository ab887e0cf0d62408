// A rigid body: makes its game object move under gravity, forces and contacts, shaped by
// the non-trigger colliders of the same object. Main thread only; owned by its GameObject;
// in the engine's PhysicsWorld while enabled and active in the hierarchy.
#pragma once

#include "engine/core/component.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <vector>

class btCompoundShape;
class btRigidBody;

namespace engine {

class Collider;
class PhysicsWorld;

enum class ForceMode {
  Force,           ///< newtons, acting through the next physics step only: dv = F / m × dt
  Acceleration,    ///< m/s², through the next physics step only, whatever the mass: dv = a × dt
  Impulse,         ///< newton-seconds, added at the next physics step: dv = J / m
  VelocityChange,  ///< m/s, added at the next physics step whatever the mass
};

/// A dynamic body writes its pose to its transform after every physics step; setting its
/// transform from code moves the body there (velocities kept). A kinematic body follows
/// its transform and is moved by nothing else. Fields may be changed at any time and
/// take effect at the next physics step.
///
/// Drag acts once per step before forces: v *= 1 / (1 + drag × dt), and the same for the
/// angular velocity with angularDrag. A body whose only collider is centred on its origin
/// has continuous collision detection, so a small fast ball neither passes through a thin
/// wall nor skips a thin trigger.
class Rigidbody final : public Component {
public:
  Rigidbody();
  ~Rigidbody() override;

  /// Kilograms, > 0. Default 1.
  float mass = 1.0f;
  /// Linear drag per second (see the class comment); 0 is none. Default 0.
  float drag = 0.0f;
  /// Angular drag per second; default 0.05.
  float angularDrag = 0.05f;
  /// Whether the world's gravity acts on the body; may be switched at run time. Default true.
  bool useGravity = true;
  /// A kinematic body follows its transform and is not moved by forces or contacts. Default false.
  bool isKinematic = false;
  /// Largest angular speed in rad/s; faster spins are scaled down to it (on set and after
  /// every step). Default 7.
  float maxAngularVelocity = 7.0f;

  /// World-space velocity, m/s.
  glm::vec3 velocity() const;
  void SetVelocity(glm::vec3 value);
  /// World-space angular velocity, rad/s.
  glm::vec3 angularVelocity() const;
  /// Sets it, scaled down to maxAngularVelocity.
  void SetAngularVelocity(glm::vec3 value);

  /// A world-space force on the centre of mass; see ForceMode for when and how long it
  /// acts. Forces added before a step are summed. Ignored by a kinematic body.
  void AddForce(glm::vec3 force, ForceMode mode = ForceMode::Force);

  void OnEnable() override;
  void OnDisable() override;

private:
  friend class PhysicsWorld;
  PhysicsWorld* world = nullptr;      // set while registered
  std::unique_ptr<btRigidBody> body;  // lives as long as the component, in the world or not
  std::unique_ptr<btCompoundShape> compound;  // the shape unless the body is one centred part
  std::vector<Collider*> parts;       // the colliders shaping the body, in creation order
  glm::vec3 pendingForce{0.0f};       // newtons for the next step
  glm::vec3 pendingVelocityChange{0.0f};
  glm::vec3 writtenPosition{0.0f};    // the pose last written to the transform
  glm::quat writtenRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 positionBeforeStep{0.0f};  // for sweeping triggers along the step's motion
  glm::vec3 velocityBeforeStep{0.0f};
  float appliedMass = 0;
  bool appliedKinematic = false;
};

}  // namespace engine
