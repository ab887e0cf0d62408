#include "engine/core/random.hpp"

namespace engine {

int Random::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
  // Rejection keeps every value equally likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  std::uint64_t bits;
  do bits = generator();
  while (bits >= limit);
  return static_cast<int>(min + static_cast<std::int64_t>(bits % span));
}

float Random::Range(float min, float max) {
  // 24 random bits over [0, 1] inclusive, as a float holds them exactly.
  const double unit = static_cast<double>(generator() >> 40) / static_cast<double>((1u << 24) - 1);
  return static_cast<float>(min + (static_cast<double>(max) - min) * unit);
}

}  // namespace engine
