// The engine core's per-frame costs: a frame of the loop over idle components, and the
// scheduler holding many pending calls.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

#include <benchmark/benchmark.h>

namespace {

struct Idle : engine::Component {
  void Update() override {}
  void FixedUpdate() override {}
};

void FrameWithIdleComponents(benchmark::State& state) {
  engine::Log::SetEcho(nullptr);
  engine::Engine engine;
  for (int i = 0; i < state.range(0); ++i) engine.CreateObject("idle").AddComponent<Idle>();
  engine.Frame();
  for (auto _ : state) engine.Frame();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FrameWithIdleComponents)->Arg(1000);

// A frame in which none of 10,000 pending calls is due, and the schedule-and-run of one call
// among them.
void SchedulerWithPendingCalls(benchmark::State& state) {
  engine::Engine engine;
  auto& owner = engine.CreateObject("owner").AddComponent<Idle>();
  for (int i = 0; i < state.range(0); ++i) owner.Invoke("call" + std::to_string(i), 1000.0 + i, [] {});
  for (auto _ : state) {
    owner.Invoke("soon", 0.0, [] {});
    engine.scheduler.RunDue(engine.time.time);
  }
  benchmark::DoNotOptimize(engine.scheduler.Count());
}
BENCHMARK(SchedulerWithPendingCalls)->Arg(10000);

void CancelAmongPendingCalls(benchmark::State& state) {
  engine::Engine engine;
  auto& owner = engine.CreateObject("owner").AddComponent<Idle>();
  for (int i = 0; i < state.range(0); ++i) owner.Invoke("call" + std::to_string(i % 16), 1000.0 + i, [] {});
  for (auto _ : state) {
    owner.Invoke("tick", 5.0, [] {});
    owner.CancelInvoke("tick");
  }
}
BENCHMARK(CancelAmongPendingCalls)->Arg(10000);

}  // namespace
