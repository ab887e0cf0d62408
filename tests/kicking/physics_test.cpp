// The physics world's contracts that the kicking game relies on: the order of contact
// callbacks, triggers that see fast and static colliders, forces for one step, the spin
// limit, gravity, lifetime of colliders and bodies, and raycasts. Driven frame by frame on
// a simulated clock with one physics step per frame.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/physics/collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/rigidbody.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using engine::BoxCollider;
using engine::Collider;
using engine::Collision;
using engine::Engine;
using engine::ForceMode;
using engine::GameObject;
using engine::Rigidbody;
using engine::SphereCollider;

// Serves as both the clock's advance per frame and the physics step. Worked numbers below rest on
// it: 20 m/s covers 20 * 0.02 = 0.4 m a step, and gravity adds 9.81 * 0.02 = 0.196 m/s.
constexpr float kStep = 0.02f;

// Writes "receiver Phase other" for every contact callback of its object.
struct ContactLog : engine::Component {
  // Borrowed from the test, not owned. The logs of a test share one vector, so its order is the
  // order in which callbacks arrived across objects, and that is what the expectations compare.
  std::vector<std::string>* lines;
  // Optional hook, run inside the callback after the line is written, so a handler that destroys
  // objects still leaves its own line behind. Left empty it is skipped.
  std::function<void(const Collision&)> onCollisionEnter;
  explicit ContactLog(std::vector<std::string>* lines) : lines(lines) {}
  void Write(const char* phase, const Collider& other) {
    lines->push_back(gameObject().name + " " + phase + " " + other.gameObject().name);
  }
  void OnTriggerEnter(Collider& other) override { Write("TriggerEnter", other); }
  void OnTriggerStay(Collider& other) override { Write("TriggerStay", other); }
  void OnTriggerExit(Collider& other) override { Write("TriggerExit", other); }
  void OnCollisionEnter(const Collision& collision) override {
    Write("CollisionEnter", collision.collider);
    if (onCollisionEnter) onCollisionEnter(collision);
  }
  void OnCollisionStay(const Collision& collision) override { Write("CollisionStay", collision.collider); }
  void OnCollisionExit(const Collision& collision) override { Write("CollisionExit", collision.collider); }
};

// Box and Ball give their objects a ContactLog that writes into the shared vector; a test then
// moves things and calls Step, comparing the returned lines with the exact expected order. Objects
// created first are expected to be told first, so the order of Box and Ball calls in a test is
// part of its expectation.
class Physics : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    // The clock's advance and fixedDeltaTime must stay equal: a larger advance would put several
    // steps in one frame and mix their lines, a smaller one would give frames without a step.
    engine.SetClock(std::make_unique<engine::SimulatedClock>(kStep));
    engine.time.fixedDeltaTime = kStep;
  }

  // The size is the full extent, so a box at y -0.5 with height 1 has its top at y 0. Without a
  // Rigidbody the box is a static collider; callers add one and make it kinematic when they need a
  // moving paddle.
  GameObject& Box(const std::string& name, glm::vec3 position, glm::vec3 size, bool trigger = false) {
    GameObject& object = engine.CreateObject(name);
    object.transform.localPosition = position;
    auto& box = object.AddComponent<BoxCollider>();
    box.size = size;
    box.isTrigger = trigger;
    object.AddComponent<ContactLog>(&lines);
    return object;
  }

  // A ball of radius 0.1 m and 0.4 kg.
  Rigidbody& Ball(const std::string& name, glm::vec3 position) {
    GameObject& object = engine.CreateObject(name);
    object.transform.localPosition = position;
    object.AddComponent<SphereCollider>().radius = 0.1f;
    auto& body = object.AddComponent<Rigidbody>();
    body.mass = 0.4f;
    object.AddComponent<ContactLog>(&lines);
    return body;
  }

  // Runs one frame (one physics step) and returns the contact lines it produced.
  std::vector<std::string> Step() {
    // Clearing first keeps lines of earlier steps out of the result. The return is a copy, so a
    // test can hold it while stepping on.
    lines.clear();
    engine.Frame();
    return lines;
  }

  // Must be declared before the world, whose initialiser calls Provide on it; members are
  // initialised in the order of declaration.
  Engine engine;
  engine::PhysicsWorld& world = engine.Provide(std::make_unique<engine::PhysicsWorld>());
  std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

