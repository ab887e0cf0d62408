// The cost of a video file camera's frame reaching its texture (decode, turn rows bottom-up,
// BGR to RGB, one engine frame per video frame), against OpenCV's bare VideoCapture::read of
// the same file, at 640x480 and 1280x720. Figures are CPU time per video frame.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

constexpr int kFrames = 60;
constexpr double kRate = 30;

/// An MJPG test video of `width` x `height`, made once per size in a folder of its own.
const std::filesystem::path& Video(int width, int height) {
  static std::map<std::pair<int, int>, std::filesystem::path> made;
  auto& file = made[{width, height}];
  if (file.empty()) {
    std::string folder = "/tmp/fanar-bench-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    file = std::filesystem::path(folder) / "clip.avi";
    cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kRate, {width, height});
    cv::Mat frame(height, width, CV_8UC3);
    for (int i = 0; i < kFrames; ++i) {
      for (int y = 0; y < height; ++y)
        frame.row(y).setTo(cv::Scalar((y + 4 * i) % 256, (2 * y) % 256, (3 * i) % 256));
      cv::circle(frame, {(i * 7) % width, height / 2}, height / 6, cv::Scalar(255, 255, 255), -1);
      writer.write(frame);
    }
  }
  return file;
}

void CameraTextureFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  engine::Log::SetEcho(nullptr);
  engine::Engine engine;
  engine.SetClock(std::make_unique<engine::SimulatedClock>(1.0 / kRate));
  auto& cameras = engine.Provide(std::make_unique<engine::Cameras>(engine));
  cameras.AddFileCamera("Back", Video(width, height));
  engine::CameraTexture camera(cameras, "Back", width, height, static_cast<int>(kRate));
  camera.Play();
  long updated = 0;
  for (auto _ : state) {
    engine.Frame();
    updated += camera.DidUpdateThisFrame();
  }
  if (camera.Width() != width || updated < static_cast<long>(state.iterations()))
    state.SkipWithError("the camera missed frames");
  benchmark::DoNotOptimize(camera.Picture()->Pixels().data());
}

void BareVideoCaptureRead(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  cv::VideoCapture capture(Video(width, height).string(), cv::CAP_FFMPEG);
  cv::Mat frame;
  for (auto _ : state) {
    if (!capture.read(frame)) {
      capture.set(cv::CAP_PROP_POS_FRAMES, 0);
      capture.read(frame);
    }
    benchmark::DoNotOptimize(frame.data);
  }
  if (frame.cols != width) state.SkipWithError("no frame read");
}

}  // namespace

BENCHMARK(CameraTextureFrame)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BareVideoCaptureRead)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
