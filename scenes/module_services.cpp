#include "scenes/module_services.hpp"

#include "engine/audio/audio_output.hpp"
#include "engine/core/assets.hpp"
#include "engine/net/web_request.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/platform/usage_analytics.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/event_system.hpp"
#include "scenes/build_list.hpp"

engine::StandInHost* ProvideModuleServices(engine::Engine& engine, const ModuleServices& services, std::string* error) {
  std::unique_ptr<engine::PreferenceStore> prefs =
      services.dataFolder ? engine::PreferenceStore::Open(*services.dataFolder, error) : engine::PreferenceStore::InMemory();
  if (!prefs) return nullptr;
  engine.Provide(std::move(prefs));
  if (services.dataFolder) engine.Provide(std::make_unique<engine::UsageAnalytics>(engine, *services.dataFolder));
  engine.Provide(std::make_unique<Configuration>(services.configuration));
  engine::StandInHost& host = engine::StandInHost::Install(engine);
  engine.Provide(std::make_unique<engine::Assets>(services.assetsFolder));
  if (services.audioDevice)
    engine.Provide(engine::OpenAudioOutput());
  else
    engine.Provide<engine::AudioOutput>(std::make_unique<engine::SilentAudioOutput>());
  engine::WebClientSettings web;
  web.caBundle = services.configuration.caBundle;
  engine.Provide(std::make_unique<engine::WebClient>(web));
  engine.Provide(std::make_unique<engine::EventSystem>(engine));
  engine.Provide(std::make_unique<engine::Tweens>(engine));
  engine.Provide(std::make_unique<engine::PhysicsWorld>());
  engine.SetBuildList(ModuleBuildList());
  return &host;
}