TEST_F(Physics, ABouncingBallGetsEnterExitThenStaysWhenAtRestAndTheOlderColliderHearsFirst) {
  GameObject& ground = Box("ground", {0, -0.5f, 0}, {10, 1, 10});
  ground.GetComponent<BoxCollider>()->bounciness = 0.6f;
  Rigidbody& ball = Ball("ball", {0, 1, 0});
  ball.gameObject().GetComponent<SphereCollider>()->bounciness = 0.6f;
  glm::vec3 impact{0.0f}, normal{0.0f};
  ball.gameObject().GetComponent<ContactLog>()->onCollisionEnter = [&](const Collision& collision) {
    // Later bounces call this hook too; a non-zero impact means the first one is already recorded
    // and must not be overwritten by a slower one.
    if (impact != glm::vec3(0.0f)) return;
    impact = collision.relativeVelocity;
    ASSERT_FALSE(collision.contacts.empty());
    normal = collision.contacts.front().normal;
    EXPECT_NEAR(collision.contacts.front().point.y, 0.0f, 0.05f);
  };

  // The frame limit ends the wait if no contact ever comes, and the comparison after it then fails
  // instead of the test hanging.
  Lines first;
  while (first.empty() && engine.time.frameCount < 100) first = Step();
  EXPECT_EQ(first, (Lines{"ground CollisionEnter ball", "ball CollisionEnter ground"}));
  // The speed is sqrt(2 * 9.81 * 0.9) = 4.20 m/s, negative because the ball's side sees the ball
  // coming down. The tolerance of 0.25 is a little more than the 0.196 m/s one step of gravity
  // adds.
  EXPECT_NEAR(impact.y, -std::sqrt(2 * 9.81f * 0.9f), 0.25f);  // dropped 0.9 m onto the box
  EXPECT_NEAR(normal.y, 1.0f, 1e-4f);                          // from the ground towards the ball

  // The contact ends once with the ball on its way up.
  Lines next;
  while (next.empty() || next.front().find("Stay") != std::string::npos) next = Step();
  EXPECT_EQ(next, (Lines{"ground CollisionExit ball", "ball CollisionExit ground"}));
  EXPECT_GT(ball.velocity().y, 0.0f);

  // Every later contact follows enter, stays, exit; at rest it stays on every step.
  bool touching = false;
  // Starts from no contact, as the exit was just seen, and carries the state across 200 steps, or
  // 4 s, long enough for the bounces to die out.
  for (int i = 0; i < 200; ++i) {
    const Lines step = Step();
    // A silent step is allowed only between an exit and the next enter; silence while touching
    // would mean a lost stay.
    if (step.empty()) {
      EXPECT_FALSE(touching);
      continue;
    }
    ASSERT_EQ(step.size(), 2u);
    // Cuts "ground CollisionEnter ball" to "CollisionEnter ball". Dropping the last five
    // characters, " ball", leaves the bare phase, from which the line expected of the ball's side
    // is built.
    const std::string phase = step[0].substr(std::string("ground ").size());
    EXPECT_EQ(step[1], "ball " + phase.substr(0, phase.size() - 5) + " ground");
    // An enter must come exactly when there was no contact, so a second enter fails, and so does a
    // stay or exit without one.
    EXPECT_EQ(phase.starts_with("CollisionEnter"), !touching) << phase;
    touching = !phase.starts_with("CollisionExit");
  }
  EXPECT_EQ(Step(), (Lines{"ground CollisionStay ball", "ball CollisionStay ground"}));
  EXPECT_NEAR(ball.transform().Position().y, 0.1f, 0.01f);
}

TEST_F(Physics, AFastBallCrossingAThinTriggerBetweenStepsGetsOneEnterAndOneExit) {
  Box("gate", {0, 0, 5}, {2, 2, 0.01f}, true);
  Rigidbody& ball = Ball("ball", {0, 0, 0});
  ball.useGravity = false;
  // After 12 steps the ball is at z 4.8 and reaches to 4.9; after 13 it is at 5.2 and reaches back
  // to 5.1. The gate fills 4.995 to 5.005, so both callbacks come from the path between the steps,
  // with no stay.
  ball.SetVelocity({0, 0, 20});  // 0.4 m a step: never overlapping the gate at a step

  Lines all;
  for (int i = 0; i < 30; ++i)
    for (const std::string& line : Step()) all.push_back(line);
  EXPECT_EQ(all, (Lines{"gate TriggerEnter ball", "ball TriggerEnter gate", "gate TriggerExit ball",
                        "ball TriggerExit gate"}));
  EXPECT_FLOAT_EQ(ball.velocity().z, 20.0f);  // a trigger pushes nothing
}

