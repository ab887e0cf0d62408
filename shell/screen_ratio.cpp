#include "shell/screen_ratio.hpp"

#include "engine/core/log.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

template <class... Numbers>
std::string Print(const char* format, Numbers... numbers) {
  char line[160];
  std::snprintf(line, sizeof line, format, static_cast<double>(numbers)...);
  return line;
}

}  // namespace

glm::vec2 AspectRatio::GetAspectRatio(glm::vec2 xy) {
  if (!std::isfinite(xy.x) || !std::isfinite(xy.y) || xy.x <= 0 || xy.y <= 0) {
    engine::Log::Warning(Print("aspect ratio: %gx%g is not a screen size", xy.x, xy.y));
    return {0, 0};
  }
  const float ratio = xy.x / xy.y;
  // The smallest multiplier that brings the ratio within rounding to two decimals of a whole
  // number. Among the first N multiples of any ratio one lies within 1/(N + 1) of a whole
  // number, so this ends by n = 200 for any finite positive ratio.
  for (int n = 1;; ++n) {
    const float product = ratio * static_cast<float>(n);
    // nearbyint rounds ties to even under the default rounding mode.
    const double twoDecimals = std::nearbyint(static_cast<double>(product) * 100.0) / 100.0;
    const float whole = std::nearbyint(product);
    if (twoDecimals == static_cast<double>(whole)) return {whole, static_cast<float>(n)};
  }
}

glm::vec2 AspectRatio::GetAspectRatio(int x, int y) {
  return GetAspectRatio(glm::vec2(static_cast<float>(x), static_cast<float>(y)));
}

glm::vec2 AspectRatio::GetAspectRatio(int x, int y, bool debug) {
  const glm::vec2 ratio = GetAspectRatio(x, y);
  if (debug) engine::Log::Info(Print("Aspect ratio is %.0f:%.0f (Resolution: %.0fx%.0f)", ratio.x, ratio.y, x, y));
  return ratio;
}

glm::vec2 AspectRatio::GetAspectRatio(glm::vec2 xy, bool debug) {
  const glm::vec2 ratio = GetAspectRatio(xy);
  if (debug) engine::Log::Info(Print("Aspect ratio is %.0f:%.0f (Resolution: %.2fx%.2f)", ratio.x, ratio.y, xy.x, xy.y));
  return ratio;
}
