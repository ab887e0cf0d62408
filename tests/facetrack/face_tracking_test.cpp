// The face tracker on test videos made from a portrait photo moved, scaled and rolled along a
// known path: it follows the face in every frame, holds a still face steady, tracks two faces,
// finds none where there is none, ends a track when the face leaves, and rejects bad input.
#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"
#include "engine/vision/face_tracker.hpp"
#include "tests/support/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

using namespace engine::vision;
using engine::Log;

namespace {

const char* const PortraitPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
constexpr int Width = 640, Height = 480;
constexpr int RightEye = 33, LeftEye = 263;

cv::Mat Portrait() {
  cv::Mat bgr = cv::imread(PortraitPath);
  EXPECT_FALSE(bgr.empty()) << PortraitPath << " (python-matplotlib-data) is missing";
  return bgr;
}

// Where the photo lies in a frame: scaled by `scale` about its centre, rolled by `roll`
// degrees (counter-clockwise on screen), its centre at the frame's centre plus `shift`.
struct Placement {
  double scale = 1, roll = 0;
  cv::Point2d shift;
};

cv::Matx23d PhotoToFrame(const Placement& placement, cv::Size photo) {
  cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(photo.width / 2.0f, photo.height / 2.0f), placement.roll,
                                           placement.scale);
  matrix.at<double>(0, 2) += Width / 2.0 - photo.width / 2.0 + placement.shift.x;
  matrix.at<double>(1, 2) += Height / 2.0 - photo.height / 2.0 + placement.shift.y;
  return cv::Matx23d(matrix);
}

cv::Mat Frame(const cv::Mat& photo, const Placement& placement) {
  cv::Mat frame;
  cv::warpAffine(photo, frame, PhotoToFrame(placement, photo.size()), cv::Size(Width, Height), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(90, 110, 70));
  return frame;
}

// The frames through a real video file (MJPG), as a camera would deliver them.
std::vector<cv::Mat> ThroughVideo(const std::vector<cv::Mat>& frames, const std::filesystem::path& folder) {
  const std::string path = (folder / "test.avi").string();
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, frames.front().size());
  EXPECT_TRUE(writer.isOpened());
  for (const cv::Mat& frame : frames) writer.write(frame);
  writer.release();
  cv::VideoCapture capture(path);
  std::vector<cv::Mat> decoded;
  for (cv::Mat frame; capture.read(frame);) decoded.push_back(frame.clone());
  EXPECT_EQ(decoded.size(), frames.size());
  return decoded;
}

ImageView ViewOfMat(const cv::Mat& bgr) {
  return {bgr.data, bgr.cols, bgr.rows, static_cast<int>(bgr.step), PixelFormat::BGR, false};
}