TEST_F(Physics, AFastBallMeetsATriggerItsPathGrazesAndNotOneItsPathPassesByACorner) {
  // 0.4 m a step along z: the ball (radius 0.1) never overlaps the thin gate at a step, so
  // only the sweep along its path can tell whether it touched.
  struct Case {
    const char* path;
    glm::vec2 offset;  // x and y of the path
    bool sphereTrigger;
    bool touches;
  };
  // The box reaches 1 m to each side. At offset 1.06 on both axes the ball's centre passes its
  // edge at sqrt(2) * 0.06 = 0.085 m, within the radius of 0.1; at 1.08 it passes at 0.113 m, a
  // miss although each axis alone is only 0.08 off. For the spheres the radii add up to 0.4: an
  // offset of 0.35 touches on the path, yet at z 4.8 the centres are still sqrt(0.35² + 0.2²) =
  // 0.403 m apart.
  const Case cases[] = {
      {"inside a face", {0.5f, 0}, false, true},
      {"past a side within the radius", {1.05f, 0}, false, true},
      {"past an edge within the radius", {1.06f, 1.06f}, false, true},
      {"past an edge beyond the radius, inside it on each axis", {1.08f, 1.08f}, false, false},
      {"past a sphere within the radii", {0.35f, 0}, true, true},
      {"past a sphere beyond the radii", {0.45f, 0}, true, false},
  };
  for (const Case& c : cases) {
    // Both shapes are named "gate" and are created before the ball, so the same expected lines
    // serve either one.
    GameObject& gate = c.sphereTrigger ? engine.CreateObject("gate") : Box("gate", {0, 0, 5}, {2, 2, 0.01f}, true);
    if (c.sphereTrigger) {
      gate.transform.localPosition = {0, 0, 5};
      auto& sphere = gate.AddComponent<SphereCollider>();
      sphere.radius = 0.3f;
      sphere.isTrigger = true;
      gate.AddComponent<ContactLog>(&lines);
    }
    Rigidbody& ball = Ball("ball", {c.offset, 0});
    ball.useGravity = false;
    ball.SetVelocity({0, 0, 20});
    Lines all;
    for (int i = 0; i < 30; ++i)
      for (const std::string& line : Step()) all.push_back(line);
    const Lines crossed{"gate TriggerEnter ball", "ball TriggerEnter gate", "gate TriggerExit ball",
                        "ball TriggerExit gate"};
    EXPECT_EQ(all, c.touches ? crossed : Lines{}) << c.path;
    // The cases reuse names and places, so a leftover gate or ball would show up in the next
    // case's lines. The lines of the step after the removal are dropped.
    engine.Destroy(gate);
    engine.Destroy(ball.gameObject());
    Step();
  }
}

TEST_F(Physics, StillPairsKeepStayingAndAnyMoveOrGrowthOfEitherSideIsSeen) {
  GameObject& zone = Box("zone", {0, 0, 0}, {2, 2, 2}, true);
  GameObject& post = Box("post", {3, 0, 0}, {0.5f, 0.5f, 0.5f});
  GameObject& paddle = Box("paddle", {0, 0, 4}, {0.5f, 0.5f, 0.5f});
  paddle.AddComponent<Rigidbody>().isKinematic = true;
  // Nothing touches yet: the zone ends at x 1, the post starts at 2.75 and the paddle starts at z
  // 3.75. Each later line therefore comes from the change just before it.
  EXPECT_EQ(Step(), Lines{});

  // The trigger moves onto the still post; then both stand still for many steps.
  zone.transform.localPosition = {2, 0, 0};
  EXPECT_EQ(Step(), (Lines{"zone TriggerEnter post", "post TriggerEnter zone"}));
  // Neither side has a Rigidbody and nothing moves, yet the stay must be repeated on each step;
  // skipping still pairs to save work must not silence them.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Step(), (Lines{"zone TriggerStay post", "post TriggerStay zone"})) << i;
  // A centimetre apart and back, by either side: their bounds still meet, the pair goes on.
  post.transform.localPosition.x = 3.26f;
  EXPECT_EQ(Step(), (Lines{"zone TriggerExit post", "post TriggerExit zone"}));
  zone.transform.localPosition.x = 2.02f;
  EXPECT_EQ(Step(), (Lines{"zone TriggerEnter post", "post TriggerEnter zone"}));
  post.transform.localPosition = {5, 0, 0};
  EXPECT_EQ(Step(), (Lines{"zone TriggerExit post", "post TriggerExit zone"}));

  // The post grows into the trigger where it stands.
  post.GetComponent<BoxCollider>()->size = {5, 0.5f, 0.5f};
  EXPECT_EQ(Step(), (Lines{"zone TriggerEnter post", "post TriggerEnter zone"}));
  post.GetComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(Step(), (Lines{"zone TriggerExit post", "post TriggerExit zone"}));

  // A kinematic body moved in, left there, then out.
  paddle.transform.localPosition = {2, 0, 0.5f};
  EXPECT_EQ(Step(), (Lines{"zone TriggerEnter paddle", "paddle TriggerEnter zone"}));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Step(), (Lines{"zone TriggerStay paddle", "paddle TriggerStay zone"})) << i;
  paddle.transform.localPosition = {2, 0, 4};
  EXPECT_EQ(Step(), (Lines{"zone TriggerExit paddle", "paddle TriggerExit zone"}));
}

