/*
 * Fits a picture into the network's square input, runs the network, and turns its raw scores and
 * offsets into faces in picture pixels. The constructor lays out anchors in the order of the
 * output rows, and Detect walks both with one running index, so the two orders must agree.
 * Candidates that reach the threshold are sorted by score before overlapping ones are blended.
 * Detect writes to member buffers, so calls on one instance must not overlap.
 */
#include "engine/vision/inference/face_detector.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace engine::vision {

namespace {

// Reaching this value is enough to merge: two 10×10 boxes shifted by 5 share 50 of 150 (0.33) and
// merge, shifted by 6 they share 40 of 160 (0.25) and stay apart.
constexpr float NmsOverlap = 0.3f;

float Sigmoid(float x) { return 1.0f / (1.0f + std::exp(-std::clamp(x, -100.0f, 100.0f))); }

}  // namespace

float BoxOverlap(const cv::Rect2f& a, const cv::Rect2f& b) {
  const float intersection = (a & b).area();
  const float combined = a.area() + b.area() - intersection;
  // Two empty boxes give 0 here instead of 0/0.
  return combined > 0 ? intersection / combined : 0;
}

FaceDetector::FaceDetector(const std::vector<unsigned char>& model, int inputSize)
    : inputSize(inputSize), net(cv::dnn::readNetFromONNX(model)) {
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  outputNames = net.getUnconnectedOutLayersNames();
  // Both models have a 16×16 grid with two anchors per cell and an 8×8 grid with six, listed
  // in this order in their outputs.
  for (const auto& [grid, perCell] : {std::pair{16, 2}, std::pair{8, 6}})
    for (int y = 0; y < grid; ++y)
      for (int x = 0; x < grid; ++x)
        for (int k = 0; k < perCell; ++k) anchors.push_back({(x + 0.5f) / grid, (y + 0.5f) / grid});
}

std::vector<FaceDetection> FaceDetector::Detect(const cv::Mat& rgb, float threshold) {
  // Letterbox the picture into the square input so that faces keep their shape.
  const float scale = static_cast<float>(inputSize) / std::max(rgb.cols, rgb.rows);
  // Centres the scaled picture: 640×480 into 128 gives scale 0.2, a 128×96 image and offsets 0 and
  // 16.
  const float offsetX = (inputSize - rgb.cols * scale) / 2, offsetY = (inputSize - rgb.rows * scale) / 2;
  const cv::Matx23f toInput(scale, 0, offsetX, 0, scale, offsetY);
  cv::warpAffine(rgb, letterbox, toInput, cv::Size(inputSize, inputSize), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  const int shape[] = {1, inputSize, inputSize, 3};
  input.create(4, shape, CV_32F);
  // The temporary Mat is only a header over the 4-D buffer, so the conversion writes straight into
  // the network input, mapping 0 to -1 and 255 to 1.
  letterbox.convertTo(cv::Mat(inputSize, inputSize, CV_32FC3, input.ptr<float>()), CV_32F, 2.0 / 255.0, -1.0);
  net.setInput(input);
  std::vector<cv::Mat> outputs;
  net.forward(outputs, outputNames);

  // Outputs: scores [1, n, 1] and regressors [1, n, 16] for the fine and the coarse grid.
  const cv::Mat* scores[2] = {};
  const cv::Mat* boxes[2] = {};
  for (const cv::Mat& output : outputs) {
    const int count = output.size[1], width = output.size[2];
    // The fine grid has 16 × 16 × 2 = 512 rows; sorting outputs by shape makes their order
    // irrelevant.
    const int grid = count == 512 ? 0 : 1;
    (width == 1 ? scores : boxes)[grid] = &output;
  }
  std::vector<FaceDetection> candidates;
  // Not reset between grids: the coarse grid's first row uses anchor 512. It advances in the loop
  // header so that skipped rows still count.
  int anchorIndex = 0;
  for (int grid = 0; grid < 2; ++grid) {
    if (!scores[grid] || !boxes[grid]) return {};
    const float* score = scores[grid]->ptr<float>();
    const float* box = boxes[grid]->ptr<float>();
    for (int i = 0; i < scores[grid]->size[1]; ++i, ++anchorIndex) {
      const float probability = Sigmoid(score[i]);
      if (probability < threshold) continue;
      const float* raw = box + i * 16;
      const Anchor& anchor = anchors[anchorIndex];
      // Offsets are in input pixels from the anchor; map them back to picture pixels.
      auto toPicture = [&](float dx, float dy) {
        // Undoes the letterbox: in the 640×480 example, input point (64, 64) returns to (320,
        // 240).
        return cv::Point2f((anchor.x * inputSize + dx - offsetX) / scale, (anchor.y * inputSize + dy - offsetY) / scale);
      };
      FaceDetection detection;
      const cv::Point2f center = toPicture(raw[0], raw[1]);
      const float width = raw[2] / scale, height = raw[3] / scale;
      detection.box = cv::Rect2f(center.x - width / 2, center.y - height / 2, width, height);
      for (int k = 0; k < 6; ++k) detection.keypoints[k] = toPicture(raw[4 + 2 * k], raw[5 + 2 * k]);
      detection.score = probability;
      candidates.push_back(detection);
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const FaceDetection& a, const FaceDetection& b) { return a.score > b.score; });

  // Weighted suppression: each kept face is the score-weighted mean of the boxes it overlaps.
  std::vector<FaceDetection> faces;
  std::vector<bool> used(candidates.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (used[i]) continue;
    FaceDetection merged{};
    float total = 0;
    cv::Point2f topLeft, bottomRight;
    for (size_t j = i; j < candidates.size(); ++j) {
      // Compares with the seed's box, not the running mean, so a group cannot drift along a chain
      // of boxes.
      if (used[j] || BoxOverlap(candidates[i].box, candidates[j].box) < NmsOverlap) continue;
      used[j] = true;
      const float weight = candidates[j].score;
      total += weight;
      topLeft += candidates[j].box.tl() * weight;
      bottomRight += candidates[j].box.br() * weight;
      for (int k = 0; k < 6; ++k) merged.keypoints[k] += candidates[j].keypoints[k] * weight;
    }
    merged.box = cv::Rect2f(topLeft / total, bottomRight / total);
    for (auto& keypoint : merged.keypoints) keypoint /= total;
    // Keeping the seed's score, the highest in its group, leaves the result sorted best first.
    merged.score = candidates[i].score;
    faces.push_back(merged);
  }
  return faces;
}

}  // namespace engine::vision