// Submits one frame and waits for its result (the worker never skips a frame it is given
// when nothing newer comes).
std::shared_ptr<const FaceTrackingResult> TrackOne(FaceTracker& tracker, const ImageView& image, double time) {
  const auto frame = tracker.Submit(image, time);
  EXPECT_TRUE(frame);
  if (!frame) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    auto result = tracker.Latest();
    if (result && result->frame == *frame) return result;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no result for frame " << *frame;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The landmarks and roll found on the photo itself, unmoved, without smoothing.
struct Reference {
  std::vector<cv::Point2d> points;
  double roll = 0;
};

Reference ReferenceFace(const cv::Mat& photo) {
  FaceTrackerSettings settings;
  settings.smoothing = false;
  FaceTracker tracker(settings);
  std::shared_ptr<const FaceTrackingResult> result;
  for (int i = 0; i < 5; ++i) result = TrackOne(tracker, ViewOfMat(photo), i / 30.0);
  Reference reference;
  if (result && result->faces.size() == 1) {
    for (const glm::vec3& point : result->faces[0].landmarks) reference.points.emplace_back(point.x, point.y);
    reference.roll = result->faces[0].roll;
  }
  EXPECT_EQ(reference.points.size(), 468u);
  return reference;
}

std::vector<cv::Point2d> Transformed(const std::vector<cv::Point2d>& points, const cv::Matx23d& matrix) {
  std::vector<cv::Point2d> out;
  for (const cv::Point2d& p : points)
    out.emplace_back(matrix(0, 0) * p.x + matrix(0, 1) * p.y + matrix(0, 2), matrix(1, 0) * p.x + matrix(1, 1) * p.y + matrix(1, 2));
  return out;
}

double EyeDistance(const std::vector<cv::Point2d>& points) { return cv::norm(points[LeftEye] - points[RightEye]); }

// Median distance between the tracked and the true landmarks, in eye distances.
double MedianError(const TrackedFace& face, const std::vector<cv::Point2d>& truth) {
  std::vector<double> errors;
  for (size_t i = 0; i < truth.size(); ++i)
    errors.push_back(cv::norm(cv::Point2d(face.landmarks[i].x, face.landmarks[i].y) - truth[i]));
  std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
  return errors[errors.size() / 2] / EyeDistance(truth);
}

// A roll off by 2° moves the outer eye corners by under 2 % of the eye distance, the bound the
// landmarks are held to. The model's own roll error on these compressed frames is about 0.35°
// (one standard deviation) whichever kernels run it; XNNPACK and OpenCV pick AVX2 or AVX-512
// code by processor, so single frames differ by a few tenths of a degree between machines.
constexpr double RollTolerance = 2.0;

// The path of the moving-face video: 90 frames (3 s) of roll ±20°, scale 0.6..0.9 and
// shifts up to ±90 px.
Placement MovingPath(int frame) {
  const double t = frame / 90.0 * 2 * std::numbers::pi;
  return {0.75 + 0.15 * std::sin(t * 1.5), 20 * std::sin(t), {90 * std::sin(t * 2), 40 * std::cos(t * 1.3)}};
}

}  // namespace

TEST(FaceTracker, FollowsAMovingScaledRolledFaceInEveryFrame) {
  const cv::Mat photo = Portrait();
  const Reference reference = ReferenceFace(photo);
  ASSERT_EQ(reference.points.size(), 468u);
  TempFolder folder;
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 90; ++i) frames.push_back(Frame(photo, MovingPath(i)));
  frames = ThroughVideo(frames, folder.Path());

  for (bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing ? "smoothed" : "raw");
    FaceTrackerSettings settings;
    settings.smoothing = smoothing;
    FaceTracker tracker(settings);
    ASSERT_TRUE(tracker.Ready()) << tracker.Error();
    std::vector<double> errors;
    double worstRoll = 0, rollBias = 0, worstScale = 0, firstScale = 0;
    int id = 0, detections = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      auto result = TrackOne(tracker, ViewOfMat(frames[i]), i / 30.0);
      ASSERT_TRUE(result);
      ASSERT_EQ(result->faces.size(), 1u) << "frame " << i;
      const TrackedFace& face = result->faces[0];
      if (i == 0) id = face.id;
      EXPECT_EQ(face.id, id) << "the track was lost at frame " << i;
      detections += result->detected;
      const Placement placement = MovingPath(static_cast<int>(i));
      const auto truth = Transformed(reference.points, PhotoToFrame(placement, photo.size()));
      errors.push_back(MedianError(face, truth));
      EXPECT_LE(errors.back(), 0.02) << "frame " << i;
      // The photo turns counter-clockwise on screen, the roll counts clockwise.
      const double roll = reference.roll - placement.roll;
      worstRoll = std::max(worstRoll, std::abs(face.roll - roll));
      rollBias += (face.roll - roll) / frames.size();
      EXPECT_NEAR(face.roll, roll, RollTolerance) << "frame " << i;
      // Pixels per canonical cm follow the photo's scale, and the pose's distance its inverse.
      if (i == 0) firstScale = face.pose.scale / placement.scale;
      worstScale = std::max(worstScale, std::abs(face.pose.scale / placement.scale / firstScale - 1));
      EXPECT_NEAR(face.pose.translation.z * face.pose.scale, result->focalPixels, result->focalPixels * 0.1);
      EXPECT_NEAR(face.normalized[1].x, face.landmarks[1].x / Width, 1e-6);
    }
    EXPECT_EQ(detections, 1);
    EXPECT_LT(std::abs(rollBias), 0.5) << "the roll leans to one side";
    EXPECT_LT(worstScale, 0.05);
    std::sort(errors.begin(), errors.end());
    std::printf("moving face, %s: median landmark error %.2f %% of the eye distance (worst frame %.2f %%), "
                "roll within %.2f deg, pose scale within %.1f %%\n",
                smoothing ? "smoothed" : "raw", errors[errors.size() / 2] * 100, errors.back() * 100, worstRoll,
                worstScale * 100);
  }
}