TEST_F(Physics, AFastBallDoesNotTunnelThroughAThinBox) {
  Box("wall", {0, 0, 5}, {2, 2, 0.1f});
  Rigidbody& ball = Ball("ball", {0, 0, 0});
  ball.useGravity = false;
  // At 0.4 m a step the ball would stand at z 4.8 and then 5.2, clear of the wall on both sides,
  // so a check at the steps alone would let it through.
  ball.SetVelocity({0, 0, 20});
  bool hit = false;
  for (int i = 0; i < 30; ++i) {
    for (const std::string& line : Step()) hit = hit || line == "ball CollisionEnter wall";
    // Checked on each step, because a ball that got past and was pushed back would look right at
    // the end.
    ASSERT_LT(ball.transform().Position().z, 5.0f) << "step " << i;
  }
  EXPECT_TRUE(hit);
  // Stopped or bounced are both accepted, as the test sets no bounciness.
  EXPECT_LE(ball.velocity().z, 0.0f);
}

TEST_F(Physics, AStaticColliderMovedThroughAStaticTriggerEntersStaysAndExits) {
  GameObject& zone = Box("zone", {0, 0, 0}, {2, 2, 2}, true);
  Box("overlappingZone", {0.5f, 0, 0}, {2, 2, 2}, true);  // triggers never report each other
  GameObject& camera = engine.CreateObject("camera");
  camera.tag = "Camera";
  camera.transform.localPosition = {5, 0, 0};
  camera.AddComponent<SphereCollider>().radius = 0.2f;
  std::vector<std::string> tags;
  // A second component on the zone that listens to the same callback, showing that the handler can
  // read the tag of the visitor's object.
  struct TagLog : engine::Component {
    std::vector<std::string>* tags;
    explicit TagLog(std::vector<std::string>* tags) : tags(tags) {}
    void OnTriggerStay(Collider& other) override { tags->push_back(other.gameObject().tag); }
  };
  zone.AddComponent<TagLog>(&tags);

  EXPECT_EQ(Step(), Lines{});
  // Reaches x -1 to -0.6: inside the first zone, which starts at -1, and short of the second,
  // which starts at -0.5. The camera has no log of its own, so each contact gives one line.
  camera.transform.localPosition = {-0.8f, 0, 0};
  EXPECT_EQ(Step(), (Lines{"zone TriggerEnter camera"}));
  EXPECT_EQ(Step(), (Lines{"zone TriggerStay camera"}));
  // One entry after two steps: the first step was the enter, and a stay is not sent along with it.
  EXPECT_EQ(tags, std::vector<std::string>{"Camera"});
  camera.transform.localPosition = {0.8f, 0, 0};  // into the second zone as well
  EXPECT_EQ(Step(), (Lines{"zone TriggerStay camera", "overlappingZone TriggerEnter camera"}));
  camera.transform.localPosition = {5, 0, 0};
  EXPECT_EQ(Step(), (Lines{"zone TriggerExit camera", "overlappingZone TriggerExit camera"}));
  EXPECT_EQ(Step(), Lines{});
}

