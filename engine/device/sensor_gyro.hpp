// The machine's own gyroscope through SDL's sensor API: a gyroscope sensor of the device
// where the platform lists one, else a game controller that carries one. The rotation rate
// is the sensor's; gravity is the accelerometer's reading, smoothed, turned into units of g
// pointing down; the attitude integrates the rate from an upright start and is pulled
// slowly towards the measured gravity so that its tilt does not drift.
// Main thread only; holds SDL's sensor and controller subsystems while it lives.
#pragma once

#include "engine/device/gyroscope.hpp"

#include <memory>

namespace engine {

class SensorGyro final : public GyroSource {
public:
  /// The sensors as the SDL library reads them (engine/platform/sdl_library.hpp).
  class Device {
  public:
    virtual ~Device() = default;
    /// Takes the sensors' newest readings.
    virtual void Update() = 0;
    /// The rotation rate of the last Update, radians per second; false when there is none.
    virtual bool RotationRate(glm::vec3& value) const = 0;
    /// The acceleration of the last Update, m/s² (one g away from the earth at rest); false
    /// when there is none.
    virtual bool Acceleration(glm::vec3& value) const = 0;
  };

  /// The first gyroscope SDL finds; nullptr (and one log line) when the machine has none.
  static std::unique_ptr<SensorGyro> Open();
  ~SensorGyro() override;
  SensorGyro(const SensorGyro&) = delete;
  SensorGyro& operator=(const SensorGyro&) = delete;

  GyroReading Sample(double time) override;

private:
  explicit SensorGyro(std::unique_ptr<Device> device);
  std::unique_ptr<Device> device;
  GyroReading reading;
  double last = -1;
};

}  // namespace engine
