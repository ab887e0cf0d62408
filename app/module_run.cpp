#include "app/module_run.hpp"

#include "app/desktop_run.hpp"
#include "app/script.hpp"
#include "app/snapshot.hpp"
#include "engine/core/log.hpp"
#include "engine/device/file_camera.hpp"
#include "engine/render/render_system.hpp"
#include "engine/prefs/preference_store.hpp"
#include "scenes/face_tracking_view.hpp"
#include "scenes/module_services.hpp"
#include "services/content_server.hpp"
#include "tools/link_pages.hpp"
#include "services/leaderboard_server.hpp"

#include <openssl/x509.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "fanar: %s\n", message.c_str());
  return 2;
}

// One line naming the problem when `folder` cannot be created or written, else empty.
// The one file of authorities the web client trusts (libcurl takes one), in the data folder.
constexpr const char* kTrustedAuthoritiesFile = "trusted-ca.pem";

// Writes the system's authorities (the TLS library's default bundle, which libcurl's is too:
// asking libcurl would load it, which waits for the first request) followed by each file of
// `authorities` into `file`, unless it holds them already (as most starts find it).
bool WriteTrustedAuthorities(const std::filesystem::path& file, const std::vector<std::filesystem::path>& authorities) {
  std::vector<std::filesystem::path> sources{X509_get_default_cert_file()};
  sources.insert(sources.end(), authorities.begin(), authorities.end());
  std::ostringstream trusted;
  for (const std::filesystem::path& source : sources) {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      engine::Log::Warning("certificate authorities: cannot read " + source.string());
      continue;
    }
    trusted << in.rdbuf() << "\n";
  }
  std::ostringstream written;
  if (std::ifstream in{file, std::ios::binary}) written << in.rdbuf();
  if (written.view() == trusted.view()) return true;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out << trusted.view() && out.flush());
}

// Pixels a window side may have.
constexpr int kSmallestWindowSide = 100, kLargestWindowSide = 8192;

std::string CheckDataFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create the data folder " + folder.string() + ": " + error.message();
  const auto probe = folder / ".fanar-write-check";
  const bool writable = static_cast<bool>(std::ofstream(probe) << "ok");
  std::filesystem::remove(probe, error);
  return writable ? "" : "cannot write in the data folder " + folder.string();
}

// Whether `file` can be written now; an existing file is left as it is, a new one is not left behind.
bool CanWrite(const std::filesystem::path& file) {
  std::error_code error;
  const bool existed = std::filesystem::exists(file, error);
  const bool writable = !std::filesystem::is_directory(file, error) && std::ofstream(file, std::ios::app).is_open();
  if (!existed) std::filesystem::remove(file, error);
  return writable;
}

// One line naming the problem when `file` cannot be written, else empty. Checked before the
// run, so that a long run does not end with nowhere to put its result.
std::string CheckDumpFile(const std::filesystem::path& file) {
  return CanWrite(file) ? "" : "cannot write the snapshot to " + file.string();
}

struct Screenshot {
  double time;
  std::filesystem::path file;
};

// The pictures asked for, or nullopt with *error naming the first bad one. A file must be
// writable now (an existing file is left as it is until the picture replaces it).
std::optional<std::vector<Screenshot>> ParseScreenshots(const RunOptions& options, std::string* error) {
  std::vector<Screenshot> shots;
  for (const std::string& request : options.screenshots) {
    const auto colon = request.find(':');
    double time = -1;
    if (colon != std::string::npos) {
      const char* begin = request.data();
      const auto [end, failure] = std::from_chars(begin, begin + colon, time);
      if (failure != std::errc() || end != begin + colon || !std::isfinite(time)) time = -1;
    }
    if (time < 0 || colon + 1 >= request.size()) {
      *error = "--screenshot '" + request + "': expected T:FILE with T a time in seconds";
      return std::nullopt;
    }
    if (time > options.seconds) {
      *error = "--screenshot '" + request + "': the run ends at " + std::to_string(options.seconds) + " s";
      return std::nullopt;
    }
    const std::filesystem::path file = request.substr(colon + 1);
    if (!CanWrite(file)) {
      *error = "--screenshot: cannot write " + file.string();
      return std::nullopt;
    }
    shots.push_back({time, file});
  }
  return shots;
}

