/*
 * Warps a turned square of the picture into a fixed-size crop, runs the landmark network on it and
 * maps the points back through the same matrix. Inference goes to XNNPACK when such a net was
 * given and to OpenCV's DNN module otherwise; both paths fill the same output array and logit. The
 * region helpers supply the squares: one starts from a detection, the other from a mesh, so one
 * fit can seed the next.
 */
#include "engine/vision/inference/face_landmarker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace engine::vision {

namespace {

constexpr float RegionScale = 1.5f;
constexpr int RightEyeOuter = 33, LeftEyeOuter = 263;

// The roll of the mesh's eye line, radians (see FaceRegion::rotation).
float MeshRoll(const std::vector<cv::Point3f>& landmarks) {
  const cv::Point3f eyes = landmarks[LeftEyeOuter] - landmarks[RightEyeOuter];
  return std::atan2(eyes.y, eyes.x);
}

}  // namespace

FaceLandmarker::FaceLandmarker(const std::vector<unsigned char>& onnx) : net(cv::dnn::readNetFromONNX(onnx)) {
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

FaceLandmarker::FaceLandmarker(std::unique_ptr<XnnpackLandmarkNet> xnnpack) : xnnpack(std::move(xnnpack)) {}

FaceLandmarker::Fit FaceLandmarker::Run(const cv::Mat& rgb, const FaceRegion& region) {
  // Crop pixel q maps to picture pixel center + R(rotation) * (q - half) * size / InputSize.
  const float half = InputSize / 2.0f;
  const float step = region.size / InputSize;
  const float c = std::cos(region.rotation) * step, s = std::sin(region.rotation) * step;
  // The translation puts the crop's middle on the region's centre: with size 384 and no rotation,
  // step is 2, crop point (96, 96) lands on the centre and (0, 0) lands 192 pixels left of and
  // above it.
  const cv::Matx23f cropToPicture(c, -s, region.center.x - (c * half - s * half),  //
                                  s, c, region.center.y - (s * half + c * half));
  // Outside the picture the crop is black, so a face half out of view still fits.
  cv::warpAffine(rgb, crop, cropToPicture, cv::Size(InputSize, InputSize), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT);
  float logit = 0;
  Fit fit;
  if (xnnpack) {
    crop.convertTo(input, CV_32FC3, 1.0 / 255.0);  // NHWC, as the TFLite model takes it
    // A failed run returns no landmarks and presence 0, so check the fit before using its points.
    if (!xnnpack->Run(input.ptr<float>(), output, logit)) return fit;
  } else {
    // Unlike the branch above, this lays the channels out as separate planes (NCHW).
    cv::dnn::blobFromImage(crop, input, 1.0 / 255.0);
    net.setInput(input);
    std::vector<cv::Mat> outputs;
    net.forward(outputs, net.getUnconnectedOutLayersNames());
    for (const cv::Mat& result : outputs) {
      // Outputs are recognised by element count, so their order does not matter.
      if (result.total() == 1) logit = result.at<float>(0);
      else if (result.total() == output.size()) std::copy_n(result.ptr<float>(), output.size(), output.begin());
    }
  }
  fit.presence = 1.0f / (1.0f + std::exp(-logit));
  fit.landmarks.reserve(output.size() / 3);
  for (size_t i = 0; i < output.size(); i += 3) {
    const float x = output[i], y = output[i + 1];
    // Depth takes only the scale, since the turn and shift act within the picture plane.
    fit.landmarks.emplace_back(cropToPicture(0, 0) * x + cropToPicture(0, 1) * y + cropToPicture(0, 2),
                               cropToPicture(1, 0) * x + cropToPicture(1, 1) * y + cropToPicture(1, 2),
                               output[i + 2] * step);
  }
  return fit;
}

FaceRegion FaceLandmarker::RegionFromDetection(const FaceDetection& detection) {
  const cv::Point2f eyes = detection.keypoints[1] - detection.keypoints[0];
  return {(detection.box.tl() + detection.box.br()) / 2, std::max(detection.box.width, detection.box.height) * RegionScale,
          std::atan2(eyes.y, eyes.x)};
}

// Needs a mesh that reaches index 263, because the eye line is read without a bounds check.
FaceRegion FaceLandmarker::RegionFromLandmarks(const std::vector<cv::Point3f>& landmarks) {
  const float rotation = MeshRoll(landmarks);
  const float c = std::cos(rotation), s = std::sin(rotation);
  // The box in the face's own axes (picture turned by -rotation), then its centre turned back.
  float minU = std::numeric_limits<float>::max(), minV = minU, maxU = -minU, maxV = -minU;
  for (const cv::Point3f& point : landmarks) {
    const float u = c * point.x + s * point.y, v = -s * point.x + c * point.y;
    minU = std::min(minU, u), maxU = std::max(maxU, u);
    minV = std::min(minV, v), maxV = std::max(maxV, v);
  }
  const float u = (minU + maxU) / 2, v = (minV + maxV) / 2;
  // Measuring along the face's axes keeps the square from growing as the head tilts. The longer
  // side sets its size: 100 × 120 gives 180.
  return {{c * u - s * v, s * u + c * v}, std::max(maxU - minU, maxV - minV) * RegionScale, rotation};
}

}  // namespace engine::vision
