#include "engine/device/key_gyro.hpp"

#include "engine/core/input.hpp"

#include <cmath>
#include <numbers>

namespace engine {

GyroReading KeyGyro::Sample(double time) {
  const auto axis = [&](Key positive, Key negative) {
    return (input.GetKey(positive) ? 1.0f : 0.0f) - (input.GetKey(negative) ? 1.0f : 0.0f);
  };
  // Right-handed device axes: turning the camera left is positive about y, tilting it up about x.
  const glm::vec3 direction(axis(Key::Up, Key::Down), axis(Key::Left, Key::Right), 0.0f);
  const float speed = kTurnRate + kTremor * static_cast<float>(std::sin(2 * std::numbers::pi * kTremorHertz * time));
  const glm::vec3 rate = direction * speed;
  if (last >= 0 && glm::length(rate) > 0) {
    const float angle = glm::length(rate) * static_cast<float>(time - last);
    attitude = glm::normalize(attitude * glm::angleAxis(angle, glm::normalize(rate)));
  }
  last = time;
  return {attitude, GravityFromAttitude(attitude), rate};
}

}  // namespace engine
