#include "engine/device/sensor_gyro.hpp"

#include "engine/core/log.hpp"

#include <SDL2/SDL.h>

namespace engine {
namespace {

constexpr Uint32 kSubsystems = SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER;
constexpr float kGravitySmoothing = 0.1f;  ///< fraction of each new accelerometer reading taken
constexpr float kTiltCorrection = 1.0f;    ///< radians per second per unit of tilt error

}  // namespace

// One of the two kinds of gyroscope SDL offers, with the accelerometer beside it if any.
struct SensorGyro::Device {
  SDL_Sensor* gyro = nullptr;
  SDL_Sensor* accelerometer = nullptr;
  SDL_GameController* controller = nullptr;

  ~Device() {
    if (gyro) SDL_SensorClose(gyro);
    if (accelerometer) SDL_SensorClose(accelerometer);
    if (controller) SDL_GameControllerClose(controller);
    SDL_QuitSubSystem(kSubsystems);
  }

  bool Read(SDL_SensorType type, glm::vec3& value) const {
    float data[3] = {0, 0, 0};
    if (controller) {
      if (!SDL_GameControllerHasSensor(controller, type) || SDL_GameControllerGetSensorData(controller, type, data, 3) != 0)
        return false;
    } else {
      SDL_Sensor* sensor = type == SDL_SENSOR_GYRO ? gyro : accelerometer;
      if (!sensor || SDL_SensorGetData(sensor, data, 3) != 0) return false;
    }
    value = {data[0], data[1], data[2]};
    return true;
  }
};

std::unique_ptr<SensorGyro> SensorGyro::Open() {
  if (SDL_InitSubSystem(kSubsystems) != 0) {
    Log::Warning(std::string("gyroscope: no sensor access: ") + SDL_GetError());
    return nullptr;
  }
  auto device = std::make_unique<Device>();
  for (int i = 0; i < SDL_NumSensors(); ++i) {
    const SDL_SensorType type = SDL_SensorGetDeviceType(i);
    if (type == SDL_SENSOR_GYRO && !device->gyro) device->gyro = SDL_SensorOpen(i);
    if (type == SDL_SENSOR_ACCEL && !device->accelerometer) device->accelerometer = SDL_SensorOpen(i);
  }
  if (!device->gyro) {
    for (int i = 0; i < SDL_NumJoysticks() && !device->controller; ++i) {
      if (!SDL_IsGameController(i)) continue;
      SDL_GameController* controller = SDL_GameControllerOpen(i);
      if (controller && SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO)) {
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
        device->controller = controller;
      } else if (controller) {
        SDL_GameControllerClose(controller);
      }
    }
  }
  if (!device->gyro && !device->controller) {
    Log::Info("gyroscope: this machine has none");
    return nullptr;
  }
  Log::Info(std::string("gyroscope: ") +
            (device->controller ? SDL_GameControllerName(device->controller) : SDL_SensorGetName(device->gyro)));
  return std::unique_ptr<SensorGyro>(new SensorGyro(std::move(device)));
}

SensorGyro::SensorGyro(std::unique_ptr<Device> device) : device(std::move(device)) {
  reading.attitude = UprightAttitude();
  reading.gravity = GravityFromAttitude(reading.attitude);
}

SensorGyro::~SensorGyro() = default;

GyroReading SensorGyro::Sample(double time) {
  if (device->controller)
    SDL_GameControllerUpdate();
  else
    SDL_SensorUpdate();
  glm::vec3 rate{0.0f}, acceleration{0.0f};
  device->Read(SDL_SENSOR_GYRO, rate);
  if (device->Read(SDL_SENSOR_ACCEL, acceleration) && glm::length(acceleration) > 0.1f) {
    // At rest the accelerometer reads one g away from the earth; gravity points the other way.
    reading.gravity += kGravitySmoothing * (-acceleration / SDL_STANDARD_GRAVITY - reading.gravity);
  }
  if (last >= 0) {
    // Turn the attitude by the rate, plus a small turn that brings its gravity towards the measured one.
    const glm::vec3 predicted = GravityFromAttitude(reading.attitude);
    glm::vec3 turn = rate;
    if (glm::length(reading.gravity) > 0.5f)
      turn += kTiltCorrection * glm::cross(glm::normalize(reading.gravity), predicted);
    const float angle = glm::length(turn) * static_cast<float>(time - last);
    if (angle > 0) reading.attitude = glm::normalize(reading.attitude * glm::angleAxis(angle, glm::normalize(turn)));
  }
  last = time;
  reading.rotationRateUnbiased = rate;
  return reading;
}

}  // namespace engine
