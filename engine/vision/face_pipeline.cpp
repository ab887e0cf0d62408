#include "engine/vision/face_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::vision {

namespace {

constexpr int RightEyeOuter = 33, LeftEyeOuter = 263;
// Two tracks whose meshes overlap this much follow the same face.
constexpr float SameFaceOverlap = 0.5f;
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
  try {
    std::unique_ptr<FaceLandmarker> landmarker;
    if (onXnnpack) {
      auto net = XnnpackLandmarkNet::Create(*landmarkBytes, error);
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
  for (auto track = tracks.begin(); track != tracks.end();) {
    // The model pulls a tilted crop's landmarks back toward upright a little too far, so a crop
    // turned to the last fit's eye line overshoots and the roll swings from frame to frame,
    // seeded by the last bits of whichever kernels the processor runs. Turning the crop half
    // way damps that swing; the landmarks themselves still come from this picture.
    FaceRegion region = FaceLandmarker::RegionFromLandmarks(track->raw);
    region.rotation = track->cropRotation + CropRotationGain * std::remainder(region.rotation - track->cropRotation,
                                                                              2 * std::numbers::pi_v<float>);
    track->cropRotation = region.rotation;
    FaceLandmarker::Fit fit = landmarker->Run(rgb, region);
    if (fit.presence < settings.presenceThreshold || fit.landmarks.size() != FaceLandmarkCount) {
      track = tracks.erase(track);
      continue;
    }
    track->raw = std::move(fit.landmarks);
    track->presence = fit.presence;
    ++track;
  }
  for (size_t i = 0; i < tracks.size(); ++i)
    for (size_t j = tracks.size() - 1; j > i; --j)
      if (BoxOverlap(Bounds(tracks[i].raw), Bounds(tracks[j].raw)) > SameFaceOverlap) tracks.erase(tracks.begin() + j);

  if (static_cast<int>(tracks.size()) < settings.maxFaces) {
    result.detected = true;
    for (const FaceDetection& detection : detector->Detect(rgb, settings.detectionThreshold)) {
      if (static_cast<int>(tracks.size()) >= settings.maxFaces) break;
      const cv::Point2f center = (detection.box.tl() + detection.box.br()) / 2;
      const bool known = std::any_of(tracks.begin(), tracks.end(), [&](const Track& track) {
        const cv::Rect2f bounds = Bounds(track.raw);
        return bounds.contains(center) || BoxOverlap(bounds, detection.box) > 0;
      });
      if (known) continue;
      FaceLandmarker::Fit fit = landmarker->Run(rgb, FaceLandmarker::RegionFromDetection(detection));
      if (fit.presence < settings.presenceThreshold || fit.landmarks.size() != FaceLandmarkCount) continue;
      // The detector's box is loose; one more fit from the mesh's own region settles it.
      FaceLandmarker::Fit refined = landmarker->Run(rgb, FaceLandmarker::RegionFromLandmarks(fit.landmarks));
      if (refined.presence >= settings.presenceThreshold && refined.landmarks.size() == FaceLandmarkCount)
        fit = std::move(refined);
      const float rotation = FaceLandmarker::RegionFromLandmarks(fit.landmarks).rotation;
      tracks.push_back({nextId++, std::move(fit.landmarks), fit.presence, LandmarkSmoother(settings.smoothingSettings),
                        time, rotation});
    }
  }

  for (Track& track : tracks) result.faces.push_back(Describe(track, time, rgb.size(), result.focalPixels));
  return result;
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
