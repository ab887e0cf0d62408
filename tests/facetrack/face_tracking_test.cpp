// The face tracker on test videos made from a portrait photo moved, scaled and rolled along a
// known path: it follows the face in every frame, holds a still face steady, tracks two faces,
// follows a face swept fast or lets it go, finds none where there is none, fits a face at the
// picture's edge until about half is left, and rejects bad input; each detector finds the
// faces it is for.
#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"
#include "engine/vision/face_tracker.hpp"
#include "engine/vision/inference/face_pipeline.hpp"
#include "tests/support/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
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
    settings.maxFaces = 1;  // no search for a second face: the detector runs only to find the first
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

TEST(FaceTracker, FindsNoFaceWhereThereIsNoneAndSearchesAtItsInterval) {
  // The flag and the sky beside the portrait, filling the picture.
  const cv::Mat photo = Portrait();
  cv::Mat scenery;
  cv::resize(photo(cv::Rect(0, 0, 150, 300)), scenery, cv::Size(Width, Height));
  const FaceTrackerSettings settings;
  FaceTracker tracker(settings);
  std::vector<double> searches;
  for (int i = 0; i < 30; ++i) {
    auto result = TrackOne(tracker, ViewOfMat(scenery), i / 30.0);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->faces.empty());
    if (result->detected) searches.push_back(result->time);
  }
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches.front(), 0) << "the first picture is searched";
  for (size_t i = 1; i < searches.size(); ++i) {
    EXPECT_GE(searches[i] - searches[i - 1], settings.searchInterval - 1e-9);
    EXPECT_LT(searches[i] - searches[i - 1], settings.searchInterval + 1 / 30.0 + 1e-9);
  }
}

namespace {

// The head cut out of the portrait (so that a second head beside it is not hidden by the
// first one's backdrop), with the reference landmarks in the cut's pixels.
struct Head {
  cv::Mat picture;
  std::vector<cv::Point2d> points;
};

Head CutHead(const cv::Mat& photo, const Reference& reference) {
  std::vector<cv::Point2f> points(reference.points.begin(), reference.points.end());
  const cv::Rect face = cv::boundingRect(points);
  const cv::Rect cut = cv::Rect(face.x - face.width * 3 / 10, face.y - face.height * 3 / 10, face.width * 16 / 10,
                                face.height * 16 / 10) & cv::Rect(0, 0, photo.cols, photo.rows);
  Head head{photo(cut).clone(), reference.points};
  for (cv::Point2d& point : head.points) point -= cv::Point2d(cut.tl());
  return head;
}

}  // namespace

