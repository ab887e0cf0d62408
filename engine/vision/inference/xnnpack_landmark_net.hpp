// The landmark model run on XNNPACK, built straight from its TFLite file: the same weights as
// the converted ONNX model OpenCV runs, in TFLite's own NHWC layout, which XNNPACK takes as it
// is. Only the model's operators are handled (convolution, depthwise convolution, fp16
// dequantization, PReLU, add, max pooling, padding). One instance per thread; it runs on the
// calling thread, with a pool of its own when asked for more threads.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

struct xnn_runtime;
struct pthreadpool;

namespace engine::vision {

class XnnpackLandmarkNet {
public:
  static constexpr int InputSize = 192;
  static constexpr int OutputValues = 468 * 3;

  /// The network of a TFLite model's bytes, run on `threads` threads (the caller's included);
  /// nullptr and `error` (one line) when XNNPACK cannot start or the model holds something
  /// this reader does not handle.
  static std::unique_ptr<XnnpackLandmarkNet> Create(const std::vector<unsigned char>& tflite, int threads,
                                                    std::string& error);
  ~XnnpackLandmarkNet();
  XnnpackLandmarkNet(const XnnpackLandmarkNet&) = delete;
  XnnpackLandmarkNet& operator=(const XnnpackLandmarkNet&) = delete;

  /// Runs the model on `input` (192×192 RGB, NHWC, values 0..1): the 468 points x, y, z in
  /// input pixels into `landmarks` and the face-present logit into `presence`.
  bool Run(const float* input, std::array<float, OutputValues>& landmarks, float& presence);

private:
  XnnpackLandmarkNet() = default;

  xnn_runtime* runtime = nullptr;
  pthreadpool* pool = nullptr;
  std::vector<std::vector<float>> constants;  // weights the runtime points at
  unsigned inputId = 0, landmarksId = 0, presenceId = 0;
};

}  // namespace engine::vision
