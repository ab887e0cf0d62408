#include "engine/device/sensor_gyro.hpp"

#include "engine/platform/sdl_library.hpp"

namespace engine {
namespace {

constexpr float kStandardGravity = 9.80665f;  ///< m/s² in one g
constexpr float kGravitySmoothing = 0.1f;     ///< fraction of each new accelerometer reading taken
constexpr float kTiltCorrection = 1.0f;       ///< radians per second per unit of tilt error

}  // namespace

std::unique_ptr<SensorGyro> SensorGyro::Open() {
  const SdlLibrary* sdl = SdlLibrary::Load();
  std::unique_ptr<Device> device(sdl ? sdl->openSensor() : nullptr);
  if (!device) return nullptr;
  return std::unique_ptr<SensorGyro>(new SensorGyro(std::move(device)));
}

SensorGyro::SensorGyro(std::unique_ptr<Device> device) : device(std::move(device)) {
  reading.attitude = UprightAttitude();
  reading.gravity = GravityFromAttitude(reading.attitude);
}

SensorGyro::~SensorGyro() = default;

GyroReading SensorGyro::Sample(double time) {
  device->Update();
  glm::vec3 rate{0.0f}, acceleration{0.0f};
  device->RotationRate(rate);
  if (device->Acceleration(acceleration) && glm::length(acceleration) > 0.1f) {
    // At rest the accelerometer reads one g away from the earth; gravity points the other way.
    reading.gravity += kGravitySmoothing * (-acceleration / kStandardGravity - reading.gravity);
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
