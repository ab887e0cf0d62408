// Finds faces in a whole picture with a single-shot detector (short-range 128×128 or
// long-range 256×256): 896 fixed anchors, box and six key points per anchor, weighted
// non-maximum suppression. Used by the face tracker's worker; one instance per thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace engine::vision {

struct FaceDetection {
  /// Box in picture pixels (x right, y down).
  cv::Rect2f box;
  /// Right eye, left eye, nose tip, mouth, right ear, left ear (the subject's sides), in pixels.
  std::array<cv::Point2f, 6> keypoints;
  /// 0..1.
  float score = 0;
};

/// Intersection over union of two boxes, 0..1.
float BoxOverlap(const cv::Rect2f& a, const cv::Rect2f& b);

class FaceDetector {
public:
  /// Reads the model from the bytes of its ONNX file; `inputSize` is 128 or 256.
  FaceDetector(const std::vector<unsigned char>& model, int inputSize);

  /// Faces in an RGB picture (8 bits per channel) scoring at least `threshold`, best first.
  std::vector<FaceDetection> Detect(const cv::Mat& rgb, float threshold);

  int InputSize() const { return inputSize; }

private:
  struct Anchor {
    float x, y;
  };
  int inputSize;
  cv::dnn::Net net;
  std::vector<Anchor> anchors;
  std::vector<std::string> outputNames;
  cv::Mat letterbox;
  cv::Mat input;
};

}  // namespace engine::vision