TEST(FaceTracker, AFaceSweptFastIsFollowedOrLetGoAndNeverFittedOffAFaceTwice) {
  // A head 0.6 of the portrait's size (its face about 110 px wide) still for 5 frames, then
  // swept left and right at 8 and 24 face widths a second, with and without a still head beside it.
  const cv::Mat photo = Portrait();
  const Reference reference = ReferenceFace(photo);
  ASSERT_EQ(reference.points.size(), 468u);
  const Head head = CutHead(photo, reference);
  constexpr double Scale = 0.6, Start = Width * 0.15, Span = Width * 0.45;
  const double faceWidth = cv::norm(head.points[454] - head.points[234]) * Scale;
  const auto placed = [&](cv::Point2d centre) {
    return PhotoToFrame({Scale, 0, centre - cv::Point2d(Width / 2.0, Height / 2.0)}, head.picture.size());
  };
  const cv::Matx23d neighbour = placed({Width * 0.8, Height / 2.0});
  const struct {
    double speed;
    bool neighbour;
  } cases[] = {{8, false}, {8, true}, {24, false}, {24, true}};
  TempFolder folder;
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.speed) + " face widths a second" + (test.neighbour ? ", beside a second face" : ""));
    std::vector<cv::Mat> frames;
    std::vector<std::vector<std::vector<cv::Point2d>>> truths;  // per frame: the moving face, the still one
    for (int i = 0; i < 40; ++i) {
      const double along = std::fmod(std::max(0, i - 5) * test.speed * faceWidth / 30, 2 * Span);
      const cv::Matx23d moving = placed({Start + (along < Span ? along : 2 * Span - along), Height / 2.0});
      cv::Mat frame(Height, Width, CV_8UC3, cv::Scalar(90, 110, 70));
      std::vector<std::vector<cv::Point2d>> faces = {Transformed(head.points, moving)};
      if (test.neighbour) {
        cv::warpAffine(head.picture, frame, neighbour, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        faces.push_back(Transformed(head.points, neighbour));
      }
      cv::warpAffine(head.picture, frame, moving, frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
      frames.push_back(frame);
      truths.push_back(faces);
    }
    frames = ThroughVideo(frames, folder.Path());

    FaceTracker tracker;
    std::map<int, size_t> faceOfTrack;
    int offRun = 0, longestOffRun = 0, movingFound = 0;
    double worst = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      auto result = TrackOne(tracker, ViewOfMat(frames[i]), i / 30.0);
      ASSERT_TRUE(result);
      bool off = false;
      for (const TrackedFace& face : result->faces) {
        // The mesh lies on a face when its median landmark is within a tenth of the eye distance.
        std::optional<size_t> on;
        for (size_t k = 0; k < truths[i].size() && !on; ++k) {
          const double error = MedianError(face, truths[i][k]);
          if (error <= 0.1) on = k, worst = std::max(worst, error);
        }
        off = off || !on;
        if (!on) continue;
        movingFound += *on == 0;
        const size_t first = faceOfTrack.emplace(face.id, *on).first->second;
        EXPECT_EQ(first, *on) << "track " << face.id << " went from one face to another at frame " << i;
      }
      offRun = off ? offRun + 1 : 0;
      longestOffRun = std::max(longestOffRun, offRun);
    }
    EXPECT_LE(longestOffRun, 1) << "a mesh stayed off every face for more than one frame";
    EXPECT_GE(movingFound, 30) << "the moving face was found in too few frames";
    std::printf("swept at %.0f face widths/s%s: moving face found in %d of %zu frames, meshes on a face within "
                "%.1f %% of the eye distance, longest run of frames with a mesh off every face: %d\n",
                test.speed, test.neighbour ? " beside a still face" : "", movingFound, frames.size(), worst * 100,
                longestOffRun);
  }
}

TEST(FaceTracker, AFaceLeavingThePictureIsFittedWhereItShowsUntilAboutHalfIsLeft) {
  const cv::Mat photo = Portrait();
  const Reference reference = ReferenceFace(photo);
  FaceTracker tracker;
  double lostAt = 1;
  for (int i = 0; i < 40; ++i) {
    const Placement placement{0.7, 0, {15.0 * i, 0}};
    auto result = TrackOne(tracker, ViewOfMat(Frame(photo, placement)), i / 30.0);
    ASSERT_TRUE(result);
    const auto truth = Transformed(reference.points, PhotoToFrame(placement, photo.size()));
    // The share of the face's width still in the picture.
    const auto [left, right] = std::minmax_element(truth.begin(), truth.end(), [](auto& a, auto& b) { return a.x < b.x; });
    const double visible = std::clamp((Width - left->x) / (right->x - left->x), 0.0, 1.0);
    if (visible > 0.6) {
      ASSERT_EQ(result->faces.size(), 1u) << "frame " << i;
      // The part in the picture is fitted where it is.
      std::vector<double> errors;
      for (size_t k = 0; k < truth.size(); ++k)
        if (truth[k].x < Width)
          errors.push_back(cv::norm(cv::Point2d(result->faces[0].landmarks[k].x, result->faces[0].landmarks[k].y) - truth[k]));
      std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
      EXPECT_LE(errors[errors.size() / 2] / EyeDistance(truth), 0.04) << "frame " << i;
    }
    if (visible == 0) {
      EXPECT_TRUE(result->faces.empty()) << "frame " << i;
    }
    if (result->faces.empty() && lostAt == 1) lostAt = visible;
  }
  EXPECT_LT(lostAt, 0.6);
  std::printf("a face leaving the picture is let go with %.0f %% of its width in view\n", lostAt * 100);
}

