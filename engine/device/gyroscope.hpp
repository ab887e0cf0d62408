// The device's gyroscope as an engine service: availability, switching it on, and its
// readings at the current game time. Readings come from a pluggable GyroSource (a recorded
// trace, the arrow keys, a real sensor); without a source the device has no gyroscope.
//
// Device axes (right-handed, fixed to the phone held in portrait): x to the right of the
// screen, y up along its long side, z out of the screen towards the viewer. The attitude
// turns device axes into a right-handed reference frame whose z points up, away from
// gravity: identity is the phone lying flat, screen up, its top edge along the frame's y.
// Main thread only; owned by the Engine.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <memory>

namespace engine {

class Engine;

/// What the gyroscope reports at one moment, in device axes.
struct GyroReading {
  glm::quat attitude{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 gravity{0.0f};               ///< units of g; (0, -1, 0) for a phone held upright
  glm::vec3 rotationRateUnbiased{0.0f};  ///< radians per second about each device axis
};

/// The attitude of a phone held upright in portrait, screen towards the viewer.
glm::quat UprightAttitude();
/// The gravity vector, in device axes, of a phone with this attitude.
glm::vec3 GravityFromAttitude(glm::quat attitude);

/// Where readings come from.
class GyroSource {
public:
  virtual ~GyroSource() = default;
  /// The reading at game time `time`; times never decrease from one call to the next.
  virtual GyroReading Sample(double time) = 0;
};

class Gyroscope {
public:
  /// A gyroscope fed by `source`; a null source is a device without one.
  Gyroscope(const Engine& engine, std::unique_ptr<GyroSource> source);

  bool Available() const { return source != nullptr; }
  /// Switched off (the initial state), every reading is zero with an identity attitude.
  bool enabled = false;

  glm::quat Attitude() { return Current().attitude; }
  glm::vec3 Gravity() { return Current().gravity; }
  glm::vec3 RotationRateUnbiased() { return Current().rotationRateUnbiased; }

  /// The source, for whoever feeds it (a script adds to a trace); nullptr without one.
  GyroSource* Source() const { return source.get(); }

private:
  /// The reading at the engine's current time (a physics step's time inside one), sampled
  /// once per time so that every reader of a step sees the same values.
  const GyroReading& Current();

  const Engine& engine;
  std::unique_ptr<GyroSource> source;
  GyroReading reading;
  double sampledAt = -1;
};

}  // namespace engine
