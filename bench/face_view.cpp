// The face-tracking view's cost to the frame loop (main thread, CPU time) for a 640×480 camera
// with one face: laying a tracked face on its object (mesh deform to the 468 landmarks, pose,
// renderers shown), handing the picture to the tracker (its copy, beside a bare OpenCV clone
// of the same picture), and uploading the camera picture for the picture plane (the
// difference of two draws). Inference runs on the tracker's worker and is not counted;
// bench/face_tracking.cpp measures it.
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/render/picture_plane.hpp"
#include "engine/render/render_system.hpp"
#include "facepaint/face_tracking_view.hpp"
#include "scenes/face_tracking_view.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

constexpr int Width = 640, Height = 480;

// The portrait at 0.7 of its size in the middle of a 640×480 video of a few frames.
std::filesystem::path PortraitVideo() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "fanar-bench-face-view.avi";
  const cv::Mat photo = cv::imread("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
  cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(photo.cols / 2.0f, photo.rows / 2.0f), 0, 0.7);
  matrix.at<double>(0, 2) += Width / 2.0 - photo.cols / 2.0;
  matrix.at<double>(1, 2) += Height / 2.0 - photo.rows / 2.0;
  cv::Mat frame;
  cv::warpAffine(photo, frame, matrix, cv::Size(Width, Height));
  cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, frame.size());
  for (int i = 0; i < 10; ++i) writer.write(frame);
  return path;
}

// The view on the portrait video, drawn offscreen, a few frames in: one face tracked.
struct ViewBench {
  explicit ViewBench(glm::ivec2 screen = {1080, 1920}) {
    engine::Log::SetEcho(nullptr);
    engine.screenSize = screen;
    engine.SetClock(std::make_unique<engine::SimulatedClock>(1.0 / 30));
    engine.Provide(std::make_unique<engine::Cameras>(engine)).AddFileCamera(kVirtualCameraName, PortraitVideo());
    std::string error;
    auto opened = engine::RenderSystem::Open(engine, {}, &error);
    if (!opened) std::fprintf(stderr, "%s\n", error.c_str());
    renderer = &engine.Provide(std::move(opened));
    built = BuildFaceTrackingView(engine);
    for (int i = 0; i < 3; ++i) engine.Frame();
  }
  engine::Engine engine;
  engine::RenderSystem* renderer = nullptr;
  FaceTrackingViewObjects built;
};

void LayFaceOnItsObject(benchmark::State& state) {
  ViewBench bench;
  const auto result = bench.built.view->Shown();
  if (!result || result->faces.size() != 1) {
    state.SkipWithError("no face tracked");
    return;
  }
  for (auto _ : state) bench.built.view->Apply(*result);
}
BENCHMARK(LayFaceOnItsObject)->Unit(benchmark::kMicrosecond);

// What Submit costs the frame: the picture's copy for the worker (its result is not awaited).
void SubmitPicture(benchmark::State& state) {
  engine::Log::SetEcho(nullptr);
  engine::vision::FaceTracker tracker;
  engine::Texture picture(Width, Height, engine::TextureFormat::RGB24);
  double time = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tracker.Submit(engine::vision::ViewOf(picture), time += 1.0 / 30));
}
BENCHMARK(SubmitPicture)->Unit(benchmark::kMicrosecond);

void BareOpenCvCloneOfThePicture(benchmark::State& state) {
  const cv::Mat picture(Height, Width, CV_8UC3, cv::Scalar(90, 110, 70));
  for (auto _ : state) benchmark::DoNotOptimize(picture.clone());
}
BENCHMARK(BareOpenCvCloneOfThePicture)->Unit(benchmark::kMicrosecond);

// Drawing the view (picture plane, face, helmet) on a 360×640 screen and reading it back,
// with the camera picture unchanged and with a new one to upload: the difference is the
// picture's upload (on this machine's software GL driver, with its mipmaps).
void DrawView(benchmark::State& state) {
  ViewBench bench(glm::ivec2(360, 640));
  const bool newPicture = state.range(0) != 0;
  if (!bench.built.picturePlane->texture || bench.built.picturePlane->texture->Width() != Width) {
    state.SkipWithError("no camera picture");
    return;
  }
  for (auto _ : state) {
    if (newPicture) bench.built.picturePlane->texture->Apply();
    bench.renderer->Draw();
    benchmark::DoNotOptimize(bench.renderer->ReadScreen());
  }
}
BENCHMARK(DrawView)->ArgName("newPicture")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
