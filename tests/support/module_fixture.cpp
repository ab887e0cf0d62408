/*
 * Builds a test's engine and services, captures the log and looks objects up by name.
 */
#include "tests/support/module_fixture.hpp"

#include "engine/core/log.hpp"
#include "scenes/module_services.hpp"

ModuleFixture::ModuleFixture() {
  engine::Log::SetEcho(nullptr);
  engine::Log::Clear();
  std::string error;
  ModuleServices services;
  services.dataFolder = data.Path();
  host = ProvideModuleServices(engine, services, &error);
  // A missing host marks the test as failed without leaving the constructor, so the clock is set
  // either way.
  if (!host) ADD_FAILURE() << error;
  engine.SetClock(std::make_unique<engine::SimulatedClock>(0.02));
}

engine::GameObject* ModuleFixture::Object(std::string_view name) const {
  for (engine::GameObject* object : engine.Objects())
    if (object->name == name) return object;
  return nullptr;
}
