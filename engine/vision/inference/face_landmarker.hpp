// Fits the 468-point face mesh to one face: warps a square region of the picture (turned by the
// face's roll) to the landmark model's 192×192 input and maps the mesh back to picture pixels,
// with the model's face-present score. The regions come from a detection or from the previous
// frame's mesh. Used by the face tracker's worker; one instance per thread.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "engine/vision/inference/face_detector.hpp"
#include "engine/vision/inference/xnnpack_landmark_net.hpp"

namespace engine::vision {

/// A square of the picture around a face, turned by the face's roll.
struct FaceRegion {
  /// Centre in picture pixels.
  cv::Point2f center;
  /// Side length in pixels.
  float size = 0;
  /// Angle of the square's x axis from the picture's x axis, radians, clockwise on screen
  /// (the picture's y runs down): the roll of the line from the face's right eye to its left.
  float rotation = 0;
};

class FaceLandmarker {
public:
  static constexpr int InputSize = 192;

  struct Fit {
    /// x, y in picture pixels; z the depth in the same pixel scale (negative toward the camera).
    std::vector<cv::Point3f> landmarks;
    /// Face-present score, 0..1.
    float presence = 0;
  };

  /// The model on OpenCV's DNN module, from the bytes of its ONNX file.
  explicit FaceLandmarker(const std::vector<unsigned char>& onnx);
  /// The model on XNNPACK.
  explicit FaceLandmarker(std::unique_ptr<XnnpackLandmarkNet> xnnpack);

  /// The mesh fitted in `region` of an RGB picture (8 bits per channel).
  Fit Run(const cv::Mat& rgb, const FaceRegion& region);

  /// The region a detection gives: its box enlarged 1.5 times, turned by the eye line.
  static FaceRegion RegionFromDetection(const FaceDetection& detection);
  /// The region for the next frame: the mesh's box in the frame of its own eye line
  /// (landmarks 33 and 263), enlarged 1.5 times.
  static FaceRegion RegionFromLandmarks(const std::vector<cv::Point3f>& landmarks);

private:
  cv::dnn::Net net;
  std::unique_ptr<XnnpackLandmarkNet> xnnpack;
  cv::Mat crop;
  cv::Mat input;
  std::array<float, XnnpackLandmarkNet::OutputValues> output{};
};

}  // namespace engine::vision
