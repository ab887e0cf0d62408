#include "engine/physics/physics_world.hpp"

#include "engine/core/guard.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/bullet_math.hpp"
#include "engine/physics/rigidbody.hpp"

#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>
#include <LinearMath/btQuickprof.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

// Broadphase groups. Static colliders and kinematic bodies never pair with each other
// unless one is a trigger; two triggers never pair.
constexpr int kBodyGroup = 1;     // non-trigger colliders of dynamic bodies
constexpr int kStaticGroup = 2;   // non-trigger colliders without a body, kinematic bodies
constexpr int kTriggerGroup = 4;
constexpr int kBodyMask = kBodyGroup | kStaticGroup | kTriggerGroup;
constexpr int kStaticMask = kBodyGroup | kTriggerGroup;
constexpr int kTriggerMask = kBodyGroup | kStaticGroup;

// A ray of unlimited length ends here: Bullet needs an end point, and float hit fractions
// of a longer ray lose millimetres.
constexpr float kLongestRay = 1000.0f;

// A resting contact hovers around zero separation (±1e-7 m) as the solver holds it, so a
// collision still touches within this gap; trigger pairs, which nothing holds, touch only
// while they overlap.
constexpr float kTouchingGap = 0.005f;

// Marks the Bullet body of a Rigidbody; every other Bullet object is one standalone collider.
constexpr int kRigidbodyMark = 1;

// A Bullet object's second user index tells whether its pose may have changed since the last
// step's bounds and narrow phase: always for a dynamic body, for a static collider or a
// kinematic body only in a step in which its transform moved (or that it was added in).
constexpr int kMoved = 1;
constexpr int kResting = 0;

// Narrow phase of one broadphase pair. A pair of which neither side moved keeps last step's
// manifold: its contacts are what they were. New pairs (no algorithm yet) always run.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  if (pair.m_algorithm && a->getUserIndex2() == kResting && b->getUserIndex2() == kResting) return;
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Bullet's world, which renews the bounds only of objects that may have moved.
class World final : public btDiscreteDynamicsWorld {
public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void updateAabbs() override {
    for (int i = 0; i < m_collisionObjects.size(); ++i)
      if (m_collisionObjects[i]->getUserIndex2() == kMoved) updateSingleAabb(m_collisionObjects[i]);
  }
};

btScalar AverageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getRestitution() + b->getRestitution()) / 2;
}

btScalar AverageFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getFriction() + b->getFriction()) / 2;
}

float InnerRadius(const btCollisionShape& shape) {
  if (shape.getShapeType() == SPHERE_SHAPE_PROXYTYPE) return static_cast<const btSphereShape&>(shape).getRadius();
  const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
  return half[half.minAxis()];
}

float Volume(const btCollisionShape& shape) {
  if (shape.getShapeType() == SPHERE_SHAPE_PROXYTYPE)
    return 4.0f / 3.0f * std::numbers::pi_v<float> * std::pow(static_cast<const btSphereShape&>(shape).getRadius(), 3.0f);
  const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
  return 8 * half.x() * half.y() * half.z();
}

bool HasNaN(const Transform::Pose& pose) {
  return glm::any(glm::isnan(pose.position)) || glm::any(glm::isnan(pose.rotation)) ||
         glm::any(glm::isnan(pose.lossyScale));
}

glm::vec3 ScaledCenter(const Collider& collider) { return collider.center * collider.transform().LossyScale(); }

// The collider's pose in the world: its object's pose `placed` moved by the scaled centre.
btTransform PoseOf(const Collider& collider, const Transform::Pose& placed) {
  return ToBullet(placed.position + placed.rotation * (collider.center * placed.lossyScale), placed.rotation);
}

// The mass split over the parts by volume; each part's inertia moved to the body's origin
// (parallel axes, principal terms only).
btVector3 CompoundInertia(const btCompoundShape& compound, float mass) {
  float volume = 0;
  for (int i = 0; i < compound.getNumChildShapes(); ++i) volume += Volume(*compound.getChildShape(i));
  btVector3 inertia(0, 0, 0);
  for (int i = 0; i < compound.getNumChildShapes(); ++i) {
    const float share = volume > 0 ? mass * Volume(*compound.getChildShape(i)) / volume : mass / compound.getNumChildShapes();
    btVector3 own;
    compound.getChildShape(i)->calculateLocalInertia(share, own);
    const btVector3 d = compound.getChildTransform(i).getOrigin();
    inertia += own + share * btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                       d.x() * d.x() + d.y() * d.y());
  }
  return inertia;
}