// The window's size from "WxH"; nullopt with *error set when it is not a sensible window.
std::optional<glm::ivec2> WindowSize(const std::string& request, std::string* error) {
  if (request.empty()) return glm::ivec2(540, 960);
  int width = 0, height = 0;
  const char* begin = request.data();
  const char* end = begin + request.size();
  const auto first = std::from_chars(begin, end, width);
  const bool ok = first.ec == std::errc() && first.ptr < end && (*first.ptr == 'x' || *first.ptr == 'X') &&
                  [&] {
                    const auto second = std::from_chars(first.ptr + 1, end, height);
                    return second.ec == std::errc() && second.ptr == end;
                  }();
  if (!ok || width < kSmallestWindowSide || height < kSmallestWindowSide || width > kLargestWindowSide ||
      height > kLargestWindowSide) {
    *error = "--window '" + request + "': expected WxH, each " + std::to_string(kSmallestWindowSide) + " to " +
             std::to_string(kLargestWindowSide) + " pixels";
    return std::nullopt;
  }
  return glm::ivec2(width, height);
}

// The largest size of the screen's shape inside `size`: the window shows the phone's screen.
glm::ivec2 FitToScreen(glm::ivec2 size, glm::ivec2 screen) {
  // Inside the size asked for, unless that would make a side shorter than the smallest window.
  const float scale = std::max(std::min(static_cast<float>(size.x) / screen.x, static_cast<float>(size.y) / screen.y),
                               static_cast<float>(kSmallestWindowSide) / std::min(screen.x, screen.y));
  return glm::max(glm::ivec2(glm::vec2(screen) * scale + 0.5f), glm::ivec2(1));
}

bool DisplayPresent() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(variable); value && *value) return true;
  return false;
}

bool WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// The stop signal received, 0 while none. Set by the handler, read by the frame loop.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void RequestStop(int signal) { stopSignal = signal; }

// Catches SIGINT and SIGTERM for the lifetime of a run, so that it ends after the current
// frame (and writes its dump) instead of at once.
class StopSignals {
public:
  StopSignals() {
    stopSignal = 0;
    previousInterrupt = std::signal(SIGINT, RequestStop);
    previousTerminate = std::signal(SIGTERM, RequestStop);
  }
  ~StopSignals() {
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

private:
  void (*previousInterrupt)(int);
  void (*previousTerminate)(int);
};

// "fanar: game time 12.0 s of 600 s (2 %), 5 s wall" on stderr every few wall seconds.
class ProgressLine {
public:
  explicit ProgressLine(double seconds) : seconds(seconds), start(Clock::now()), next(start + kInterval) {}
  void Update(double gameTime) {
    const auto now = Clock::now();
    if (now < next) return;
    next = now + kInterval;
    std::fprintf(stderr, "fanar: game time %.1f s of %g s (%.0f %%), %.0f s wall\n", gameTime, seconds,
                 100 * gameTime / seconds, std::chrono::duration<double>(now - start).count());
  }

private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{2};
  double seconds;
  Clock::time_point start;
  Clock::time_point next;
};

}  // namespace

