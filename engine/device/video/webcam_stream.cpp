#include "engine/device/webcam.hpp"

#include "engine/core/log.hpp"
#include "engine/device/frame_conversion.hpp"

#include <opencv2/videoio.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {

// Reads the device on its own thread, keeping the newest frame and counting arrivals.
class WebcamReader {
public:
  WebcamReader(std::unique_ptr<cv::VideoCapture> capture, std::string name)
      : name(std::move(name)), capture(std::move(capture)), thread([this] { Read(); }) {}

  ~WebcamReader() {
    stopping = true;
    thread.join();
  }

  /// Copies the newest frame into `frame` when it arrived after `seen` (which it then
  /// advances); false when nothing newer came. `lost` tells whether the device stopped.
  bool Take(std::uint64_t& seen, cv::Mat& frame, bool& lost) {
    std::lock_guard lock(mutex);
    lost = deviceLost;
    if (arrived == seen) return false;
    seen = arrived;
    latest.copyTo(frame);
    return true;
  }

  const std::string name;

private:
  void Read() {
    cv::Mat read;
    while (!stopping) {
      const bool ok = capture->read(read);
      std::lock_guard lock(mutex);
      if (!ok) {
        deviceLost = true;
        return;
      }
      std::swap(latest, read);
      ++arrived;
    }
  }

  std::unique_ptr<cv::VideoCapture> capture;  // the reader thread's only
  std::mutex mutex;
  cv::Mat latest;                // guarded by mutex
  std::uint64_t arrived = 0;     // guarded by mutex
  bool deviceLost = false;       // guarded by mutex
  std::atomic<bool> stopping = false;
  std::thread thread;  // last: starts once everything it reads exists
};

namespace {

class WebcamStream final : public FrameStream {
public:
  explicit WebcamStream(std::shared_ptr<WebcamReader> reader) : reader(std::move(reader)) {}

  bool Next(double, Texture& picture) override {
    bool lost = false;
    if (!reader->Take(seen, frame, lost)) {
      if (lost) Log::Warning("camera " + reader->name + ": stopped delivering frames");
      failed = lost;
      return false;
    }
    return converter.Convert(frame, picture, reader->name);
  }

  bool Failed() const override { return failed; }

private:
  std::shared_ptr<WebcamReader> reader;
  FrameConverter converter;
  cv::Mat frame;
  std::uint64_t seen = 0;
  bool failed = false;
};

}  // namespace

}  // namespace engine

// The entry point engine::OpenWebcam reaches through VideoLibrary; the stream is the caller's.
extern "C" __attribute__((visibility("default"))) engine::FrameStream* VideoLibraryOpenWebcam(
    const engine::Webcam& webcam, int width, int height, int framesPerSecond,
    std::weak_ptr<engine::WebcamReader>& reader) {
  using namespace engine;
  if (auto open = reader.lock()) return new WebcamStream(std::move(open));
  auto capture = std::make_unique<cv::VideoCapture>();
  if (!capture->open(webcam.index, cv::CAP_V4L2)) {
    Log::Error("camera " + webcam.name + ": cannot be opened");
    return nullptr;
  }
  // The driver settles on the mode closest to what is asked; a refused setting keeps the last.
  capture->set(cv::CAP_PROP_FRAME_WIDTH, width);
  capture->set(cv::CAP_PROP_FRAME_HEIGHT, height);
  capture->set(cv::CAP_PROP_FPS, framesPerSecond);
  Log::Info("camera " + webcam.name + ": " + std::to_string(static_cast<int>(capture->get(cv::CAP_PROP_FRAME_WIDTH))) +
            "x" + std::to_string(static_cast<int>(capture->get(cv::CAP_PROP_FRAME_HEIGHT))));
  auto opened = std::make_shared<WebcamReader>(std::move(capture), webcam.name);
  reader = opened;
  return new WebcamStream(std::move(opened));
}
