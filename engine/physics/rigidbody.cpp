/*
 * Keeps a Bullet body whose velocities are read and set directly, while forces only add up in two
 * pending sums until a physics step. Enabling registers with the engine's world if there is one;
 * disabling or destruction unregisters only while `world` is set.
 */
#include "engine/physics/rigidbody.hpp"

#include "engine/physics/bullet_math.hpp"
#include "engine/physics/physics_world.hpp"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace engine {
namespace {
// A zero vector skips the division as long as the limit is not negative. (0, 14, 0) with limit 7
// is scaled by 0.5 to (0, 7, 0).
glm::vec3 CapLength(glm::vec3 value, float limit) {
  const float length = glm::length(value);
  return length > limit ? value * (limit / length) : value;
}
}  // namespace

Rigidbody::Rigidbody() : compound(std::make_unique<btCompoundShape>()) {
  // Not in the initialiser list: `body` is declared before `compound`, so it would be built first,
  // from a null shape.
  body = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, compound.get()));
}

Rigidbody::~Rigidbody() {
  if (world) world->Remove(*this);
}

glm::vec3 Rigidbody::velocity() const { return ToGlm(body->getLinearVelocity()); }

void Rigidbody::SetVelocity(glm::vec3 value) { body->setLinearVelocity(ToBullet(value)); }

glm::vec3 Rigidbody::angularVelocity() const { return ToGlm(body->getAngularVelocity()); }

void Rigidbody::SetAngularVelocity(glm::vec3 value) {
  body->setAngularVelocity(ToBullet(CapLength(value, maxAngularVelocity)));
}

void Rigidbody::AddForce(glm::vec3 force, ForceMode mode) {
  switch (mode) {
    case ForceMode::Force: pendingForce += force; break;
    // Uses the mass at the time of the call: 3 m/s² on 2 kg adds 6 N.
    case ForceMode::Acceleration: pendingForce += force * mass; break;
    case ForceMode::Impulse: pendingVelocityChange += force / mass; break;
    case ForceMode::VelocityChange: pendingVelocityChange += force; break;
  }
}

void Rigidbody::OnEnable() {
  if (PhysicsWorld* found = PhysicsWorld::Of(engine())) found->Add(*this);
}

void Rigidbody::OnDisable() {
  if (world) world->Remove(*this);
}

}  // namespace engine