TEST(FaceTracker, SettlesOnAStillRolledFace) {
  // Each crop is turned by the last fit, so the fit feeds itself: a loop that overshoots swings
  // the roll from frame to frame, and the swing grows from whatever last bits the processor's
  // kernels leave. On one unchanging picture the roll must settle whatever the instruction set.
  const cv::Mat photo = Portrait();
  for (double roll : {-20.0, 20.0}) {
    SCOPED_TRACE("photo rolled " + std::to_string(roll));
    FaceTrackerSettings settings;
    settings.smoothing = false;
    FaceTracker tracker(settings);
    const cv::Mat frame = Frame(photo, {0.75, roll, {}});
    double lowest = 360, highest = -360;
    for (int i = 0; i < 20; ++i) {
      auto result = TrackOne(tracker, ViewOfMat(frame), i / 30.0);
      ASSERT_TRUE(result && result->faces.size() == 1) << "frame " << i;
      if (i < 5) continue;
      lowest = std::min<double>(lowest, result->faces[0].roll);
      highest = std::max<double>(highest, result->faces[0].roll);
    }
    EXPECT_LT(highest - lowest, 0.3) << "the roll swings between " << lowest << " and " << highest << " degrees";
  }
}

TEST(FaceTracker, SmoothingHoldsAStillFaceSteady) {
  // A still face under camera noise: the spread of each landmark about its mean, in eye distances.
  const cv::Mat photo = Portrait();
  cv::RNG random(7);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 60; ++i) {
    cv::Mat frame = Frame(photo, {0.75, 5, {}}), noise(frame.size(), CV_16SC3), wide;
    random.fill(noise, cv::RNG::NORMAL, 0, 4);
    frame.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(frame, CV_8UC3);
    frames.push_back(frame);
  }
  TempFolder folder;
  frames = ThroughVideo(frames, folder.Path());
  double jitter[2] = {};
  for (bool smoothing : {false, true}) {
    FaceTrackerSettings settings;
    settings.smoothing = smoothing;
    FaceTracker tracker(settings);
    std::vector<std::vector<cv::Point2d>> tracked;
    for (size_t i = 0; i < frames.size(); ++i) {
      auto result = TrackOne(tracker, ViewOfMat(frames[i]), i / 30.0);
      ASSERT_TRUE(result && result->faces.size() == 1) << "frame " << i;
      std::vector<cv::Point2d> points;
      for (const glm::vec3& point : result->faces[0].landmarks) points.emplace_back(point.x, point.y);
      if (i >= 10) tracked.push_back(points);  // once the filter has settled
    }
    double sum = 0;
    for (size_t k = 0; k < 468; ++k) {
      cv::Point2d mean;
      for (const auto& points : tracked) mean += points[k] / static_cast<double>(tracked.size());
      for (const auto& points : tracked) sum += std::pow(cv::norm(points[k] - mean), 2);
    }
    jitter[smoothing] = std::sqrt(sum / (468.0 * tracked.size())) / EyeDistance(tracked.front());
  }
  std::printf("still face jitter (RMS about the mean): raw %.3f %%, smoothed %.3f %% of the eye distance\n",
              jitter[0] * 100, jitter[1] * 100);
  EXPECT_LT(jitter[1], 0.0025);
  EXPECT_LT(jitter[1], jitter[0] * 0.7);
}

