// The physics world: a Bullet world that steps once per engine physics step, keeps bodies
// and transforms in step, and delivers the contact callbacks of each step to components.
// Provided to the engine as a service (engine.Provide(std::make_unique<PhysicsWorld>())),
// which makes it a Subsystem of the frame loop; colliders and bodies find it there. Main
// thread only; owned by the engine and outlives every object.
//
// One physics step (FixedStep):
//   1. colliders without a body and kinematic bodies take the pose of their transforms;
//      a dynamic body whose transform was set from code is moved there;
//   2. drag, then forces and velocity changes added since the last step, are applied;
//   3. Bullet steps once by exactly dt;
//   4. dynamic bodies write their pose to their transforms; spins are capped;
//   5. contact callbacks of the step are delivered, pairs in the order of the colliders'
//      creation (lower first), each pair to the first collider's object, then the other's.
//
// Contacts: a trigger pair touches while the shapes overlap, or when a fast body's motion in
// this step swept through the trigger (a sphere along its centre's path; a box as the sphere
// inside it); a collision pair (one side a dynamic body, neither a trigger) touches while the
// surfaces are within 5 mm, since a resting contact hovers around zero. Spheres meet boxes in
// closed form; a pair of which neither side moved since the last step (static colliders,
// kinematic bodies) keeps its contacts without being tested again, and only what moved gets
// its bounds renewed. Enter is delivered on the first step that a pair touches, Stay on every
// later step while it still touches, Exit once on the first step it no longer does. The
// step's events are collected first and then delivered; a collider that leaves the world
// (its component disabled, its object deactivated or destroyed, or its body removed)
// forgets its contacts without any Exit on either side, and nothing of it is delivered
// afterwards, not even the rest of the step in which it left. Enabling it again while it
// overlaps gives a new Enter.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/physics/collider.hpp"

#include <cstdint>
#include <glm/glm.hpp>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class btBroadphaseInterface;
struct btCollisionAlgorithmCreateFunc;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btCollisionObject;
class btConstraintSolver;
class btDiscreteDynamicsWorld;

namespace engine {

class Collider;
class Rigidbody;

struct RaycastHit {
  Collider* collider = nullptr;  ///< the first collider along the ray
  glm::vec3 point{0.0f};         ///< world position of the hit, metres
  glm::vec3 normal{0.0f};        ///< world surface normal at the hit
  float distance = 0;            ///< metres from the ray's origin
};

class PhysicsWorld final : public Subsystem {
public:
  PhysicsWorld();
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  /// World gravity, m/s²; read at every step. Default (0, -9.81, 0).
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};

  void FixedStep(float dt) override;

  /// The first collider hit by the ray from `origin` along `direction` (need not be
  /// normalised) within `maxDistance` metres, or nothing. Sees the poses of the last physics
  /// step (or of when the collider was enabled). Triggers are hit unless `hitTriggers` is false.
  std::optional<RaycastHit> Raycast(glm::vec3 origin, glm::vec3 direction,
                                    float maxDistance = std::numeric_limits<float>::infinity(),
                                    bool hitTriggers = true) const;

  /// The world of `engine`, or nullptr (with one error line) when none was provided.
  static PhysicsWorld* Of(Engine& engine);

private:
  friend class Collider;
  friend class Rigidbody;

  struct Contact {
    Collider* first;   // lower serial
    Collider* second;
    bool trigger;
    std::vector<ContactPoint> points;  // normals point towards `first`
  };
  enum class Phase { Enter, Stay, Exit };
  struct Event {
    Phase phase;
    Contact contact;
  };
  using PairKey = std::pair<std::uint64_t, std::uint64_t>;

  void Add(Collider& collider);
  void Remove(Collider& collider);
  void Add(Rigidbody& rigidbody);
  void Remove(Rigidbody& rigidbody);
  void Attach(Collider& collider);  // to its object's body, or standalone
  void Detach(Collider& collider);
  void AddStandalone(Collider& collider);
  void RemoveStandalone(Collider& collider);
  void Rebuild(Rigidbody& rigidbody);
  void Forget(const Collider& collider);
  static void BuildShape(Collider& collider);
  static void InsertBySerial(std::vector<Collider*>& list, Collider& collider);
  static Collider* ColliderOf(const btCollisionObject& object, int part);

  void SyncBeforeStep(float dt);
  void SyncAfterStep();
  std::map<PairKey, Contact> FindContacts() const;
  void SweepTriggers(std::map<PairKey, Contact>& touching) const;
  void Deliver(std::vector<Event>& events);

  std::unique_ptr<btCollisionAlgorithmCreateFunc> sphereBox;  // outlive the dispatcher that uses them
  std::unique_ptr<btCollisionAlgorithmCreateFunc> boxSphere;
  std::unique_ptr<btCollisionConfiguration> configuration;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btBroadphaseInterface> broadphase;
  std::unique_ptr<btConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;

  std::vector<Collider*> colliders;  // every registered collider, by serial
  std::vector<Rigidbody*> bodies;    // every registered body, in registration order
  std::map<PairKey, Contact> touching;  // the pairs that touched at the last step
  std::vector<Event>* delivering = nullptr;  // the step's events while they are delivered
};

}  // namespace engine