// The squared distance between the segment from `a` to `b` and the box of half extents
// `half` around the origin. Along the segment it is convex and, between the points where
// the segment crosses a face plane, a quadratic: its least value is the clamped vertex of
// one of those pieces.
btScalar SegmentBoxDistance2(const btVector3& a, const btVector3& b, const btVector3& half) {
  const btVector3 d = b - a;
  const auto distance2 = [&](btScalar t) {
    const btVector3 p = a + d * t;
    btVector3 nearest = p;
    nearest.setMax(-half);
    nearest.setMin(half);
    return (p - nearest).length2();
  };
  std::array<btScalar, 8> cuts{0, 1};  // in order, as they are found
  std::size_t count = 2;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) continue;
    for (const btScalar face : {-half[i], half[i]}) {
      const btScalar t = (face - a[i]) / d[i];
      if (!(t > 0 && t < 1)) continue;
      std::size_t at = count++;
      for (; cuts[at - 1] > t; --at) cuts[at] = cuts[at - 1];
      cuts[at] = t;
    }
  }
  btScalar least = std::min(distance2(0), distance2(1));
  for (std::size_t k = 0; k + 1 < count; ++k) {
    // On this piece every axis stays below, inside or above the box as it is midway.
    const btVector3 middle = a + d * ((cuts[k] + cuts[k + 1]) / 2);
    btScalar square = 0, linear = 0;
    for (int i = 0; i < 3; ++i) {
      if (middle[i] > half[i]) linear += d[i] * (a[i] - half[i]);
      else if (middle[i] < -half[i]) linear += d[i] * (a[i] + half[i]);
      else continue;
      square += d[i] * d[i];
    }
    if (square > 0) least = std::min(least, distance2(std::clamp(-linear / square, cuts[k], cuts[k + 1])));
  }
  return least;
}

// Whether a sphere of `radius` moved from `from` to `to` (world positions) touches the
// trigger `object` (a box or a sphere) on its way.
bool SweptSphereTouches(const btVector3& from, const btVector3& to, btScalar radius, const btCollisionObject& object) {
  const btCollisionShape& shape = *object.getCollisionShape();
  const btTransform toLocal = object.getWorldTransform().inverse();
  const btVector3 a = toLocal * from;
  const btVector3 b = toLocal * to;
  if (shape.getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
    const btScalar reach = static_cast<const btSphereShape&>(shape).getRadius() + radius;
    return SegmentBoxDistance2(a, b, btVector3(0, 0, 0)) <= reach * reach;
  }
  return SegmentBoxDistance2(a, b, static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin()) <= radius * radius;
}

// The trigger objects whose bounds meet a box.
struct TriggersInBounds final : btBroadphaseAabbCallback {
  std::vector<const btCollisionObject*> found;
  bool process(const btBroadphaseProxy* proxy) override {
    if (proxy->m_collisionFilterGroup & kTriggerGroup)
      found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// The nearest hit, with the part of a compound body that was hit.
struct NearestRay final : btCollisionWorld::ClosestRayResultCallback {
  int part = -1;
  using ClosestRayResultCallback::ClosestRayResultCallback;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
    part = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
  }
};

}  // namespace