int RunModule(const RunOptions& given) {
  RunOptions options = given;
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
    // A recording ends where its window run ended: its replay stops there too.
    if (const std::optional<double> end = TakeEndTime(*actions); end && !options.secondsGiven) {
      options.seconds = *end;
      options.secondsGiven = true;
    }
  }
  const auto screenshots = ParseScreenshots(options, &error);
  if (!screenshots) return Fail(error);
  if (options.headless && !options.window.empty()) return Fail("--window and --headless exclude each other");
  const auto windowSize = WindowSize(options.window, &error);
  if (!windowSize) return Fail(error);
  bool windowed = !options.headless && (!options.window.empty() || DisplayPresent());
  if (options.record && !windowed) return Fail("--record writes what is done in the window: it needs a display");
  std::unique_ptr<ScriptRecorder> recorder;
  if (options.record) {
    recorder = std::make_unique<ScriptRecorder>(*options.record, options.seed, options.frameStep);
    if (!recorder->IsOpen()) return Fail("--record: cannot write " + options.record->string());
  }
  // Every other refusal comes before the data folder is made.
  if (options.dump)
    if (const std::string problem = CheckDumpFile(*options.dump); !problem.empty()) return Fail(problem);
  std::error_code status;
  for (const auto& file : {options.gyroTrace, options.camera})
    if (file && !std::filesystem::is_regular_file(*file, status)) return Fail("no such file " + file->string());
  if (options.camera)
    if (const std::string refusal = engine::CameraFileRefusal(*options.camera); !refusal.empty()) return Fail(refusal);
  if (const std::string problem = CheckDataFolder(dataFolder); !problem.empty()) return Fail(problem);
  ModuleServices services;
  services.dataFolder = dataFolder;
  services.configuration = *configuration;
  services.audioDevice = windowed;
  // A recording replays headless, so while recording the device is the headless one (no
  // webcams, no gyroscope sensor or arrow-key phone) and the replay meets the same device.
  services.desktopDevices = windowed && !options.record;
  services.gyroTrace = options.gyroTrace;
  services.cameraFile = options.camera;
  if (actions) {
    services.gyroSamples = TakeGyroSamples(*actions);
    services.virtualCamera = HasCameraLines(*actions);
  }

  // Authorities the module trusts besides the system's: the configured bundle, then the CA of
  // each service of its own.
  std::vector<std::filesystem::path> authorities;
  if (!services.configuration.caBundle.empty()) authorities.emplace_back(services.configuration.caBundle);

  // Run by itself, the module talks to a leaderboard service of its own on this machine.
  std::unique_ptr<LeaderboardServer> leaderboard;
  if (!options.offline && services.configuration.leaderboardUrl.empty()) {
    leaderboard = StartEmbeddedLeaderboard(dataFolder / "leaderboard", error);
    if (leaderboard) {
      services.configuration.leaderboardUrl = leaderboard->BaseUrl();
      services.configuration.signingSecret = leaderboard->SigningSecret();
      authorities.push_back(leaderboard->CaBundle());
    } else {
      engine::Log::Warning("no leaderboard service: " + error);
    }
  }

  // And the face-paint camera takes our sample content from a service of its own.
  std::unique_ptr<ContentServer> content;
  if (!options.offline) {
    std::string contentAuthority;
    content = StartEmbeddedContent(dataFolder, FANAR_SAMPLE_CONTENT_DIR, contentAuthority, error);
    if (content) authorities.emplace_back(contentAuthority);
    else engine::Log::Warning("no content service: " + error);
  }
  if (!authorities.empty()) {
    const std::filesystem::path trusted = dataFolder / kTrustedAuthoritiesFile;
    if (!WriteTrustedAuthorities(trusted, authorities)) return Fail("cannot write " + trusted.string());
    services.configuration.caBundle = trusted.string();
  }
  // The game's links default to our own pages on that service.
  if (content) {
    if (services.configuration.markerLink.empty()) services.configuration.markerLink = content->BaseUrl() + kMarkerPicture;
    if (services.configuration.termsLink.empty()) services.configuration.termsLink = content->BaseUrl() + kTermsPage;
  }

  engine::Engine engine;
  engine::StandInHost* host = ProvideModuleServices(engine, services, &error);
  if (!host) return Fail(error);
  // Run by itself, the host has chosen the face-paint camera when it starts on "scene_id" 0.
  auto& prefs = engine.Get<engine::PreferenceStore>();
  if (content && prefs.GetInt("scene_id", -1) == 0) OfferContentAddress(prefs, dataFolder, content->BaseUrl());
  engine.random.Seed(options.seed);
  engine.screenSize = {options.screenWidth, options.screenHeight};
  if (options.realtime)
    engine.SetClock(std::make_unique<engine::RealClock>(options.frameStep));
  else
    engine.SetClock(std::make_unique<engine::SimulatedClock>(options.frameStep));
  ScriptPlayer* script = actions ? &engine.Provide(std::make_unique<ScriptPlayer>(engine, std::move(*actions))) : nullptr;
  engine::RenderSystem* renderer = nullptr;
  const engine::GraphicsApi api = options.gles ? engine::GraphicsApi::OpenGlEs30 : engine::GraphicsApi::OpenGl33;
  // Installed before the window's library looks: it keeps handlers that are already there.
  const StopSignals signals;
  if (!windowed && !options.headless) std::fprintf(stderr, "fanar: no display (DISPLAY, WAYLAND_DISPLAY); running headless\n");
  if (windowed) {
    auto opened = engine::RenderSystem::Open(engine, engine::GlContextOptions{FitToScreen(*windowSize, engine.screenSize), false, true, "fanar", api}, &error);
    if (opened) {
      renderer = &engine.Provide(std::move(opened));
      renderer->renderScale = options.renderScale;
    } else if (!options.window.empty() || options.record) {
      return Fail(error);
    } else {
      std::fprintf(stderr, "fanar: %s; running headless\n", error.c_str());
      windowed = false;
    }
  }
  // Headless, the screen is drawn only for the frames that take a picture.
  if (!renderer && !screenshots->empty()) {
    auto opened = engine::RenderSystem::Open(engine, engine::GlContextOptions{{16, 16}, true, false, "fanar", api}, &error);
    if (!opened) return Fail(error);
    renderer = &engine.Provide(std::move(opened));
  }
  for (const Screenshot& shot : *screenshots) renderer->CaptureAt(shot.time, shot.file);

  if (options.faceView)
    engine.SetBuildList({{"FaceTrackingView", [](engine::Engine& built) { BuildFaceTrackingView(built); }}});
  engine.LoadScene(0);
  if (windowed) {
    // The window keeps the display's pace unless a step was asked for (a replay needs the same step).
    const double step = options.frameStepGiven || options.record ? options.frameStep : 1.0 / renderer->Context().RefreshRate();
    // Choosing the face paint on the host's screen stores our content service's address.
    const auto picked = [&](int sceneId) {
      if (sceneId == 0 && content) OfferContentAddress(prefs, dataFolder, content->BaseUrl());
    };
    if (!RunInWindow(engine, *host, *renderer, options.secondsGiven ? std::optional<double>(options.seconds) : std::nullopt,
                     step, recorder.get(), picked, [] { return stopSignal != 0; }))
      return 1;
    if (recorder) recorder->End(engine.time.time);
  } else {
    std::optional<ProgressLine> progress;
    if (options.progress || isatty(STDERR_FILENO)) progress.emplace(options.seconds);
    engine.RunFor(options.seconds, [&] {
      if (progress) progress->Update(engine.time.time);
      return stopSignal == 0;
    });
  }
  if (stopSignal != 0)
    std::fprintf(stderr, "fanar: stopped by %s at game time %.3f s\n", stopSignal == SIGINT ? "SIGINT" : "SIGTERM",
                 engine.time.time);
  else if (script && !script->Unplayed().empty() && !windowed)
    engine::Log::Warning("script " + options.script->string() + ": " + std::to_string(script->Unplayed().size()) +
                         " action(s) from line " + std::to_string(script->Unplayed().front().line) +
                         " come after the run's end and were not played");

  if (options.dump && !WriteFile(*options.dump, Snapshot(engine).dump(2) + "\n"))
    return Fail("cannot write the snapshot to " + options.dump->string());
  if (renderer && renderer->FailedCaptures() > 0) return Fail("a picture could not be written (see the log)");
  return stopSignal == 0 ? 0 : 128 + stopSignal;
}
