// The pose of a tracked face: the rigid motion that puts the canonical face where the mesh
// is, from a perspective fit of the canonical vertices to the landmarks (SQPnP), and the
// mesh's size in pixels per canonical centimetre. Pure functions, any thread.
#pragma once

#include <vector>

#include <glm/vec3.hpp>
#include <opencv2/core.hpp>

#include "engine/vision/face_tracker.hpp"

namespace engine::vision {

/// The pose of `landmarks` (picture pixels, z in the same scale) for a pinhole camera with
/// focal length `focalPixels` and its principal point at the picture's centre. `canonical`
/// holds the canonical vertices in camera axes (y and z negated).
FacePose EstimatePose(const std::vector<cv::Point3f>& canonical, const std::vector<cv::Point3f>& landmarks,
                      cv::Size picture, float focalPixels);

}  // namespace engine::vision
