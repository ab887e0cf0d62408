#include "app/module_run.hpp"

#include "app/script.hpp"
#include "app/snapshot.hpp"
#include "engine/core/log.hpp"
#include "scenes/module_services.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "fanar: %s\n", message.c_str());
  return 2;
}

bool WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int RunModule(const RunOptions& options) {
  if (options.dataFolder.empty()) return Fail("--data is required");
  std::optional<std::vector<ScriptAction>> actions;
  if (options.script) {
    std::string error;
    actions = LoadScript(*options.script, &error);
    if (!actions) return Fail(error);
  }

  engine::Engine engine;
  std::string error;
  if (!ProvideModuleServices(engine, ModuleServices{options.dataFolder}, &error)) return Fail(error);
  engine.random.Seed(options.seed);
  if (options.realtime)
    engine.SetClock(std::make_unique<engine::RealClock>());
  else
    engine.SetClock(std::make_unique<engine::SimulatedClock>(options.frameStep));
  if (actions) engine.Provide(std::make_unique<ScriptPlayer>(engine, std::move(*actions)));

  engine.LoadScene(0);
  const auto frame = std::chrono::duration<double>(options.frameStep);
  const double end = options.seconds;
  while (!engine.QuitRequested() && engine.time.time + 1e-6 < end) {
    const auto started = std::chrono::steady_clock::now();
    engine.Frame();
    if (options.realtime) std::this_thread::sleep_until(started + frame);
  }

  if (options.dump && !WriteFile(*options.dump, Snapshot(engine).dump(2) + "\n"))
    return Fail("cannot write the snapshot to " + options.dump->string());
  return 0;
}
