// The one seedable random source of the engine and the module: every draw goes through it,
// so the same seed gives the same run. The mapping from raw bits to ranges is our own (not
// the standard library's distributions), so a seed gives the same values on every platform.
#pragma once

#include <cstdint>
#include <random>

namespace engine {

class Random {
public:
  explicit Random(std::uint64_t seed = 1) : generator(seed) {}

  void Seed(std::uint64_t seed) { generator.seed(seed); }
  /// A whole number in [min, maxExclusive); min when the range is empty.
  int Range(int min, int maxExclusive);
  /// A number in [min, max], both ends included.
  float Range(float min, float max);

private:
  std::mt19937_64 generator;
};

}  // namespace engine