TEST_F(Physics, ForcesActForTheNextStepOnlyAndDragActsOncePerStep) {
  struct Case {
    ForceMode mode;
    float expected;  // m/s after one step, from 10 along x on 0.4 kg
  };
  // Force and acceleration scale with the step, the other two do not; force and impulse divide by
  // the mass. On 0.4 kg this gives 0.5, 0.2, 25 and 10 m/s.
  const Case cases[] = {{ForceMode::Force, 10 / 0.4f * kStep},
                        {ForceMode::Acceleration, 10 * kStep},
                        {ForceMode::Impulse, 10 / 0.4f},
                        {ForceMode::VelocityChange, 10}};
  for (const Case& c : cases) {
    Rigidbody& ball = Ball("ball", {0, 0, 0});
    ball.useGravity = false;
    Step();
    ball.AddForce({10, 0, 0}, c.mode);
    EXPECT_EQ(ball.velocity().x, 0.0f) << "nothing changes before the step";
    Step();
    EXPECT_NEAR(ball.velocity().x, c.expected, 1e-5f) << static_cast<int>(c.mode);
    // A further step without a new call must leave the speed as it was, so the force has to be
    // used up by the step that applied it.
    Step();
    EXPECT_NEAR(ball.velocity().x, c.expected, 1e-5f) << "acted a second time: " << static_cast<int>(c.mode);
    engine.Destroy(ball.gameObject());
  }

  Rigidbody& slowed = Ball("slowed", {0, 0, 0});
  slowed.useGravity = false;
  slowed.drag = 2;
  slowed.SetVelocity({0, 0, 10});
  Step();
  // Drag divides by 1 + drag * step: 10 / 1.04 = 9.615 m/s. Multiplying by 1 - 0.04 would give
  // 9.6, which the tolerance tells apart.
  EXPECT_NEAR(slowed.velocity().z, 10 / (1 + 2 * kStep), 1e-5f);
}

TEST_F(Physics, GravityCanBeSwitchedPerBodyAndChangedForTheWorld) {
  Rigidbody& ball = Ball("ball", {0, 10, 0});
  ball.useGravity = false;
  for (int i = 0; i < 5; ++i) Step();
  // Compared exactly, as with gravity off nothing may be added to the velocity, not even a
  // rounding error.
  EXPECT_EQ(ball.velocity(), glm::vec3(0.0f));
  EXPECT_EQ(ball.transform().Position().y, 10.0f);

  ball.useGravity = true;
  Step();
  EXPECT_NEAR(ball.velocity().y, -9.81f * kStep, 1e-5f);

  // The world's gravity is a plain vector that is read at the step, so a sideways part counts too:
  // one step from rest gives 0.02 m/s along x and -0.04 m/s along y.
  world.gravity = {1, -2, 0};
  ball.SetVelocity(glm::vec3(0.0f));
  Step();
  EXPECT_NEAR(ball.velocity().x, 1 * kStep, 1e-5f);
  EXPECT_NEAR(ball.velocity().y, -2 * kStep, 1e-5f);
}

TEST_F(Physics, TheSpinIsCappedAtMaxAngularVelocityKeepingItsAxis) {
  Rigidbody& ball = Ball("ball", {0, 0, 0});
  ball.useGravity = false;
  // The length is sqrt(36 + 256) = 17.09 rad/s, above the default limit of 7. The setter itself
  // scales the vector down, to about (0, 2.46, 6.55), so the ratio of z to y stays 16 / 6.
  ball.SetAngularVelocity({0, 6, 16});
  EXPECT_NEAR(glm::length(ball.angularVelocity()), 7.0f, 1e-5f);
  EXPECT_NEAR(ball.angularVelocity().z / ball.angularVelocity().y, 16.0f / 6.0f, 1e-5f);
  // Without this, angular drag could lower the spin during the step and hide whether the limit
  // alone holds it at 7.
  ball.angularDrag = 0;
  Step();
  EXPECT_NEAR(glm::length(ball.angularVelocity()), 7.0f, 1e-4f);

  // A lower limit applies from the next step.
  ball.maxAngularVelocity = 1;
  Step();
  EXPECT_NEAR(glm::length(ball.angularVelocity()), 1.0f, 1e-5f);
  // The limit must be raised before the spin is set, because the setter cuts to the limit in force
  // at that moment.
  ball.maxAngularVelocity = 50;
  ball.SetAngularVelocity({0, 6, 16});
  EXPECT_NEAR(glm::length(ball.angularVelocity()), std::sqrt(36.0f + 256.0f), 1e-4f);
}

