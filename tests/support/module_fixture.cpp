#include "tests/support/module_fixture.hpp"

#include "engine/core/log.hpp"
#include "scenes/module_services.hpp"

ModuleFixture::ModuleFixture() {
  engine::Log::SetEcho(nullptr);
  engine::Log::Clear();
  std::string error;
  host = ProvideModuleServices(engine, ModuleServices{data.Path()}, &error);
  if (!host) ADD_FAILURE() << error;
  engine.SetClock(std::make_unique<engine::SimulatedClock>(0.02));
}

engine::GameObject* ModuleFixture::Object(std::string_view name) const {
  for (engine::GameObject* object : engine.Objects())
    if (object->name == name) return object;
  return nullptr;
}