PhysicsWorld::PhysicsWorld()
    : sphereBox(std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>()),
      boxSphere(std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>()),
      configuration(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher(std::make_unique<btCollisionDispatcher>(configuration.get())),
      broadphase(std::make_unique<btDbvtBroadphase>()),
      solver(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world(std::make_unique<World>(dispatcher.get(), broadphase.get(), solver.get(), configuration.get())) {
  // Bullet multiplies materials by default, which makes any bounce on a dull surface vanish.
  gCalculateCombinedRestitutionCallback = AverageRestitution;
  gCalculateCombinedFrictionCallback = AverageFriction;
  // A fast ball stopped by continuous collision detection still bounces in that step.
  world->setApplySpeculativeContactRestitution(true);
  // Spheres meet boxes in closed form rather than through the general convex solver, which
  // also runs for every resting overlap (a sphere inside a trigger, a ball lying on a box).
  boxSphere->m_swapped = true;
  dispatcher->registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, sphereBox.get());
  dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, boxSphere.get());
  dispatcher->setNearCallback(NearCallback);
  // Bullet's built-in profiler reads the clock around every phase of every step, for a
  // report nothing here asks for.
  btSetCustomEnterProfileZoneFunc([](const char*) {});
  btSetCustomLeaveProfileZoneFunc([] {});
}

PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld* PhysicsWorld::Of(Engine& engine) {
  if (PhysicsWorld* found = engine.Find<PhysicsWorld>()) return found;
  Log::Error("no physics world was provided: colliders and rigid bodies stay out of the simulation");
  return nullptr;
}

// --- Registration ---------------------------------------------------------------------

void PhysicsWorld::InsertBySerial(std::vector<Collider*>& list, Collider& collider) {
  list.insert(std::lower_bound(list.begin(), list.end(), &collider,
                               [](const Collider* a, const Collider* b) { return a->serial < b->serial; }),
              &collider);
}

void PhysicsWorld::Add(Collider& collider) {
  collider.world = this;
  InsertBySerial(colliders, collider);
  Attach(collider);
}

void PhysicsWorld::Remove(Collider& collider) {
  Detach(collider);
  Forget(collider);
  std::erase(colliders, &collider);
  collider.world = nullptr;
}

void PhysicsWorld::Attach(Collider& collider) {
  auto* rigidbody = collider.gameObject().GetComponent<Rigidbody>();
  if (collider.isTrigger || !rigidbody || rigidbody->world != this) {
    AddStandalone(collider);
    return;
  }
  InsertBySerial(rigidbody->parts, collider);
  collider.body = rigidbody;
  Rebuild(*rigidbody);
}

void PhysicsWorld::Detach(Collider& collider) {
  if (Rigidbody* rigidbody = collider.body) {
    std::erase(rigidbody->parts, &collider);
    collider.body = nullptr;
    Rebuild(*rigidbody);
    collider.shape.reset();
  } else {
    RemoveStandalone(collider);
  }
}

void PhysicsWorld::Add(Rigidbody& rigidbody) {
  rigidbody.world = this;
  rigidbody.body->setUserPointer(&rigidbody);
  rigidbody.body->setUserIndex(kRigidbodyMark);
  bodies.push_back(&rigidbody);
  for (Collider* collider : colliders) {
    if (&collider->gameObject() != &rigidbody.gameObject() || collider->appliedTrigger) continue;
    RemoveStandalone(*collider);
    rigidbody.parts.push_back(collider);  // `colliders` is in serial order, and so are the parts
    collider->body = &rigidbody;
  }
  const Transform& transform = rigidbody.transform();
  rigidbody.writtenPosition = transform.Position();
  rigidbody.writtenRotation = transform.Rotation();
  rigidbody.body->setWorldTransform(ToBullet(rigidbody.writtenPosition, rigidbody.writtenRotation));
  rigidbody.body->setInterpolationWorldTransform(rigidbody.body->getWorldTransform());
  Rebuild(rigidbody);
}

void PhysicsWorld::Remove(Rigidbody& rigidbody) {
  world->removeRigidBody(rigidbody.body.get());
  // The colliders stay in the world as static ones; the body's contacts end without Exit.
  for (Collider* collider : std::vector<Collider*>(std::move(rigidbody.parts))) {
    Forget(*collider);
    collider->body = nullptr;
    collider->shape.reset();
    AddStandalone(*collider);
  }
  rigidbody.parts.clear();
  std::erase(bodies, &rigidbody);
  rigidbody.world = nullptr;
}

