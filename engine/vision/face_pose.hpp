// The pose of a tracked face: the rigid motion that puts the canonical face where the mesh
// is, from a perspective fit of the canonical vertices to the landmarks (SQPnP), and the
// mesh's size in pixels per canonical centimetre. Pure functions, any thread.
#pragma once

#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <opencv2/core.hpp>

namespace engine::vision {

struct FacePose {
  /// Turns the canonical face's axes (x across the face, y up, z out of the face) into the
  /// camera's (x right, y down, z forward, as the picture's pixels run).
  glm::mat3 rotation{1.0f};
  /// Where the canonical face's origin lies in the camera's frame, cm (z is the distance).
  glm::vec3 translation{0.0f};
  /// Pixels per canonical centimetre at the face (for drawing the face in picture pixels).
  float scale = 0;
};

/// The pose of `landmarks` (picture pixels, z in the same scale) for a pinhole camera with
/// focal length `focalPixels` and its principal point at the picture's centre. `canonical`
/// holds the canonical vertices in camera axes (y and z negated).
FacePose EstimatePose(const std::vector<cv::Point3f>& canonical, const std::vector<cv::Point3f>& landmarks,
                      cv::Size picture, float focalPixels);

}  // namespace engine::vision