TEST_F(Physics, AColliderLeavingTheWorldMidContactDeliversNothingMoreAndNoExit) {
  struct Case {
    const char* how;
    std::function<void(Rigidbody&)> leave;
    // True when the ball is gone for good, so the loop must not touch its reference again; the
    // other cases bring the same ball back.
    bool destroyed;
  };
  const Case cases[] = {
      {"deactivated", [](Rigidbody& ball) { ball.gameObject().SetActive(false); }, false},
      {"collider disabled", [](Rigidbody& ball) { ball.gameObject().GetComponent<SphereCollider>()->SetEnabled(false); }, false},
      {"destroyed", [&](Rigidbody& ball) { engine.Destroy(ball.gameObject()); }, true},
  };
  Box("ground", {0, -0.5f, 0}, {10, 1, 10});
  for (const Case& c : cases) {
    Rigidbody& ball = Ball("ball", {0, 0.1f, 0});
    // Lets the contact settle, so that the ball leaves in the middle of a running stay rather than
    // at its enter.
    for (int i = 0; i < 10; ++i) Step();
    ASSERT_EQ(Step(), (Lines{"ground CollisionStay ball", "ball CollisionStay ground"})) << c.how;
    c.leave(ball);
    // No exit is sent for a collider that leaves the world, so a handler that keeps a touching
    // state must reset it in another way.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Step(), Lines{}) << c.how;
    if (!c.destroyed) {
      ball.gameObject().SetActive(true);
      ball.gameObject().GetComponent<SphereCollider>()->SetEnabled(true);
      // With its collider off the ball may have fallen during the five steps, so it is put back on
      // the ground. The contact then starts anew with an enter, not with a stay.
      ball.transform().localPosition = {0, 0.1f, 0};
      EXPECT_EQ(Step(), (Lines{"ground CollisionEnter ball", "ball CollisionEnter ground"})) << c.how;
      engine.Destroy(ball.gameObject());
    }
    Step();
  }
}

TEST_F(Physics, AHandlerDestroyingAnObjectDropsItsRemainingEventsOfTheStep) {
  GameObject& ground = Box("ground", {0, -0.5f, 0}, {10, 1, 10});
  Box("wall", {0.6f, 0.5f, 0}, {1, 1, 1});
  // The ball's right side is at x 0.1, where the wall starts, and its underside at y 0, so several
  // pairs have events waiting in the same step.
  Rigidbody& ball = Ball("ball", {0, 0.1f, 0});  // touching the ground and the wall
  Rigidbody& second = Ball("second", {-2, 0.1f, 0});
  ground.GetComponent<ContactLog>()->onCollisionEnter = [&](const Collision& collision) {
    // Runs while the step's events are still being delivered. The ball's own line for this contact
    // and its pair with the wall must then be dropped, while the events of the second ball still
    // arrive.
    if (&collision.gameObject() == &ball.gameObject()) engine.Destroy(ball.gameObject());
  };
  Lines all;
  for (int i = 0; i < 30; ++i)
    for (const std::string& line : Step()) all.push_back(line);
  // Guards the range of three lines taken next, which would run past the end of a shorter list.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(Lines(all.begin(), all.begin() + 3),
            (Lines{"ground CollisionEnter ball", "ground CollisionEnter second", "second CollisionEnter ground"}));
  // Looks for the name anywhere in a line, as receiver or as the other side. The one allowed is
  // the ground's enter, written before the ball was destroyed.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& line) { return line.find("ball") != line.npos; }), 1);
  EXPECT_FALSE(second.gameObject().IsDestroyed());
}

