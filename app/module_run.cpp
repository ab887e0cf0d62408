#include "app/module_run.hpp"

#include "app/script.hpp"
#include "app/snapshot.hpp"
#include "engine/core/log.hpp"
#include "scenes/module_services.hpp"
#include "tools/leaderboard_server.hpp"

#include <cstdio>
#include <fstream>

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "fanar: %s\n", message.c_str());
  return 2;
}

// One line naming the problem when `folder` cannot be created or written, else empty.
std::string CheckDataFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the data folder " + folder.string() + ": " + error.message();
  const auto probe = folder / ".fanar-write-check";
  const bool writable = static_cast<bool>(std::ofstream(probe) << "ok");
  std::filesystem::remove(probe, error);
  return writable ? "" : "cannot write in the data folder " + folder.string();
}

bool WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int RunModule(const RunOptions& options) {
  std::string error;
  const auto configuration = Configuration::Load(options.config, error);
  if (!configuration) return Fail(error);
  const std::filesystem::path dataFolder =
      options.dataFolder.empty() ? std::filesystem::path(configuration->dataFolder) : options.dataFolder;
  if (dataFolder.empty()) return Fail("no data folder: give --data or set dataFolder in the configuration");
  std::optional<std::vector<ScriptAction>> actions;
  if (options.script) {
    actions = LoadScript(*options.script, &error);
    if (!actions) return Fail(error);
  }
  if (const std::string problem = CheckDataFolder(dataFolder); !problem.empty()) return Fail(problem);
  ModuleServices services;
  services.dataFolder = dataFolder;
  services.configuration = *configuration;
  std::error_code status;
  for (const auto& file : {options.gyroTrace, options.camera})
    if (file && !std::filesystem::is_regular_file(*file, status)) return Fail("no such file " + file->string());
  services.gyroTrace = options.gyroTrace;
  services.cameraFile = options.camera;
  if (actions) {
    services.gyroSamples = TakeGyroSamples(*actions);
    services.virtualCamera = HasCameraLines(*actions);
  }

  // Run by itself, the module talks to a leaderboard service of its own on this machine.
  std::unique_ptr<LeaderboardServer> leaderboard;
  if (!options.offline && services.configuration.leaderboardUrl.empty()) {
    leaderboard = StartEmbeddedLeaderboard(dataFolder / "leaderboard", error);
    if (leaderboard) {
      services.configuration.leaderboardUrl = leaderboard->BaseUrl();
      services.configuration.signingSecret = leaderboard->SigningSecret();
      services.configuration.caBundle = leaderboard->CaBundle().string();
    } else {
      engine::Log::Warning("no leaderboard service: " + error);
    }
  }

  engine::Engine engine;
  if (!ProvideModuleServices(engine, services, &error)) return Fail(error);
  engine.random.Seed(options.seed);
  engine.screenSize = {options.screenWidth, options.screenHeight};
  if (options.realtime)
    engine.SetClock(std::make_unique<engine::RealClock>(options.frameStep));
  else
    engine.SetClock(std::make_unique<engine::SimulatedClock>(options.frameStep));
  if (actions) engine.Provide(std::make_unique<ScriptPlayer>(engine, std::move(*actions)));

  engine.LoadScene(0);
  engine.RunFor(options.seconds);

  if (options.dump && !WriteFile(*options.dump, Snapshot(engine).dump(2) + "\n"))
    return Fail("cannot write the snapshot to " + options.dump->string());
  return 0;
}
