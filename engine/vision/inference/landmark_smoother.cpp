#include "engine/vision/inference/landmark_smoother.hpp"

#include <cmath>
#include <numbers>

namespace engine::vision {

namespace {

float Alpha(float cutoff, float dt) {
  const float tau = 1.0f / (2 * std::numbers::pi_v<float> * cutoff);
  return 1.0f / (1.0f + tau / dt);
}

}  // namespace

void LandmarkSmoother::Apply(std::vector<cv::Point3f>& landmarks, float dt, float faceSize) {
  if (landmarks.empty()) return;
  if (previous.size() != landmarks.size() || dt <= 0 || faceSize <= 0) {
    previous = landmarks;
    speed = 0;
    return;
  }
  // One speed for the whole face: the mean motion of its points, which noise in single
  // points hardly moves, so a still face keeps the low cut-off and a moving one drops it.
  float motion = 0;
  for (size_t i = 0; i < landmarks.size(); ++i) {
    const cv::Point3f step = landmarks[i] - previous[i];
    motion += std::hypot(step.x, step.y);
  }
  const float measured = motion / landmarks.size() / dt / faceSize;
  speed += Alpha(settings.derivativeCutoff, dt) * (measured - speed);
  const float alpha = Alpha(settings.minCutoff + settings.beta * speed, dt);
  for (size_t i = 0; i < landmarks.size(); ++i) {
    previous[i] += alpha * (landmarks[i] - previous[i]);
    landmarks[i] = previous[i];
  }
}

}  // namespace engine::vision
