// Removes the frame-to-frame jitter of a tracked mesh without visible lag: a One Euro filter
// (a low-pass filter whose cut-off rises with the speed of motion, so a still face is smoothed
// strongly and a moving one hardly delayed), driven by the speed of the whole face in face
// sizes per second, so one tuning fits near and far faces. One instance per track, used on
// one thread.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace engine::vision {

/// Defaults tuned on a 30 frame/s test video: they halve a still face's jitter while a face
/// crossing the picture at about 4 face sizes per second lags by under 0.2 % of the eye
/// distance more than the raw fit.
struct SmoothingSettings {
  /// Cut-off frequency for a still face, Hz. Lower removes more jitter and lags more.
  float minCutoff = 0.3f;
  /// How fast the cut-off rises with the face's speed, Hz per (face size per second).
  /// Higher follows quick moves more closely and keeps more jitter.
  float beta = 40.0f;
  /// Cut-off of the speed estimate itself, Hz.
  float derivativeCutoff = 3.0f;
};

class LandmarkSmoother {
public:
  explicit LandmarkSmoother(SmoothingSettings settings) : settings(settings) {}

  /// Smooths `landmarks` in place; `dt` seconds since the previous call (the first call and a
  /// non-positive dt pass the points through), `faceSize` in pixels sets the speed scale.
  void Apply(std::vector<cv::Point3f>& landmarks, float dt, float faceSize);

private:
  SmoothingSettings settings;
  std::vector<cv::Point3f> previous;
  float speed = 0;
};

}  // namespace engine::vision
