// Removes the frame-to-frame jitter of a tracked mesh without visible lag: a One Euro filter
// (a low-pass filter whose cut-off rises with the speed of motion, so a still face is smoothed
// strongly and a moving one hardly delayed), driven by the speed of the whole face in face
// sizes per second, so one tuning fits near and far faces. One instance per track, used on
// one thread.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "engine/vision/face_tracker.hpp"

namespace engine::vision {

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
