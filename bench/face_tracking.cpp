// The face tracker's cost per 640×480 picture on one core (CPU time): detection (short and
// long range), the mesh fit per face on OpenCV's DNN module and on XNNPACK, a whole tracked
// frame with one and with two faces, what Submit costs the frame loop (wall time), and the
// straightforward OpenCV pipeline (detect in every picture, then fit the mesh from the
// detection, no reuse of the previous frame) on the same pictures, for comparison. A camera
// frame through the tracker (its worker thread) with no face, one and two faces is measured
// in CPU time of the whole process, beside the bare detector network on OpenCV's own thread
// pool and on one thread.
#include "engine/core/log.hpp"
#include "engine/vision/inference/face_pipeline.hpp"
#include "engine/vision/face_tracker.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace engine::vision;

namespace {

constexpr int Width = 640, Height = 480, FrameCount = 90;

// The portrait moved, scaled and rolled along a smooth 3-second path (as in the tests).
std::vector<cv::Mat> MovingFrames(bool twoFaces) {
  cv::Mat photo = cv::imread("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
  if (twoFaces) {
    cv::Mat mirrored;
    cv::flip(photo, mirrored, 1);
    cv::hconcat(photo, mirrored, photo);
  }
  cv::cvtColor(photo, photo, cv::COLOR_BGR2RGB);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < FrameCount; ++i) {
    const double t = i / double(FrameCount) * 2 * std::numbers::pi;
    const double scale = twoFaces ? 0.6 : 0.75 + 0.15 * std::sin(t * 1.5);
    cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(photo.cols / 2.0f, photo.rows / 2.0f),
                                             (twoFaces ? 5 : 20) * std::sin(t), scale);
    matrix.at<double>(0, 2) += Width / 2.0 - photo.cols / 2.0 + (twoFaces ? 10 : 90) * std::sin(t * 2);
    matrix.at<double>(1, 2) += Height / 2.0 - photo.rows / 2.0 + (twoFaces ? 10 : 40) * std::cos(t * 1.3);
    cv::Mat frame;
    cv::warpAffine(photo, frame, matrix, cv::Size(Width, Height));
    frames.push_back(frame);
  }
  return frames;
}

// The flag and the sky beside the portrait, filling the picture: no face.
std::vector<cv::Mat> FacelessFrames() {
  cv::Mat scenery;
  cv::resize(cv::imread("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg")(cv::Rect(0, 0, 150, 300)), scenery,
             cv::Size(Width, Height));
  cv::cvtColor(scenery, scenery, cv::COLOR_BGR2RGB);
  return {scenery};
}

std::unique_ptr<FacePipeline> Pipeline(int maxFaces = 1, bool longRange = false,
                                       LandmarkInference inference = LandmarkInference::Xnnpack) {
  engine::Log::SetEcho(nullptr);
  FaceTrackerSettings settings;
  settings.maxFaces = maxFaces;
  settings.longRange = longRange;
  settings.landmarkInference = inference;
  std::string error;
  auto pipeline = FacePipeline::Create(settings, error);
  if (!pipeline) std::fprintf(stderr, "%s\n", error.c_str());
  return pipeline;
}

void Detection(benchmark::State& state, bool longRange) {
  auto pipeline = Pipeline(1, longRange);
  if (!pipeline) return state.SkipWithError("models missing");
  const auto frames = MovingFrames(false);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pipeline->Detector().Detect(frames[i++ % frames.size()], 0.5f));
}
void DetectionShortRange(benchmark::State& state) { Detection(state, false); }
void DetectionLongRange(benchmark::State& state) { Detection(state, true); }
BENCHMARK(DetectionShortRange)->Unit(benchmark::kMillisecond);
BENCHMARK(DetectionLongRange)->Unit(benchmark::kMillisecond);

LandmarkInference Inference(const benchmark::State& state, int index) {
  return state.range(index) ? LandmarkInference::Xnnpack : LandmarkInference::OpenCV;
}

