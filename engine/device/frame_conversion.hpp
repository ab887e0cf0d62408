// Turns a camera frame as OpenCV delivers it (BGR, BGRA or grey, any depth, rows top-down)
// into a texture's RGB24 pixels with rows bottom-up. Used by the camera streams on the main
// thread; one converter per stream keeps its buffers between frames.
#pragma once

#include "engine/render/texture.hpp"

#include <opencv2/core.hpp>
#include <string>

namespace engine {

class FrameConverter {
public:
  /// Writes `frame` into `picture`, resizing it to the frame; false, with one log line for
  /// `what` the first time, for an empty frame or one of an unusable channel count.
  bool Convert(const cv::Mat& frame, Texture& picture, const std::string& what);

private:
  cv::Mat eightBit;
  bool warned = false;
};

}  // namespace engine
