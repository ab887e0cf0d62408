/*
 * Installs the services that scenes look up on the engine, choosing real devices or substitutes
 * from one ModuleServices value. ProvideModuleServices starts with the preferences, creates the
 * web client before the bundle manager that refers to it, and leaves the gyroscope, cameras and
 * platform helpers to the end. It returns null if the preferences cannot be opened or a gyroscope
 * trace cannot be read, and services provided before that point stay in the engine. Otherwise it
 * sets the build list and returns the installed host.
 */
#include "scenes/module_services.hpp"

#include "engine/audio/audio_output.hpp"
#include "engine/content/content_bundle_manager.hpp"
#include "engine/core/assets.hpp"
#include "engine/core/prefabs.hpp"
#include "facepaint/mask_icon_button.hpp"
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/device/key_gyro.hpp"
#include "engine/device/sensor_gyro.hpp"
#include "engine/net/web_request.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/platform/url_opener.hpp"
#include "engine/platform/usage_analytics.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/event_system.hpp"
#include "scenes/build_list.hpp"

namespace {

/// The gyroscope's source: a trace when one is given, the desktop's sensor or keys, or none.
bool ProvideGyroscope(engine::Engine& engine, const ModuleServices& services, std::string* error) {
  std::unique_ptr<engine::GyroSource> source;
  // Samples given directly work without a file: they go into an empty trace. When both are given,
  // the samples are added after the file's own.
  if (services.gyroTrace || !services.gyroSamples.empty()) {
    auto trace = services.gyroTrace ? engine::GyroTrace::Load(*services.gyroTrace) : std::make_unique<engine::GyroTrace>();
    if (!trace) {
      *error = "cannot read the gyroscope trace " + services.gyroTrace->string();
      return false;
    }
    for (const engine::GyroSample& sample : services.gyroSamples) trace->Add(sample);
    source = std::move(trace);
  } else if (services.desktopDevices) {
    source = engine::SensorGyro::Open();
    if (!source) {
      engine::Log::Info("gyroscope: the arrow keys turn a simulated one");
      source = std::make_unique<engine::KeyGyro>(engine.input);
    }
  }
  // Provided even when no source was chosen, so code that looks up the gyroscope finds one that
  // simply has no input.
  engine.Provide(std::make_unique<engine::Gyroscope>(engine, std::move(source)));
  return true;
}

void ProvideCameras(engine::Engine& engine, const ModuleServices& services) {
  auto& cameras = engine.Provide(std::make_unique<engine::Cameras>(engine));
  if (services.desktopDevices) cameras.AddWebcams();
  // A virtual camera may be asked for without a file and is then added with an empty path. Its
  // name is the one BuildKickingView gives GyroControl as back camera, so the two must stay the
  // same constant.
  if (services.cameraFile || services.virtualCamera)
    cameras.AddFileCamera(kVirtualCameraName, services.cameraFile.value_or(std::filesystem::path()));
}

void ProvidePlatform(engine::Engine& engine, const ModuleServices& services) {
  if (services.desktopDevices) {
    // The base type is named explicitly so that either variant is registered, and found, under the
    // same type.
    engine.Provide<engine::UrlOpener>(std::make_unique<engine::DesktopUrlOpener>());
    engine.Provide<engine::Clipboard>(std::make_unique<engine::DesktopClipboard>());
  } else {
    engine.Provide<engine::UrlOpener>(std::make_unique<engine::RecordingUrlOpener>());
    engine.Provide<engine::Clipboard>(std::make_unique<engine::RecordingClipboard>());
  }
  // The desktop share sheet needs a folder to work with, so desktop devices without a data folder
  // still get the recording one.
  if (services.desktopDevices && services.dataFolder)
    engine.Provide<engine::ShareSheet>(std::make_unique<engine::DesktopShareSheet>(*services.dataFolder));
  else
    engine.Provide<engine::ShareSheet>(std::make_unique<engine::RecordingShareSheet>());
}

}  // namespace

engine::StandInHost* ProvideModuleServices(engine::Engine& engine, const ModuleServices& services, std::string* error) {
  std::unique_ptr<engine::PreferenceStore> prefs =
      services.dataFolder ? engine::PreferenceStore::Open(*services.dataFolder, error) : engine::PreferenceStore::InMemory();
  // Checked before anything is provided, so a failure here leaves the engine as it was.
  if (!prefs) return nullptr;
  engine.Provide(std::move(prefs));
  if (services.dataFolder) engine.Provide(std::make_unique<engine::UsageAnalytics>(engine, *services.dataFolder));
  engine.persistentDataPath = services.dataFolder.value_or(std::filesystem::path());
  engine.Provide(std::make_unique<Configuration>(services.configuration));
  engine::StandInHost& host = engine::StandInHost::Install(engine);
  engine.Provide(std::make_unique<engine::Assets>(services.assetsFolder));
  if (services.audioDevice)
    engine.Provide(engine::OpenAudioOutput());
  else
    engine.Provide<engine::AudioOutput>(std::make_unique<engine::SilentAudioOutput>());
  engine::WebClientSettings web;
  web.caBundle = services.configuration.caBundle;
  web.connectTimeoutMs = services.configuration.requestConnectTimeoutMs;
  web.timeoutMs = services.configuration.requestTimeoutMs;
  web.lowSpeedBytesPerSecond = services.configuration.requestLowSpeedBytesPerSecond;
  web.lowSpeedSeconds = services.configuration.requestLowSpeedSeconds;
  // The reference is kept because the bundle manager below is built on this same client, with the
  // limits set above.
  engine::WebClient& webClient = engine.Provide(std::make_unique<engine::WebClient>(web));
  // In memory only, the bundle cache has nowhere to go: bundles are downloaded every time.
  engine.Provide(std::make_unique<engine::ContentBundleManager>(
      webClient, engine::ContentBundleSettings{services.dataFolder ? *services.dataFolder / "bundle-cache" : std::filesystem::path()}));
  engine::Prefabs& prefabs = engine.Provide(std::make_unique<engine::Prefabs>());
  RegisterMaskButtonIcon(prefabs);
  engine.Provide(std::make_unique<engine::EventSystem>(engine));
  engine.Provide(std::make_unique<engine::Tweens>(engine));
  engine.Provide(std::make_unique<engine::PhysicsWorld>());
  // The last step that can fail, and it fails only for a trace that was asked for and cannot be
  // read; a missing sensor falls back to the arrow keys.
  if (!ProvideGyroscope(engine, services, error)) return nullptr;
  ProvideCameras(engine, services);
  ProvidePlatform(engine, services);
  engine.SetBuildList(ModuleBuildList());
  return &host;
}
