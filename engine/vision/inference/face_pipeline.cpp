#include "engine/vision/inference/face_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/core/utility.hpp>

namespace engine::vision {

namespace {

constexpr int RightEyeOuter = 33, LeftEyeOuter = 263;
// Two tracks whose meshes overlap this much follow the same face.
constexpr float SameFaceOverlap = 0.5f;
// Shifts of a face's region between fits, in region sizes: a fit that moved more is fitted
// again from where it went; a second fit that moved more again has not settled on a face;
// a face that moved more than LargeMotion in one picture must be confirmed by the detector,
// whose box must overlap the mesh's this much.
constexpr float RefitShift = 0.04f, SettledShift = 0.04f, LargeMotion = 0.15f, ConfirmOverlap = 0.5f;
// How far each frame's crop turns from the last crop toward the last fit's eye line.
constexpr float CropRotationGain = 0.5f;

cv::Rect2f Bounds(const std::vector<cv::Point3f>& points) {
  float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const cv::Point3f& point : points) {
    minX = std::min(minX, point.x), maxX = std::max(maxX, point.x);
    minY = std::min(minY, point.y), maxY = std::max(maxY, point.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

// How far region b lies from region a, in a's sizes: the centre's shift plus the change of size.
float Shift(const FaceRegion& a, const FaceRegion& b) {
  return static_cast<float>(cv::norm(b.center - a.center)) / a.size + std::abs(std::log(b.size / a.size));
}

}  // namespace

std::unique_ptr<FacePipeline> FacePipeline::Create(const FaceTrackerSettings& settings, std::string& error) {
  const ModelFile& detectorFile = settings.longRange ? LongRangeDetectorFile : ShortRangeDetectorFile;
  const auto detectorBytes = ReadModelFile(settings.modelFolder, detectorFile, error);
  if (!detectorBytes) return nullptr;
  const bool onXnnpack = settings.landmarkInference == LandmarkInference::Xnnpack;
  const auto landmarkBytes =
      ReadModelFile(settings.modelFolder, onXnnpack ? LandmarkTfliteFile : LandmarkModelFile, error);
  if (!landmarkBytes) return nullptr;
  const auto meshBytes = ReadModelFile(settings.modelFolder, CanonicalFaceFile, error);
  if (!meshBytes) return nullptr;
  auto canonical = ParseCanonicalFace(*meshBytes, error);
  if (!canonical) return nullptr;
  // OpenCV's pool would otherwise take every core and spin between the detector's layers.
  cv::setNumThreads(std::max(1, settings.threads));
  try {
    std::unique_ptr<FaceLandmarker> landmarker;
    if (onXnnpack) {
      auto net = XnnpackLandmarkNet::Create(*landmarkBytes, settings.threads, error);
      if (!net) return nullptr;
      landmarker = std::make_unique<FaceLandmarker>(std::move(net));
    } else {
      landmarker = std::make_unique<FaceLandmarker>(*landmarkBytes);
    }
    return std::unique_ptr<FacePipeline>(new FacePipeline(
        settings, std::move(*canonical), std::make_unique<FaceDetector>(*detectorBytes, settings.longRange ? 256 : 128),
        std::move(landmarker)));
  } catch (const cv::Exception& exception) {
    error = "face models cannot be loaded: " + exception.msg;
    return nullptr;
  }
}

FacePipeline::FacePipeline(const FaceTrackerSettings& settings, CanonicalFace canonical,
                           std::unique_ptr<FaceDetector> detector, std::unique_ptr<FaceLandmarker> landmarker)
    : settings(settings), canonical(std::move(canonical)), detector(std::move(detector)),
      landmarker(std::move(landmarker)) {
  for (const glm::vec3& vertex : this->canonical.vertices) canonicalInCameraAxes.emplace_back(vertex.x, -vertex.y, -vertex.z);
}

FaceTrackingResult FacePipeline::Process(const cv::Mat& rgb, double time) {
  FaceTrackingResult result;
  result.time = time;
  result.width = rgb.cols;
  result.height = rgb.rows;
  const float halfAngle = settings.horizontalFieldOfView * std::numbers::pi_v<float> / 360.0f;
  result.focalPixels = rgb.cols / (2.0f * std::tan(halfAngle));
  if (rgb.empty()) {
    tracks.clear();
    return result;
  }

  // Follow each face from where its mesh was; a face no longer present ends its track.
  bool ended = false, unconfirmed = false;
  for (auto track = tracks.begin(); track != tracks.end();) {
    if (!Follow(*track, rgb)) {
      track = tracks.erase(track);
      ended = true;
      continue;
    }
    unconfirmed = unconfirmed || track->unconfirmed;
    ++track;
  }

  const bool searchDue = static_cast<int>(tracks.size()) < settings.maxFaces &&
                         (ended || !lastSearch || time - *lastSearch >= settings.searchInterval || time < *lastSearch);
  std::vector<FaceDetection> detections;
  if (searchDue || unconfirmed) {
    detections = detector->Detect(rgb, settings.detectionThreshold);
    result.detected = true;
    lastSearch = time;
  }
  // A track that moved far or whose fit did not settle is fitted again from the detection it
  // overlaps most; without one its mesh may lie on the background or a neighbour, and it ends.
  for (auto track = tracks.begin(); track != tracks.end();) {
    if (!track->unconfirmed) {
      ++track;
      continue;
    }
    const cv::Rect2f bounds = Bounds(track->raw);
    const FaceDetection* match = nullptr;
    float best = ConfirmOverlap;
    for (const FaceDetection& detection : detections)
      if (const float overlap = BoxOverlap(bounds, detection.box); overlap >= best) best = overlap, match = &detection;
    if (!match) {
      track = tracks.erase(track);
      continue;
    }
    if (!track->settled) {
      std::optional<FaceLandmarker::Fit> fit = FitDetection(rgb, *match);
      if (!fit) {
        track = tracks.erase(track);
        continue;
      }
      track->cropRotation = FaceLandmarker::RegionFromLandmarks(fit->landmarks).rotation;
      track->raw = std::move(fit->landmarks);
      track->presence = fit->presence;
      track->smoother = LandmarkSmoother(settings.smoothingSettings);
    }
    ++track;
  }
  // Two tracks on one face: the one that moved less this picture stays.
  for (size_t i = 0; i < tracks.size(); ++i)
    for (size_t j = tracks.size() - 1; j > i; --j)
      if (BoxOverlap(Bounds(tracks[i].raw), Bounds(tracks[j].raw)) > SameFaceOverlap) {
        if (tracks[j].motion < tracks[i].motion) std::swap(tracks[i], tracks[j]);
        tracks.erase(tracks.begin() + j);
      }

  for (const FaceDetection& detection : detections) {
    if (static_cast<int>(tracks.size()) >= settings.maxFaces) break;
    const cv::Point2f center = (detection.box.tl() + detection.box.br()) / 2;
    const bool known = std::any_of(tracks.begin(), tracks.end(), [&](const Track& track) {
      const cv::Rect2f bounds = Bounds(track.raw);
      return bounds.contains(center) || BoxOverlap(bounds, detection.box) > 0;
    });
    if (known) continue;
    std::optional<FaceLandmarker::Fit> fit = FitDetection(rgb, detection);
    if (!fit) continue;
    const float rotation = FaceLandmarker::RegionFromLandmarks(fit->landmarks).rotation;
    tracks.push_back({nextId++, std::move(fit->landmarks), fit->presence, LandmarkSmoother(settings.smoothingSettings),
                      time, rotation});
  }

  for (Track& track : tracks) result.faces.push_back(Describe(track, time, rgb.size(), result.focalPixels));
  return result;
}

bool FacePipeline::Present(const FaceLandmarker::Fit& fit) const {
  return fit.presence >= settings.presenceThreshold && fit.landmarks.size() == FaceLandmarkCount;
}

std::optional<FaceLandmarker::Fit> FacePipeline::FitDetection(const cv::Mat& rgb, const FaceDetection& detection) {
  FaceLandmarker::Fit fit = landmarker->Run(rgb, FaceLandmarker::RegionFromDetection(detection));
  if (!Present(fit)) return std::nullopt;
  // The detector's box is loose; one more fit from the mesh's own region settles it.
  FaceLandmarker::Fit refined = landmarker->Run(rgb, FaceLandmarker::RegionFromLandmarks(fit.landmarks));
  if (Present(refined)) fit = std::move(refined);
  return fit;
}

bool FacePipeline::Follow(Track& track, const cv::Mat& rgb) {
  // The model pulls a tilted crop's landmarks back toward upright a little too far, so a crop
  // turned to the last fit's eye line overshoots and the roll swings from frame to frame,
  // seeded by the last bits of whichever kernels the processor runs. Turning the crop half
  // way damps that swing; the landmarks themselves still come from this picture.
  FaceRegion previous = FaceLandmarker::RegionFromLandmarks(track.raw);
  previous.rotation = track.cropRotation + CropRotationGain * std::remainder(previous.rotation - track.cropRotation,
                                                                             2 * std::numbers::pi_v<float>);
  track.cropRotation = previous.rotation;
  FaceLandmarker::Fit fit = landmarker->Run(rgb, previous);
  if (!Present(fit)) return false;
  FaceRegion region = FaceLandmarker::RegionFromLandmarks(fit.landmarks);
  track.motion = Shift(previous, region);
  bool settled = true;
  // The model pulls its mesh toward the crop's centre, so a face that moved within the crop
  // is fitted short of where it is: fit it again from where the mesh went (in the same turn).
  region.rotation = previous.rotation;
  if (track.motion > RefitShift) {
    FaceLandmarker::Fit again = landmarker->Run(rgb, region);
    if (!Present(again)) return false;
    const FaceRegion refitted = FaceLandmarker::RegionFromLandmarks(again.landmarks);
    settled = Shift(region, refitted) <= SettledShift;
    track.motion = Shift(previous, refitted);
    fit = std::move(again);
  }
  track.settled = settled;
  track.unconfirmed = !settled || track.motion > LargeMotion;
  track.raw = std::move(fit.landmarks);
  track.presence = fit.presence;
  return true;
}

float FacePipeline::Roll(const std::vector<cv::Point3f>& points) const {
  // The angle of the least-squares similarity from the canonical face (seen from the front)
  // to the mesh: every point takes part, so it is steadier than the eye line alone.
  cv::Point2f meshCentre, canonicalCentre;
  for (size_t i = 0; i < points.size(); ++i) {
    meshCentre += cv::Point2f(points[i].x, points[i].y);
    canonicalCentre += cv::Point2f(canonicalInCameraAxes[i].x, canonicalInCameraAxes[i].y);
  }
  meshCentre /= static_cast<float>(points.size());
  canonicalCentre /= static_cast<float>(points.size());
  double cross = 0, dot = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const cv::Point2f a = cv::Point2f(canonicalInCameraAxes[i].x, canonicalInCameraAxes[i].y) - canonicalCentre;
    const cv::Point2f b = cv::Point2f(points[i].x, points[i].y) - meshCentre;
    cross += a.x * b.y - a.y * b.x;
    dot += a.x * b.x + a.y * b.y;
  }
  return static_cast<float>(std::atan2(cross, dot));
}

TrackedFace FacePipeline::Describe(Track& track, double time, cv::Size picture, float focalPixels) {
  TrackedFace face;
  face.id = track.id;
  face.presence = track.presence;
  std::vector<cv::Point3f> points = track.raw;
  const cv::Point3f eyes = points[LeftEyeOuter] - points[RightEyeOuter];
  if (settings.smoothing)
    track.smoother.Apply(points, static_cast<float>(time - track.time), std::hypot(eyes.x, eyes.y));
  track.time = time;
  face.roll = Roll(points) * 180.0f / std::numbers::pi_v<float>;
  face.landmarks.reserve(points.size());
  face.normalized.reserve(points.size());
  for (const cv::Point3f& point : points) {
    face.landmarks.emplace_back(point.x, point.y, point.z);
    face.normalized.emplace_back(point.x / picture.width, point.y / picture.height);
  }
  face.pose = EstimatePose(canonicalInCameraAxes, points, picture, focalPixels);
  return face;
}

}  // namespace engine::vision
