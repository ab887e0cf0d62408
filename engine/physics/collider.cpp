#include "engine/physics/collider.hpp"

#include "engine/physics/bullet_math.hpp"
#include "engine/physics/physics_world.hpp"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <algorithm>

namespace engine {
namespace {
std::uint64_t nextSerial = 1;
}  // namespace

Collider::Collider() : serial(nextSerial++) {}

Collider::~Collider() {
  if (world) world->Remove(*this);
}

Rigidbody* Collider::attachedRigidbody() const { return body; }

void Collider::OnEnable() {
  if (PhysicsWorld* found = PhysicsWorld::Of(engine())) found->Add(*this);
}

void Collider::OnDisable() {
  if (world) world->Remove(*this);
}

std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(glm::vec3 scale) const {
  // btBoxShape keeps its collision margin inside the half extents and shrinks it for thin
  // boxes, so the box collides at exactly this size.
  return std::make_unique<btBoxShape>(ToBullet(glm::abs(size * scale) * 0.5f));
}

std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(glm::vec3 scale) const {
  const glm::vec3 magnitude = glm::abs(scale);
  return std::make_unique<btSphereShape>(radius * std::max({magnitude.x, magnitude.y, magnitude.z}));
}

}  // namespace engine
