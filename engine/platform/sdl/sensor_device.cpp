// SensorGyro's device on SDL: a gyroscope sensor of the machine, else a game controller that
// carries one, with the accelerometer beside it if any.
#include "engine/core/log.hpp"
#include "engine/device/sensor_gyro.hpp"

#include <SDL2/SDL.h>

namespace engine {
namespace {

constexpr Uint32 kSubsystems = SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER;

// Reads from one of two sources: when `controller` is set, both readings come from it, otherwise
// from the separate sensors. Open fills the public pointers, and the destructor closes whatever
// was filled.
class SdlSensors final : public SensorGyro::Device {
public:
  ~SdlSensors() override {
    if (gyro) SDL_SensorClose(gyro);
    if (accelerometer) SDL_SensorClose(accelerometer);
    if (controller) SDL_GameControllerClose(controller);
    // Comes after the closes, since the handles belong to these subsystems, and balances the init
    // in Open.
    SDL_QuitSubSystem(kSubsystems);
  }

  void Update() override {
    if (controller)
      SDL_GameControllerUpdate();
    else
      SDL_SensorUpdate();
  }
  bool RotationRate(glm::vec3& value) const override { return Read(SDL_SENSOR_GYRO, value); }
  bool Acceleration(glm::vec3& value) const override { return Read(SDL_SENSOR_ACCEL, value); }

  SDL_Sensor* gyro = nullptr;
  SDL_Sensor* accelerometer = nullptr;
  SDL_GameController* controller = nullptr;

private:
  // Leaves `value` untouched when it returns false, so a caller's previous reading survives a
  // failure.
  bool Read(SDL_SensorType type, glm::vec3& value) const {
    float data[3] = {0, 0, 0};
    if (controller) {
      if (!SDL_GameControllerHasSensor(controller, type) || SDL_GameControllerGetSensorData(controller, type, data, 3) != 0)
        return false;
    } else {
      SDL_Sensor* sensor = type == SDL_SENSOR_GYRO ? gyro : accelerometer;
      // A missing accelerometer fails only its own reading; the rotation rate still works.
      if (!sensor || SDL_SensorGetData(sensor, data, 3) != 0) return false;
    }
    value = {data[0], data[1], data[2]};
    return true;
  }
};

std::unique_ptr<SdlSensors> Open() {
  if (SDL_InitSubSystem(kSubsystems) != 0) {
    Log::Warning(std::string("gyroscope: no sensor access: ") + SDL_GetError());
    return nullptr;
  }
  auto device = std::make_unique<SdlSensors>();
  for (int i = 0; i < SDL_NumSensors(); ++i) {
    const SDL_SensorType type = SDL_SensorGetDeviceType(i);
    // The first sensor of each type wins. A failed open leaves the pointer null, so a later sensor
    // of that type is still tried.
    if (type == SDL_SENSOR_GYRO && !device->gyro) device->gyro = SDL_SensorOpen(i);
    if (type == SDL_SENSOR_ACCEL && !device->accelerometer) device->accelerometer = SDL_SensorOpen(i);
  }
  // Controllers are searched only when no separate gyroscope could be opened.
  if (!device->gyro) {
    for (int i = 0; i < SDL_NumJoysticks() && !device->controller; ++i) {
      if (!SDL_IsGameController(i)) continue;
      SDL_GameController* controller = SDL_GameControllerOpen(i);
      if (controller && SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO)) {
        // SDL delivers no controller sensor data until the sensor is enabled. The accelerometer is
        // optional: Read asks whether the controller has one.
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
        device->controller = controller;
      } else if (controller) {
        // A controller without a gyroscope is closed again and the search goes on.
        SDL_GameControllerClose(controller);
      }
    }
  }
  if (!device->gyro && !device->controller) {
    Log::Info("gyroscope: this machine has none");
    // Destroying `device` here closes an accelerometer that was opened alone and quits the
    // subsystems.
    return nullptr;
  }
  Log::Info(std::string("gyroscope: ") +
            (device->controller ? SDL_GameControllerName(device->controller) : SDL_SensorGetName(device->gyro)));
  return device;
}

}  // namespace
}  // namespace engine

// The entry point SensorGyro::Open reaches through SdlLibrary; the device is the caller's.
extern "C" __attribute__((visibility("default"))) engine::SensorGyro::Device* SdlLibraryOpenSensor() {
  return engine::Open().release();
}
