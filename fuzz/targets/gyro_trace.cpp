// The gyroscope trace parser on any text: every line is taken or skipped with one log line,
// and the readings at any time are finite, with a unit attitude.
#include "engine/core/log.hpp"
#include "engine/device/gyro_trace.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::Log::SetEcho(nullptr);
  engine::Log::Clear();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const auto trace = engine::GyroTrace::Parse(in, "input");
  for (const engine::LogLine& line : engine::Log::Lines())
    if (line.text.find('\n') != std::string::npos) std::abort();
  for (double time : {0.0, 0.5, 1.0, 1e3, 1e9}) {
    const engine::GyroReading reading = trace->Sample(time);
    const auto finite = [](glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(reading.gravity) || !finite(reading.rotationRateUnbiased) ||
        std::abs(glm::length(reading.attitude) - 1.0f) > 1e-3f)
      std::abort();
  }
  return 0;
}
