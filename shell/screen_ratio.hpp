// Reduces a screen size to a small whole-number ratio such as 9:16, which picks the splash
// artwork and the game UI's layout for very tall screens. Stateless; any thread.
#pragma once

#include <glm/vec2.hpp>

class AspectRatio {
public:
  /// (width term, height term) of the reduced ratio, both whole numbers: (9, 16) for
  /// 1080 x 1920. A width or height that is not a positive finite number has no ratio: the
  /// result is (0, 0) and one warning is logged, so callers that divide the terms see a NaN
  /// that falls through every size band.
  static glm::vec2 GetAspectRatio(int x, int y);
  static glm::vec2 GetAspectRatio(glm::vec2 xy);
  /// As above; with `debug`, logs "Aspect ratio is X:Y (Resolution: WxH)".
  static glm::vec2 GetAspectRatio(int x, int y, bool debug);
  static glm::vec2 GetAspectRatio(glm::vec2 xy, bool debug);
};