TEST(FaceTracker, TracksTwoFacesAsTwo) {
  const cv::Mat photo = Portrait();
  cv::Mat mirrored, pair;
  cv::flip(photo, mirrored, 1);
  cv::hconcat(photo, mirrored, pair);
  FaceTrackerSettings settings;
  settings.maxFaces = 2;
  FaceTracker tracker(settings);
  std::set<int> ids;
  for (int i = 0; i < 10; ++i) {
    cv::Mat frame;
    cv::warpAffine(pair, frame, PhotoToFrame({0.6, 3.0 * i / 10, {-5.0 + i, 0}}, pair.size()), cv::Size(Width, Height));
    auto result = TrackOne(tracker, ViewOfMat(frame), i / 30.0);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->faces.size(), 2u) << "frame " << i;
    const float left = result->faces[0].landmarks[1].x, right = result->faces[1].landmarks[1].x;
    EXPECT_GT(std::abs(left - right), Width / 3.0f);
    for (const TrackedFace& face : result->faces) ids.insert(face.id);
  }
  EXPECT_EQ(ids.size(), 2u) << "each face keeps one track";
}

TEST(FaceTracker, FindsNoFaceWhereThereIsNone) {
  // The flag and the sky beside the portrait, filling the picture.
  const cv::Mat photo = Portrait();
  cv::Mat scenery;
  cv::resize(photo(cv::Rect(0, 0, 150, 300)), scenery, cv::Size(Width, Height));
  FaceTracker tracker;
  for (int i = 0; i < 5; ++i) {
    auto result = TrackOne(tracker, ViewOfMat(scenery), i / 30.0);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->faces.empty());
    EXPECT_TRUE(result->detected);
  }
}

TEST(FaceTracker, AFaceLeavingThePictureEndsItsTrackInThatFrame) {
  const cv::Mat photo = Portrait();
  const Reference reference = ReferenceFace(photo);
  FaceTracker tracker;
  bool ended = false;
  for (int i = 0; i < 40; ++i) {
    const Placement placement{0.7, 0, {15.0 * i, 0}};
    auto result = TrackOne(tracker, ViewOfMat(Frame(photo, placement)), i / 30.0);
    ASSERT_TRUE(result);
    const auto truth = Transformed(reference.points, PhotoToFrame(placement, photo.size()));
    const bool inside = std::all_of(truth.begin(), truth.end(), [](const cv::Point2d& p) { return p.x < Width; });
    const bool gone = std::all_of(truth.begin(), truth.end(), [](const cv::Point2d& p) { return p.x >= Width; });
    if (inside) {
      EXPECT_EQ(result->faces.size(), 1u) << "frame " << i;
    }
    if (gone) {
      EXPECT_TRUE(result->faces.empty()) << "frame " << i;
    }
    ended = ended || (!inside && result->faces.empty());
  }
  EXPECT_TRUE(ended);
}