// The same model on OpenCV's DNN module (0) and on XNNPACK (1), on the same crop.
void LandmarksPerFace(benchmark::State& state) {
  auto pipeline = Pipeline(1, false, Inference(state, 0));
  if (!pipeline) return state.SkipWithError("models missing");
  const auto frames = MovingFrames(false);
  const FaceTrackingResult first = pipeline->Process(frames[0], 0);
  std::vector<cv::Point3f> mesh;
  for (const glm::vec3& point : first.faces.at(0).landmarks) mesh.emplace_back(point.x, point.y, point.z);
  const FaceRegion region = FaceLandmarker::RegionFromLandmarks(mesh);
  for (auto _ : state) benchmark::DoNotOptimize(pipeline->Landmarker().Run(frames[0], region));
}
BENCHMARK(LandmarksPerFace)->ArgName("xnnpack")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The tracker's own work for each picture: fits from the previous meshes, smoothing, pose.
void TrackedFrame(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  auto pipeline = Pipeline(faces, false, Inference(state, 1));
  if (!pipeline) return state.SkipWithError("models missing");
  const auto frames = MovingFrames(faces == 2);
  size_t i = 0, found = 0, detections = 0;
  for (auto _ : state) {
    const FaceTrackingResult result = pipeline->Process(frames[i % frames.size()], i / 30.0);
    found += result.faces.size();
    detections += result.detected;
    ++i;
  }
  state.counters["faces_per_frame"] = double(found) / i;
  state.counters["detections_per_frame"] = double(detections) / i;
}
BENCHMARK(TrackedFrame)->ArgNames({"faces", "xnnpack"})->Args({1, 1})->Args({2, 1})->Args({1, 0})->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// Detection in every picture and a mesh fit from each detection, all on OpenCV's DNN module:
// no reuse between frames.
void StraightforwardFrame(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  auto pipeline = Pipeline(faces, false, LandmarkInference::OpenCV);
  if (!pipeline) return state.SkipWithError("models missing");
  const auto frames = MovingFrames(faces == 2);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const cv::Mat& frame = frames[i++ % frames.size()];
    for (const FaceDetection& detection : pipeline->Detector().Detect(frame, 0.5f)) {
      const auto fit = pipeline->Landmarker().Run(frame, FaceLandmarker::RegionFromDetection(detection));
      found += fit.presence >= 0.5f;
    }
  }
  state.counters["faces_per_frame"] = double(found) / i;
}
BENCHMARK(StraightforwardFrame)->ArgName("faces")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A camera frame as the view pays for it: the picture handed to the tracker and its result
// awaited, the tracker's defaults (one worker thread, two faces at most) with the short- or
// the long-range detector. Measured in CPU time of the whole process, so every thread the
// inference starts counts.
void CameraFrame(benchmark::State& state) {
  const int faces = static_cast<int>(state.range(0));
  engine::Log::SetEcho(nullptr);
  FaceTrackerSettings settings;
  settings.longRange = state.range(1);
  FaceTracker tracker(settings);
  if (!tracker.Ready()) return state.SkipWithError("models missing");
  const auto frames = faces == 0 ? FacelessFrames() : MovingFrames(faces == 2);
  size_t i = 0, found = 0, detections = 0;
  for (auto _ : state) {
    const cv::Mat& frame = frames[i % frames.size()];
    const auto submitted = tracker.Submit({frame.data, Width, Height, 0, PixelFormat::RGB, false}, i / 30.0);
    const auto result = submitted ? tracker.WaitFor(*submitted, std::chrono::seconds(5)) : nullptr;
    if (!result) return state.SkipWithError("no result");
    found += result->faces.size();
    detections += result->detected;
    ++i;
  }
  state.counters["faces_per_frame"] = double(found) / i;
  state.counters["detections_per_frame"] = double(detections) / i;
}
BENCHMARK(CameraFrame)->ArgNames({"faces", "long_range"})->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The short-range detector's network alone (no letterbox, no decoding) on OpenCV's default
// thread pool (0) and on one thread (1), CPU time of the whole process.
void BareDetectorNetwork(benchmark::State& state) {
  std::string error;
  const auto model = ReadModelFile(DefaultModelFolder(), ShortRangeDetectorFile, error);
  if (!model) return state.SkipWithError(error.c_str());
  cv::setNumThreads(state.range(0) ? 1 : -1);
  cv::dnn::Net net = cv::dnn::readNetFromONNX(*model);
  const int shape[] = {1, 128, 128, 3};
  cv::Mat input(4, shape, CV_32F, cv::Scalar(0));
  const auto outputs = net.getUnconnectedOutLayersNames();
  std::vector<cv::Mat> results;
  for (auto _ : state) {
    net.setInput(input);
    net.forward(results, outputs);
  }
  state.counters["opencv_threads"] = cv::getNumThreads();
}
BENCHMARK(BareDetectorNetwork)->ArgName("one_thread")->Arg(0)->Arg(1)->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// What the frame loop pays to hand a picture to the worker (a copy), wall time.
void SubmitPicture(benchmark::State& state) {
  engine::Log::SetEcho(nullptr);
  FaceTracker tracker;
  if (!tracker.Ready()) return state.SkipWithError("models missing");
  const cv::Mat frame = MovingFrames(false)[0];
  const ImageView view{frame.data, Width, Height, 0, PixelFormat::RGB, false};
  double time = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tracker.Submit(view, time += 1.0 / 30));
}
BENCHMARK(SubmitPicture)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