TEST_F(Physics, ABodyMovedByItsTransformIsPutThereAndKinematicBodiesFollowTheirs) {
  GameObject& spot = engine.CreateObject("spot");
  Rigidbody& ball = Ball("ball", {0, 0.5f, 0});
  ball.transform().SetParent(&spot.transform, false);
  ball.useGravity = false;
  Step();
  // The ball's own local position does not change; it moves through its parent. The body must
  // follow the resulting world position, (0, 0.5, 0) + (3, 0, 1) = (3, 0.5, 1).
  spot.transform.localPosition = {3, 0, 1};
  Step();
  EXPECT_FLOAT_EQ(ball.transform().Position().x, 3);
  EXPECT_FLOAT_EQ(ball.transform().Position().y, 0.5f);
  EXPECT_FLOAT_EQ(ball.transform().Position().z, 1);

  // A kinematic paddle moved into a resting ball pushes it.
  Box("ground", {0, -0.5f, 0}, {20, 1, 20});
  Rigidbody& resting = Ball("resting", {-3, 0.1f, 0});
  GameObject& paddle = Box("paddle", {-4, 0.5f, 0}, {0.2f, 1, 2});
  paddle.AddComponent<Rigidbody>().isKinematic = true;
  for (int i = 0; i < 5; ++i) Step();
  // Moves the paddle 20 * 0.05 = 1 m, so its front face goes from x -3.9 to -2.9. The ball's near
  // side is at -3.1, so the push starts after about 0.8 m.
  for (int i = 0; i < 20; ++i) {
    paddle.transform.localPosition.x += 0.05f;
    Step();
  }
  EXPECT_GT(resting.transform().Position().x, -2.95f);
  // The contact moves the ball alone: a kinematic body ends exactly where its transform put it.
  EXPECT_FLOAT_EQ(paddle.transform.localPosition.x, -3.0f);
}

TEST_F(Physics, ABodyOfSeveralOffsetCollidersRestsOnTheOneBelowAndReportsIt) {
  GameObject& ground = Box("ground", {0, -0.5f, 0}, {10, 1, 10});
  GameObject& object = engine.CreateObject("stack");
  object.transform.localPosition = {0, 1, 0};
  auto& head = object.AddComponent<SphereCollider>();
  head.center = {0, 2, 0};
  auto& foot = object.AddComponent<BoxCollider>();
  // The box's lower face is level with the object's origin, so the stack rests with its origin at
  // y 0, while the head hangs well above the ground.
  foot.center = {0, 0.5f, 0};
  object.AddComponent<Rigidbody>();
  const Collider* reported = nullptr;
  ground.GetComponent<ContactLog>()->onCollisionEnter = [&](const Collision& collision) { reported = &collision.collider; };
  for (int i = 0; i < 100; ++i) Step();
  // The contact must name the collider that touched, not the first one on the object, which is the
  // head.
  EXPECT_EQ(reported, &foot);
  EXPECT_NEAR(object.transform.Position().y, 0.0f, 0.01f);
  // Both colliders were added before the Rigidbody, so the link must not depend on the order in
  // which components are added.
  EXPECT_EQ(head.attachedRigidbody(), object.GetComponent<Rigidbody>());
}

// A collider switched back on is placed where its object is then; moving the object back to
// where it stood at the last step must move the collider back too.
TEST_F(Physics, AStaticColliderFollowsItsTransformAcrossBeingSwitchedOffAndOn) {
  GameObject& wall = Box("wall", {0, 0, 5}, {2, 2, 1});
  Step();
  auto& collider = *wall.GetComponent<BoxCollider>();
  collider.SetEnabled(false);
  wall.transform.localPosition = {0, 0, 8};
  // Placed at z 8 here, while the last step saw the wall at 5. Once moved back, a comparison with
  // the last step's position alone would find no change and leave the collider at 8.
  collider.SetEnabled(true);
  wall.transform.localPosition = {0, 0, 5};
  Step();
  const auto hit = world.Raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  // The near face is at 5 - 0.5 = 4.5; a collider left behind would give 7.5.
  EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
}

TEST_F(Physics, ARaycastReturnsTheNearestColliderWithinReach) {
  Box("near", {0, 0, 5}, {2, 2, 1});
  Box("far", {0, 0, 10}, {2, 2, 1});
  Box("veil", {0, 0, 2}, {2, 2, 0.1f}, true);
  Step();

  // The direction has length 2, so callers need not normalise it. Triggers count as hits unless
  // the last argument says otherwise.
  auto hit = world.Raycast({0, 0, 0}, {0, 0, 2});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject().name, "veil");
  hit = world.Raycast({0, 0, 0}, {0, 0, 1}, 100, false);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject().name, "near");
  EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
  EXPECT_NEAR(hit->point.z, 4.5f, 1e-3f);
  EXPECT_NEAR(hit->normal.z, -1.0f, 1e-3f);
  // The nearest solid face is 4.5 m away, so a reach of 4 finds nothing, and the trigger in
  // between is left out.
  EXPECT_FALSE(world.Raycast({0, 0, 0}, {0, 0, 1}, 4, false));
  EXPECT_FALSE(world.Raycast({0, 0, 0}, {0, 1, 0}));
}

}  // namespace
