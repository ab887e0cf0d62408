// A gyroscope that replays readings given at game times: from a trace file or from the
// runner's script. A trace file is text, one reading per line ('#' starts a comment):
//
//   TIME rate X Y Z          rotation rate, radians per second, device axes
//   TIME gravity X Y Z       gravity, units of g, device axes
//   TIME attitude X Y Z W    attitude quaternion (normalised on reading)
//
// TIME is in game seconds. A value holds from its time until the next line of the same
// quantity; lines need not be in time order, and of two lines with one time the later wins.
// Before its first line the rate is zero and the attitude upright; gravity, while no line has
// given it, follows the attitude. A bad line is skipped with one log line naming it.
// Main thread only.
#pragma once

#include "engine/device/gyroscope.hpp"

#include <array>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

namespace engine {

enum class GyroQuantity { Rate, Gravity, Attitude };

struct GyroSample {
  double time = 0;  ///< game seconds
  GyroQuantity quantity = GyroQuantity::Rate;
  glm::vec4 value{0.0f};  ///< x, y, z (and w for an attitude)
};

/// A sample from the words after the time ("rate 0 0.2 0"); nullopt with *error set to what
/// is wrong when the quantity is unknown, a number is missing, extra or not finite, or the
/// attitude is zero.
std::optional<GyroSample> ParseGyroSample(double time, std::span<const std::string> words, std::string* error);

class GyroTrace final : public GyroSource {
public:
  /// The trace in `file`; nullptr with one log line when it cannot be read.
  static std::unique_ptr<GyroTrace> Load(const std::filesystem::path& file);
  /// The trace read from `in`, bad lines logged as lines of `what`.
  static std::unique_ptr<GyroTrace> Parse(std::istream& in, const std::string& what);

  void Add(const GyroSample& sample);
  GyroReading Sample(double time) override;

private:
  /// The value of `quantity` in force at `time`, if any line gave one by then.
  std::optional<glm::vec4> At(GyroQuantity quantity, double time) const;
  std::array<std::vector<GyroSample>, 3> samples;  // per quantity, in time order
};

}  // namespace engine