TEST(FaceTracker, TakesGrayAndFourChannelPicturesAndTextures) {
  const cv::Mat photo = Frame(Portrait(), {0.8, 0, {}});
  cv::Mat gray, bgra, rgba;
  cv::cvtColor(photo, gray, cv::COLOR_BGR2GRAY);
  cv::cvtColor(photo, bgra, cv::COLOR_BGR2BGRA);
  cv::cvtColor(photo, rgba, cv::COLOR_BGR2RGBA);
  engine::Texture texture(Width, Height, engine::TextureFormat::RGBA32);
  cv::Mat upsideDown;
  cv::flip(rgba, upsideDown, 0);  // textures keep the bottom row first
  ASSERT_TRUE(texture.SetPixels({upsideDown.data, upsideDown.total() * 4}));

  FaceTrackerSettings settings;
  settings.smoothing = false;
  FaceTracker tracker(settings);
  auto reference = TrackOne(tracker, ViewOfMat(photo), 0);
  ASSERT_TRUE(reference && reference->faces.size() == 1);
  const glm::vec3 nose = reference->faces[0].landmarks[1];
  const ImageView views[] = {
      {gray.data, Width, Height, 0, PixelFormat::Gray, false},
      {bgra.data, Width, Height, 0, PixelFormat::BGRA, false},
      ViewOf(texture),
  };
  double time = 0;
  for (const ImageView& view : views) {
    tracker.Reset();
    auto result = TrackOne(tracker, view, time += 1);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->faces.size(), 1u) << "format " << static_cast<int>(view.format);
    EXPECT_NEAR(result->faces[0].landmarks[1].x, nose.x, 3);
    EXPECT_NEAR(result->faces[0].landmarks[1].y, nose.y, 3);
  }
}

TEST(FaceTracker, RejectsEmptyAndMalformedPicturesWithOneLine) {
  FaceTracker tracker;
  ASSERT_TRUE(tracker.Ready());
  std::vector<unsigned char> pixels(16 * 16 * 3);
  const ImageView bad[] = {
      {nullptr, 16, 16, 0, PixelFormat::RGB, false},
      {pixels.data(), 0, 16, 0, PixelFormat::RGB, false},
      {pixels.data(), 16, 0, 0, PixelFormat::RGB, false},
      {pixels.data(), 16, 16, 20, PixelFormat::RGB, false},  // rows shorter than a row's pixels
      {pixels.data(), 16, 16, 0, static_cast<PixelFormat>(42), false},
  };
  Log::Clear();
  for (const ImageView& view : bad) EXPECT_FALSE(tracker.Submit(view, 0));
  EXPECT_EQ(Log::Lines().size(), 1u) << "logged once until a good picture comes";
  EXPECT_TRUE(Log::Contains("face tracker: skipping a picture"));
  // A tiny picture is tracked (and holds no face) without trouble.
  auto result = TrackOne(tracker, {pixels.data(), 16, 16, 0, PixelFormat::RGB, false}, 1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->faces.empty());
}