void PhysicsWorld::BuildShape(Collider& collider) {
  collider.checkedRevision = 0;
  collider.appliedScale = collider.transform().LossyScale();
  collider.appliedCenter = collider.center;
  collider.appliedParameters = collider.ShapeParameters();
  collider.appliedTrigger = collider.isTrigger;
  collider.shape = collider.MakeShape(collider.appliedScale);
}

void PhysicsWorld::AddStandalone(Collider& collider) {
  BuildShape(collider);
  // A static rigid body rather than a bare collision object: Bullet's restitution of
  // speculative contacts takes both sides to be rigid bodies.
  auto object = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, collider.shape.get()));
  object->setUserPointer(&collider);
  if (collider.isTrigger)
    object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  object->setRestitution(collider.bounciness);
  object->setFriction(collider.friction);
  const Transform::Pose placed = collider.transform().WorldPose();
  object->setWorldTransform(PoseOf(collider, placed));
  collider.placedPosition = placed.position;
  collider.placedRotation = placed.rotation;
  object->setUserIndex2(kMoved);
  world->addRigidBody(object.get(), collider.isTrigger ? kTriggerGroup : kStaticGroup,
                      collider.isTrigger ? kTriggerMask : kStaticMask);
  btCollisionObject& added = *(collider.object = std::move(object));
  // Static colliders follow their transforms and must keep meeting each other's triggers.
  added.forceActivationState(DISABLE_DEACTIVATION);
}

void PhysicsWorld::RemoveStandalone(Collider& collider) {
  if (!collider.object) return;
  world->removeCollisionObject(collider.object.get());
  collider.object.reset();
  collider.shape.reset();
}

