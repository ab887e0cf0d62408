/*
 * Hands out gyroscope readings from a pluggable source, keeping the last one until the engine's
 * time changes.
 */
#include "engine/device/gyroscope.hpp"

#include "engine/core/engine.hpp"

namespace engine {

glm::quat UprightAttitude() { return glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)); }

glm::vec3 GravityFromAttitude(glm::quat attitude) {
  // The inverse turns the frame's down into device axes: the upright 90 degrees about x gives (0,
  // -1, 0).
  return glm::inverse(glm::normalize(attitude)) * glm::vec3(0, 0, -1);
}

Gyroscope::Gyroscope(const Engine& engine, std::unique_ptr<GyroSource> source)
    : engine(engine), source(std::move(source)) {}

const GyroReading& Gyroscope::Current() {
  static const GyroReading off;
  if (!source || !enabled) return off;
  const double now = engine.time.Now();
  if (now != sampledAt) {
    reading = source->Sample(now);
    sampledAt = now;
  }
  return reading;
}

}  // namespace engine
