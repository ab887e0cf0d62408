// A simulated gyroscope turned with the arrow keys, for a person at the desktop: Left and
// Right turn the phone left and right about its long axis (device y), Up and Down tilt its
// camera up and down (device x), from an upright start. While a key is held the rate carries a small tremor, as a hand-held
// phone's does, so that rate-change filters see a turn in progress; released, the phone
// stays where it was turned. Main thread only; reads the engine's input.
#pragma once

#include "engine/device/gyroscope.hpp"

namespace engine {

class Input;

class KeyGyro final : public GyroSource {
public:
  static constexpr float kTurnRate = 0.4f;      ///< radians per second while a key is held
  static constexpr float kTremor = 0.3f;        ///< radians per second, amplitude of the tremor
  static constexpr float kTremorHertz = 5.0f;

  explicit KeyGyro(const Input& input) : input(input) {}
  GyroReading Sample(double time) override;

private:
  const Input& input;
  glm::quat attitude = UprightAttitude();
  double last = -1;
};

}  // namespace engine