// Gives the body its current shape, mass and kind. Bullet needs a body out of the world
// while these change; the contacts that this world tracks are kept.
void PhysicsWorld::Rebuild(Rigidbody& rigidbody) {
  btRigidBody& body = *rigidbody.body;
  if (body.getBroadphaseHandle()) world->removeRigidBody(&body);
  for (Collider* part : rigidbody.parts) BuildShape(*part);

  // A single part centred on the origin is the body's shape itself: only a convex shape
  // gets Bullet's continuous collision detection.
  const auto& parts = rigidbody.parts;
  const bool single = parts.size() == 1 && parts.front()->center == glm::vec3(0.0f);
  auto compound = std::make_unique<btCompoundShape>();
  if (!single)
    for (Collider* part : parts)
      compound->addChildShape(btTransform(btQuaternion::getIdentity(), ToBullet(ScaledCenter(*part))), part->shape.get());
  body.setCollisionShape(single ? parts.front()->shape.get() : compound.get());
  rigidbody.compound = std::move(compound);

  const bool kinematic = rigidbody.isKinematic;
  const float mass = std::max(rigidbody.mass, 1e-7f);
  btVector3 inertia(0, 0, 0);
  if (!kinematic && single) parts.front()->shape->calculateLocalInertia(mass, inertia);
  if (!kinematic && !single) inertia = CompoundInertia(*rigidbody.compound, mass);
  body.setMassProps(kinematic ? 0 : mass, inertia);
  body.updateInertiaTensor();
  // Kinematic bodies stay out of Bullet's static list so that they keep moving and waking.
  body.setCollisionFlags(kinematic ? (body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                                         ~btCollisionObject::CF_STATIC_OBJECT
                                   : body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
  const float radius = single ? InnerRadius(*parts.front()->shape) : 0;
  body.setCcdMotionThreshold(radius);
  body.setCcdSweptSphereRadius(radius);
  rigidbody.appliedMass = rigidbody.mass;
  rigidbody.appliedKinematic = kinematic;

  body.setUserIndex2(kMoved);  // a kinematic body's mark is renewed at every step
  world->addRigidBody(&body, kinematic ? kStaticGroup : kBodyGroup, kinematic ? kStaticMask : kBodyMask);
  body.forceActivationState(DISABLE_DEACTIVATION);
}

void PhysicsWorld::Forget(const Collider& collider) {
  std::erase_if(touching, [&](const auto& entry) {
    return entry.second.first == &collider || entry.second.second == &collider;
  });
  if (!delivering) return;
  for (Event& event : *delivering)
    if (event.contact.first == &collider || event.contact.second == &collider) event.contact.first = nullptr;
}

// --- The step -------------------------------------------------------------------------

void PhysicsWorld::FixedStep(float dt) {
  SyncBeforeStep(dt);
  world->stepSimulation(dt, 0);  // no sub-steps: exactly one Bullet step of dt
  SyncAfterStep();

  std::map<PairKey, Contact> found = FindContacts();
  SweepTriggers(found);
  std::vector<Event> events;
  auto was = touching.begin();
  auto is = found.begin();
  while (was != touching.end() || is != found.end()) {
    if (is == found.end() || (was != touching.end() && was->first < is->first)) {
      events.push_back({Phase::Exit, std::move(was++->second)});
    } else if (was == touching.end() || is->first < was->first) {
      events.push_back({Phase::Enter, is++->second});
    } else {
      if (was->second.trigger == is->second.trigger) {
        events.push_back({Phase::Stay, is->second});
      } else {  // a collider turned into a trigger or back: one contact ends, another begins
        events.push_back({Phase::Exit, std::move(was->second)});
        events.push_back({Phase::Enter, is->second});
      }
      ++was;
      ++is;
    }
  }
  touching = std::move(found);
  Deliver(events);
}

void PhysicsWorld::SyncBeforeStep(float dt) {
  // Nothing here moves a transform; the colliders' objects share a few ancestors.
  const Transform::Unchanging still;
  for (std::size_t i = 0; i < colliders.size(); ++i) {
    Collider& collider = *colliders[i];
    // A transform whose world values are as at the last check keeps the scale and placement
    // found then, which held no NaN (a NaN differs from itself, so it is compared every step).
    const std::uint64_t revision = collider.transform().WorldRevision();
    const bool unchanged = revision == collider.checkedRevision;
    const Transform::Pose placed = unchanged ? Transform::Pose{} : collider.transform().WorldPose();
    if (collider.isTrigger != collider.appliedTrigger) {
      Detach(collider);
      Attach(collider);
    } else if (collider.ShapeParameters() != collider.appliedParameters || collider.center != collider.appliedCenter ||
               (!unchanged && placed.lossyScale != collider.appliedScale)) {
      if (collider.body) {
        Rebuild(*collider.body);
      } else {
        RemoveStandalone(collider);
        AddStandalone(collider);
      }
    }
    if (collider.object) {
      // A changed shape came back above as a new object, whose pairs are all new. The pose
      // is worked out again only when the placement changed: most colliders stand still.
      bool moved = false;
      if (!unchanged && (placed.position != collider.placedPosition || placed.rotation != collider.placedRotation)) {
        const btTransform pose = PoseOf(collider, placed);
        moved = !(pose == collider.object->getWorldTransform());
        if (moved) collider.object->setWorldTransform(pose);
        collider.placedPosition = placed.position;
        collider.placedRotation = placed.rotation;
      }
      collider.object->setUserIndex2(moved ? kMoved : kResting);
      collider.object->setRestitution(collider.bounciness);
      collider.object->setFriction(collider.friction);
    }
    collider.checkedRevision = unchanged || !HasNaN(placed) ? revision : 0;
  }

  for (Rigidbody* rigidbody : bodies) {
    if (rigidbody->mass != rigidbody->appliedMass || rigidbody->isKinematic != rigidbody->appliedKinematic)
      Rebuild(*rigidbody);
    btRigidBody& body = *rigidbody->body;
    if (!rigidbody->parts.empty()) {
      body.setRestitution(rigidbody->parts.front()->bounciness);
      body.setFriction(rigidbody->parts.front()->friction);
    }
    const Transform::Pose placed = rigidbody->transform().WorldPose();
    rigidbody->velocityBeforeStep = ToGlm(body.getLinearVelocity());
    const glm::vec3 position = placed.position;
    const glm::quat rotation = placed.rotation;
    if (rigidbody->isKinematic) {
      // Bullet derives the kinematic body's velocity from this move.
      const btTransform pose = ToBullet(position, rotation);
      body.setUserIndex2(pose == body.getWorldTransform() ? kResting : kMoved);
      body.setWorldTransform(pose);
    } else {
      if (position != rigidbody->writtenPosition || rotation != rigidbody->writtenRotation) {
        // Moved from code (or with its parent): put the body there, keeping its velocities.
        body.setWorldTransform(ToBullet(position, rotation));
        body.setInterpolationWorldTransform(body.getWorldTransform());
      }
      rigidbody->positionBeforeStep = position;
      const glm::vec3 velocity = ToGlm(body.getLinearVelocity()) / (1 + rigidbody->drag * dt);
      body.setLinearVelocity(ToBullet(velocity + rigidbody->pendingVelocityChange));
      body.setAngularVelocity(body.getAngularVelocity() / (1 + rigidbody->angularDrag * dt));
      // Bullet clears forces after every stepSimulation call, and each call here is one
      // step, so a force applied now acts for exactly this step.
      body.applyCentralForce(ToBullet(rigidbody->pendingForce));
      body.setGravity(ToBullet(rigidbody->useGravity ? gravity : glm::vec3(0.0f)));
    }
    rigidbody->pendingForce = glm::vec3(0.0f);
    rigidbody->pendingVelocityChange = glm::vec3(0.0f);
  }
}

void PhysicsWorld::SyncAfterStep() {
  for (Rigidbody* rigidbody : bodies) {
    if (rigidbody->isKinematic) continue;
    rigidbody->SetAngularVelocity(rigidbody->angularVelocity());  // caps the spin
    const btTransform& pose = rigidbody->body->getWorldTransform();
    Transform& transform = rigidbody->transform();
    transform.SetPosition(ToGlm(pose.getOrigin()));
    transform.SetRotation(ToGlm(pose.getRotation()));
    // Kept as read back, so that an unchanged transform compares equal at the next step.
    rigidbody->writtenPosition = transform.Position();
    rigidbody->writtenRotation = transform.Rotation();
  }
}

// --- Contacts -------------------------------------------------------------------------

Collider* PhysicsWorld::ColliderOf(const btCollisionObject& object, int part) {
  if (object.getUserIndex() == kRigidbodyMark) {
    const auto& parts = static_cast<Rigidbody*>(object.getUserPointer())->parts;
    if (parts.empty()) return nullptr;
    return part >= 0 && part < static_cast<int>(parts.size()) ? parts[part] : parts.front();
  }
  return static_cast<Collider*>(object.getUserPointer());
}

std::map<PhysicsWorld::PairKey, PhysicsWorld::Contact> PhysicsWorld::FindContacts() const {
  std::map<PairKey, Contact> found;
  for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
    const btPersistentManifold& manifold = *dispatcher->getManifoldByIndexInternal(i);
    for (int p = 0; p < manifold.getNumContacts(); ++p) {
      const btManifoldPoint& point = manifold.getContactPoint(p);
      Collider* a = ColliderOf(*manifold.getBody0(), point.m_index0);
      Collider* b = ColliderOf(*manifold.getBody1(), point.m_index1);
      if (!a || !b || &a->gameObject() == &b->gameObject()) continue;
      const bool trigger = a->appliedTrigger || b->appliedTrigger;
      if (point.getDistance() > (trigger ? 0 : kTouchingGap)) continue;  // near, but not touching
      const bool swapped = b->serial < a->serial;
      if (swapped) std::swap(a, b);
      Contact& contact = found.try_emplace({a->serial, b->serial}, Contact{a, b, trigger, {}}).first->second;
      if (contact.trigger) continue;
      // Bullet's normal points from body 1 towards body 0.
      const glm::vec3 normal = ToGlm(point.m_normalWorldOnB) * (swapped ? -1.0f : 1.0f);
      contact.points.push_back(
          {(ToGlm(point.getPositionWorldOnA()) + ToGlm(point.getPositionWorldOnB())) * 0.5f, normal, point.getDistance()});
    }
  }
  return found;
}

// A fast body may cross a thin trigger between two steps without ever overlapping it, and
// Bullet's continuous detection ignores triggers: each part's centre is swept along the
// step's motion and tested against the triggers near that path. A sphere sweeps as itself,
// a box as the sphere inside it.
void PhysicsWorld::SweepTriggers(std::map<PairKey, Contact>& found) const {
  for (const Rigidbody* rigidbody : bodies) {
    if (rigidbody->isKinematic) continue;
    const btTransform& end = rigidbody->body->getWorldTransform();
    const btVector3 start = ToBullet(rigidbody->positionBeforeStep);
    for (Collider* part : rigidbody->parts) {
      const btVector3 offset = end.getBasis() * ToBullet(ScaledCenter(*part));
      const btVector3 to = end.getOrigin() + offset;
      const btVector3 from = start + offset;
      const btScalar radius = InnerRadius(*part->shape);
      if ((to - from).length() <= radius) continue;
      btVector3 low = from, high = from;
      low.setMin(to);
      high.setMax(to);
      const btVector3 reach(radius, radius, radius);
      TriggersInBounds near;
      broadphase->aabbTest(low - reach, high + reach, near);
      for (const btCollisionObject* hit : near.found) {
        Collider* trigger = ColliderOf(*hit, -1);
        if (&trigger->gameObject() == &part->gameObject() || !SweptSphereTouches(from, to, radius, *hit)) continue;
        Collider* a = part->serial < trigger->serial ? part : trigger;
        Collider* b = a == part ? trigger : part;
        found.try_emplace({a->serial, b->serial}, Contact{a, b, true, {}});
      }
    }
  }
}

void PhysicsWorld::Deliver(std::vector<Event>& events) {
  delivering = &events;
  auto velocityOf = [](const Collider& collider) {
    return collider.body ? collider.body->velocityBeforeStep : glm::vec3(0.0f);
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    for (int side = 0; side < 2; ++side) {
      // Handlers may disable or destroy colliders, which drops their events (Forget).
      if (!events[i].contact.first) break;
      const Phase phase = events[i].phase;
      const bool trigger = events[i].contact.trigger;
      Collider& self = side == 0 ? *events[i].contact.first : *events[i].contact.second;
      Collider& other = side == 0 ? *events[i].contact.second : *events[i].contact.first;
      Collision collision{other, other.body, {}, velocityOf(self) - velocityOf(other)};
      if (!trigger) {
        collision.contacts = events[i].contact.points;
        if (side == 1)
          for (ContactPoint& point : collision.contacts) point.normal = -point.normal;
      }
      GameObject& receiver = self.gameObject();
      for (std::size_t c = 0; c < receiver.Components().size(); ++c) {
        if (!events[i].contact.first) break;
        Component& component = *receiver.Components()[c];
        if (!component.IsActiveAndEnabled() || receiver.IsDestroyed()) continue;
        Guarded(component, "contact callback", [&] {
          switch (phase) {
            case Phase::Enter: trigger ? component.OnTriggerEnter(other) : component.OnCollisionEnter(collision); break;
            case Phase::Stay: trigger ? component.OnTriggerStay(other) : component.OnCollisionStay(collision); break;
            case Phase::Exit: trigger ? component.OnTriggerExit(other) : component.OnCollisionExit(collision); break;
          }
        });
      }
    }
  }
  delivering = nullptr;
}

// --- Queries --------------------------------------------------------------------------

std::optional<RaycastHit> PhysicsWorld::Raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance,
                                                bool hitTriggers) const {
  const float length = glm::length(direction);
  if (!(length > 0) || !(maxDistance > 0)) return std::nullopt;
  const float reach = std::min(maxDistance, kLongestRay);
  const btVector3 from = ToBullet(origin);
  const btVector3 to = ToBullet(origin + direction / length * reach);
  NearestRay ray(from, to);
  ray.m_collisionFilterGroup = kBodyGroup;
  ray.m_collisionFilterMask = hitTriggers ? kBodyMask : kBodyGroup | kStaticGroup;
  world->rayTest(from, to, ray);
  if (!ray.hasHit()) return std::nullopt;
  return RaycastHit{ColliderOf(*ray.m_collisionObject, ray.part), ToGlm(ray.m_hitPointWorld),
                    ToGlm(ray.m_hitNormalWorld), reach * ray.m_closestHitFraction};
}

}  // namespace engine
