/*
 * Brings a frame to 8 bits per channel if needed, fits the texture to its size, then converts
 * colours and flips the rows in one pass. Frames already in 8 bits are read in place.
 */
#include "engine/device/frame_conversion.hpp"

#include "engine/core/log.hpp"

#include <opencv2/imgproc.hpp>

namespace engine {

bool FrameConverter::Convert(const cv::Mat& frame, Texture& picture, const std::string& what) {
  const int channels = frame.channels();
  if (frame.empty() || frame.dims != 2 || (channels != 1 && channels != 3 && channels != 4)) {
    if (!warned)
      Log::Warning("camera " + what + ": unusable frame (" + std::to_string(frame.cols) + "x" +
                   std::to_string(frame.rows) + ", " + std::to_string(channels) + " channels) skipped");
    warned = true;
    return false;
  }
  const cv::Mat* source = &frame;
  if (frame.depth() != CV_8U) {
    // 16-bit frames carry 0..65535, floating-point ones 0..1.
    const double scale = frame.depth() == CV_16U   ? 1.0 / 257.0
                         : frame.depth() == CV_32F || frame.depth() == CV_64F ? 255.0
                                                                              : 1.0;
    // Scales to 0..255, so 65535 / 257 gives 255; convertTo clamps what falls outside, so a float
    // of 1.2 (306) also becomes 255.
    frame.convertTo(eightBit, CV_8U, scale);
    source = &eightBit;
  }
  if (picture.Width() != frame.cols || picture.Height() != frame.rows || picture.Format() != TextureFormat::RGB24)
    picture.Reinitialize(frame.cols, frame.rows, TextureFormat::RGB24);
  if (picture.Width() != frame.cols || picture.Height() != frame.rows) return false;  // past the largest texture
  // Wraps the texture's own memory without copying, so it must follow Reinitialize, which may
  // change the pixel storage.
  cv::Mat pixels(frame.rows, frame.cols, CV_8UC3, picture.Pixels().data());
  const int code = channels == 1 ? cv::COLOR_GRAY2RGB : channels == 3 ? cv::COLOR_BGR2RGB : cv::COLOR_BGRA2RGB;
  // Row by row, each converted straight into its bottom-up place: one pass over the pixels.
  for (int row = 0; row < frame.rows; ++row) {
    // With 480 rows, row 0 lands in row 479. The target already has the size and type cvtColor
    // needs, so it writes there instead of allocating.
    cv::Mat target = pixels.row(frame.rows - 1 - row);
    cv::cvtColor(source->row(row), target, code);
  }
  return true;
}

}  // namespace engine