TEST(FaceTracker, NewestPictureWinsWhileTheWorkerIsBusy) {
  const cv::Mat photo = Frame(Portrait(), {0.8, 0, {}});
  FaceTracker tracker;
  std::optional<std::uint64_t> last;
  for (int i = 0; i < 30; ++i) last = tracker.Submit(ViewOfMat(photo), i / 30.0);
  ASSERT_TRUE(last);
  std::uint64_t seen = 0;
  int results = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen != *last && std::chrono::steady_clock::now() < deadline) {
    auto result = tracker.Latest();
    if (result && result->frame != seen) {
      EXPECT_GT(result->frame, seen) << "results arrive newest last";
      seen = result->frame;
      ++results;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(seen, *last);
  EXPECT_LT(results, 30) << "pictures submitted while the worker was busy are skipped";
}

TEST(FaceTracker, CanonicalMeshHasTheLandmarkNumbering) {
  FaceTracker tracker;
  ASSERT_TRUE(tracker.Ready());
  const CanonicalFace& face = tracker.Canonical();
  ASSERT_EQ(face.uvs.size(), 468u);
  EXPECT_EQ(face.triangles.size(), 898u);
  EXPECT_NEAR(face.uvs[10].y, 0.107, 0.01);   // forehead, v runs top-down
  EXPECT_NEAR(face.uvs[152].y, 0.954, 0.01);  // chin
  EXPECT_LT(face.vertices[RightEye].x, 0);
  EXPECT_GT(face.vertices[LeftEye].x, 0);
}

TEST(FaceModels, MissingOrAlteredModelFilesStopTheTrackerWithOneLine) {
  TempFolder folder;
  const std::filesystem::path source = DefaultModelFolder();
  for (const ModelFile& file : {ShortRangeDetectorFile, LandmarkModelFile, LandmarkTfliteFile, CanonicalFaceFile}) {
    std::filesystem::copy_file(source / file.name, folder.Path() / file.name);
  }
  for (const ModelFile& file : {LandmarkModelFile, LandmarkTfliteFile}) {
    std::fstream model(folder.Path() / file.name, std::ios::in | std::ios::out | std::ios::binary);
    model.seekp(1000);
    model.put('\x7f');
  }
  struct Case {
    std::filesystem::path folder;
    LandmarkInference inference;
    const char* expected;
  };
  const Case cases[] = {
      {folder.Path() / "absent", LandmarkInference::Xnnpack, "face_detection_front_128.onnx is missing"},
      {folder.Path(), LandmarkInference::Xnnpack, "face_landmarks.tflite has SHA-256"},
      {folder.Path(), LandmarkInference::OpenCV, "face_landmarks.onnx has SHA-256"},
  };
  for (const Case& test : cases) {
    Log::Clear();
    FaceTrackerSettings settings;
    settings.modelFolder = test.folder;
    settings.landmarkInference = test.inference;
    FaceTracker tracker(settings);
    EXPECT_FALSE(tracker.Ready());
    EXPECT_TRUE(tracker.Canonical().triangles.empty());
    EXPECT_NE(tracker.Error().find(test.expected), std::string::npos) << tracker.Error();
    ASSERT_EQ(Log::Lines().size(), 1u);
    EXPECT_EQ(Log::Lines()[0].level, engine::LogLevel::Error);
    std::vector<unsigned char> pixels(48);
    EXPECT_FALSE(tracker.Submit({pixels.data(), 4, 4, 0, PixelFormat::RGB, false}, 0));
  }
}

TEST(FaceModels, XnnpackAndOpenCvRunTheSameLandmarkModel) {
  // The TFLite model on XNNPACK and its ONNX conversion on OpenCV agree on the same crop:
  // this checks the converter and the XNNPACK graph against each other.
  cv::Mat rgb;
  cv::cvtColor(Frame(Portrait(), {0.8, 12, {20, -10}}), rgb, cv::COLOR_BGR2RGB);
  std::unique_ptr<FacePipeline> pipelines[2];
  for (LandmarkInference inference : {LandmarkInference::OpenCV, LandmarkInference::Xnnpack}) {
    FaceTrackerSettings settings;
    settings.landmarkInference = inference;
    std::string error;
    pipelines[static_cast<int>(inference)] = FacePipeline::Create(settings, error);
    ASSERT_TRUE(pipelines[static_cast<int>(inference)]) << error;
  }
  const auto detections = pipelines[0]->Detector().Detect(rgb, 0.5f);
  ASSERT_EQ(detections.size(), 1u);
  const FaceRegion region = FaceLandmarker::RegionFromDetection(detections[0]);
  const auto onOpenCv = pipelines[0]->Landmarker().Run(rgb, region);
  const auto onXnnpack = pipelines[1]->Landmarker().Run(rgb, region);
  ASSERT_EQ(onOpenCv.landmarks.size(), 468u);
  ASSERT_EQ(onXnnpack.landmarks.size(), 468u);
  EXPECT_GT(onOpenCv.presence, 0.9f);
  EXPECT_NEAR(onOpenCv.presence, onXnnpack.presence, 1e-3);
  double worst = 0;
  for (size_t i = 0; i < 468; ++i) worst = std::max(worst, cv::norm(onOpenCv.landmarks[i] - onXnnpack.landmarks[i]));
  EXPECT_LT(worst, 0.05) << "pixels";
}
