// The cost of one physics step of the kicking game's kind: balls in flight towards a goal
// of static boxes and trigger volumes, contacts delivered to components.
#include "engine/core/engine.hpp"
#include "engine/physics/collider.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/rigidbody.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr float kStep = 0.008f;

// Counts what a ball hears, as the ball component would look at each contact.
struct ContactCounter : engine::Component {
  long contacts = 0;
  void OnTriggerEnter(engine::Collider&) override { ++contacts; }
  void OnCollisionEnter(const engine::Collision&) override { ++contacts; }
  void OnCollisionStay(const engine::Collision&) override { ++contacts; }
};

engine::GameObject& Box(engine::Engine& engine, glm::vec3 position, glm::vec3 size, bool trigger) {
  engine::GameObject& object = engine.CreateObject("box");
  object.transform.localPosition = position;
  auto& box = object.AddComponent<engine::BoxCollider>();
  box.size = size;
  box.isTrigger = trigger;
  return object;
}

void PhysicsStep(benchmark::State& state) {
  engine::Engine engine;
  auto& world = engine.Provide(std::make_unique<engine::PhysicsWorld>());
  Box(engine, {0, -0.5f, 10}, {60, 1, 40}, false);   // ground
  Box(engine, {-2, 2, 18}, {0.3f, 4, 0.3f}, false);  // posts
  Box(engine, {2, 2, 18}, {0.3f, 4, 0.3f}, false);
  Box(engine, {0, 2.5f, 18}, {3.5f, 1, 0.5f}, false);  // tyre
  Box(engine, {0, 2.5f, 18.6f}, {2, 0.4f, 0.4f}, true);  // scoring volume
  Box(engine, {0, 0.1f, 20}, {20, 0.2f, 4}, true);       // goal-area bottom

  std::vector<engine::Rigidbody*> balls;
  for (int i = 0; i < state.range(0); ++i) {
    engine::GameObject& ball = engine.CreateObject("ball");
    ball.AddComponent<engine::SphereCollider>().radius = 0.11f;
    auto& body = ball.AddComponent<engine::Rigidbody>();
    body.mass = 0.43f;
    body.drag = 0.1f;
    ball.GetComponent<engine::SphereCollider>()->bounciness = 0.5f;
    ball.AddComponent<ContactCounter>();
    balls.push_back(&body);
  }
  // Staggered kicks, each ball relaunched after two seconds of flight.
  constexpr int kFlightSteps = 250;
  auto launch = [&](std::size_t i) {
    balls[i]->transform().SetPosition({0.25f * (static_cast<float>(i) - static_cast<float>(balls.size()) / 2), 0.11f, 0});
    balls[i]->SetVelocity({0.1f * static_cast<float>(i % 5) - 0.2f, 6, 16});
    balls[i]->SetAngularVelocity({0, 6, 16});
  };
  for (std::size_t i = 0; i < balls.size(); ++i) launch(i);

  long step = 0;
  for (auto _ : state) {
    world.FixedStep(kStep);
    ++step;
    for (std::size_t i = 0; i < balls.size(); ++i)
      if ((step + static_cast<long>(i) * kFlightSteps / static_cast<long>(balls.size())) % kFlightSteps == 0) launch(i);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PhysicsStep)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
