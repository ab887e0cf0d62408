#include "engine/device/webcam.hpp"

#include "engine/core/log.hpp"
#include "engine/device/frame_conversion.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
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

std::vector<Webcam> ListWebcams() {
  std::vector<Webcam> webcams;
  std::error_code status;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", status)) {
    const std::string node = entry.path().string();
    const std::string file = entry.path().filename().string();
    if (!file.starts_with("video") || file.size() == 5 ||
        !std::all_of(file.begin() + 5, file.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int descriptor = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) continue;
    v4l2_capability capability{};
    const bool queried = ::ioctl(descriptor, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(descriptor);
    const std::uint32_t caps =
        capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
    // Webcams also show metadata nodes, which capture nothing.
    if (!queried || !(caps & V4L2_CAP_VIDEO_CAPTURE)) continue;
    const std::string card(reinterpret_cast<const char*>(capability.card),
                           strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
    webcams.push_back({card + " (" + node + ")", std::stoi(file.substr(5))});
  }
  std::sort(webcams.begin(), webcams.end(), [](const Webcam& a, const Webcam& b) { return a.index < b.index; });
  return webcams;
}

std::unique_ptr<FrameStream> OpenWebcam(const Webcam& webcam, int width, int height, int framesPerSecond,
                                        std::weak_ptr<WebcamReader>& reader) {
  if (auto open = reader.lock()) return std::make_unique<WebcamStream>(std::move(open));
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
  return std::make_unique<WebcamStream>(std::move(opened));
}

}  // namespace engine