TEST(FaceDetector, EachRangeFindsTheFacesItIsFor) {
  // The portrait scaled so that the detector's box is `box` pixels wide, cut at the picture's
  // right edge when `visible` is below 1. Figures measured: the short range finds faces from
  // about 65 px and down to about 80 % in view; the long range from under 30 px and about 55 %.
  const cv::Mat photo = Portrait();
  std::string error;
  FaceTrackerSettings settings;
  settings.longRange = true;
  auto longRange = FacePipeline::Create(settings, error);
  settings.longRange = false;
  auto shortRange = FacePipeline::Create(settings, error);
  ASSERT_TRUE(longRange && shortRange) << error;
  cv::Mat rgb;
  cv::cvtColor(photo, rgb, cv::COLOR_BGR2RGB);
  const auto whole = longRange->Detector().Detect(rgb, 0.5f);
  ASSERT_EQ(whole.size(), 1u);
  const cv::Rect2f face = whole[0].box;
  const struct {
    float box, visible;
    bool shortFinds, longFinds;
  } cases[] = {{35, 1, false, true}, {45, 1, false, true}, {100, 1, true, true}, {300, 1, true, true}, {110, 0.9f, true, true}};
  for (const auto& test : cases) {
    const double scale = test.box / face.width;
    // Where the face's centre goes: the middle of the picture, or the right edge cutting it.
    const cv::Point2d centre(test.visible < 1 ? Width - (test.visible - 0.5) * test.box : Width * 0.4, Height / 2.0);
    const cv::Point2d faceInPhoto = (face.tl() + face.br()) / 2;
    const Placement placement{scale, 0, centre - cv::Point2d(Width / 2.0, Height / 2.0) -
                                            (faceInPhoto - cv::Point2d(photo.cols / 2.0, photo.rows / 2.0)) * scale};
    cv::cvtColor(Frame(photo, placement), rgb, cv::COLOR_BGR2RGB);
    const auto found = [&](FacePipeline& pipeline) {
      const auto detections = pipeline.Detector().Detect(rgb, 0.5f);
      return std::any_of(detections.begin(), detections.end(), [&](const FaceDetection& detection) {
        return cv::norm(cv::Point2d((detection.box.tl() + detection.box.br()) / 2) - centre) < test.box / 2;
      });
    };
    SCOPED_TRACE("a box of " + std::to_string(test.box) + " px, " + std::to_string(test.visible) + " in view");
    EXPECT_EQ(found(*shortRange), test.shortFinds);
    EXPECT_EQ(found(*longRange), test.longFinds);
  }
}

TEST(FaceTracker, SetsItsOwnThreadsAndFitsTheSameOnMore) {
  const cv::Mat photo = Frame(Portrait(), {0.8, 0, {}});
  std::vector<glm::vec3> first;
  for (int threads : {1, 3}) {
    FaceTrackerSettings settings;
    settings.threads = threads;
    settings.smoothing = false;
    FaceTracker tracker(settings);
    EXPECT_EQ(cv::getNumThreads(), threads);
    auto result = TrackOne(tracker, ViewOfMat(photo), 0);
    ASSERT_TRUE(result && result->faces.size() == 1);
    if (first.empty()) first = result->faces[0].landmarks;
    for (size_t k = 0; k < first.size(); k += 50) EXPECT_LT(glm::distance(first[k], result->faces[0].landmarks[k]), 0.05f);
  }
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
