#include "engine/device/camera_texture.hpp"

#include "engine/core/log.hpp"
#include "engine/device/frame_conversion.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <filesystem>
#include <memory>

namespace engine {
namespace {

constexpr double kDefaultFramesPerSecond = 30;
constexpr double kTimeTolerance = 1e-6;

class StillStream final : public FrameStream {
public:
  StillStream(cv::Mat image, std::string what) : image(std::move(image)), what(std::move(what)) {}

  bool Next(double, Texture& picture) override {
    if (shown) return false;
    shown = true;
    return converter.Convert(image, picture, what);
  }

private:
  cv::Mat image;
  std::string what;
  FrameConverter converter;
  bool shown = false;
};

class VideoStream final : public FrameStream {
public:
  VideoStream(std::unique_ptr<cv::VideoCapture> capture, cv::Mat first, std::string what)
      : capture(std::move(capture)), frame(std::move(first)), what(std::move(what)) {
    const double rate = this->capture->get(cv::CAP_PROP_FPS);
    framesPerSecond = std::isfinite(rate) && rate > 0 && rate <= 1000 ? rate : kDefaultFramesPerSecond;
    const double angle = this->capture->get(cv::CAP_PROP_ORIENTATION_META);
    rotation = std::isfinite(angle) ? ((static_cast<int>(angle) % 360) + 360) % 360 : 0;
  }

  bool Next(double elapsed, Texture& picture) override {
    auto due = static_cast<long>(std::floor(std::max(elapsed, 0.0) * framesPerSecond + kTimeTolerance));
    if (frameCount > 0) due %= frameCount;
    if (due == shown || failed) return false;
    if (due < position - 1) Rewind();
    // Frames before the due one are skipped undecoded; the end of the file, met on the way,
    // tells how many frames it has, and the video loops.
    while (position <= due) {
      const bool read = position == due ? capture->read(frame) : capture->grab();
      if (read) {
        ++position;
        continue;
      }
      if (position == 0) {
        Log::Warning("camera " + what + ": no frame can be read; the camera stops");
        failed = true;
        return false;
      }
      frameCount = position;
      due %= frameCount;
      Rewind();
    }
    shown = due;
    return converter.Convert(frame, picture, what);
  }

  int RotationAngle() const override { return rotation; }
  bool Failed() const override { return failed; }

private:
  void Rewind() {
    capture->set(cv::CAP_PROP_POS_FRAMES, 0);
    position = 0;
  }

  std::unique_ptr<cv::VideoCapture> capture;
  cv::Mat frame;
  std::string what;
  FrameConverter converter;
  double framesPerSecond = kDefaultFramesPerSecond;
  int rotation = 0;
  long position = 1;   // the next frame to read; `frame` holds the one before it, if read
  long shown = -1;     // the frame in the texture
  long frameCount = 0; // known once the end was met
  bool failed = false;
};

}  // namespace
}  // namespace engine

// The entry point engine::OpenFileStream reaches through VideoLibrary; the stream is the caller's.
extern "C" __attribute__((visibility("default"))) engine::FrameStream* VideoLibraryOpenFileStream(
    const std::filesystem::path& file) {
  using namespace engine;
  const std::string what = file.string();
  std::error_code status;
  if (!std::filesystem::is_regular_file(file, status)) {
    Log::Error("camera " + what + ": no such file");
    return nullptr;
  }
  if (cv::haveImageReader(what)) {
    cv::Mat image = cv::imread(what, cv::IMREAD_UNCHANGED);
    if (!image.empty()) return new StillStream(std::move(image), what);
  }
  auto capture = std::make_unique<cv::VideoCapture>();
  cv::Mat first;
  if (capture->open(what, cv::CAP_FFMPEG))
    // The picture is turned by whoever shows it, from the rotation the camera reports.
    capture->set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
  if (!capture->isOpened() || !capture->read(first) || first.empty()) {
    Log::Error("camera " + what + ": not a video or image file");
    return nullptr;
  }
  return new VideoStream(std::move(capture), std::move(first), what);
}
