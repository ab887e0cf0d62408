// The face-tracking steps for one picture after another: meshes fitted from the previous
// frame's meshes (fitted twice when the face moved within its crop), a track ended when its
// face-present score falls, a track that moved far or did not settle kept only where the
// detector sees a face (and fitted again from it), searches for new faces at intervals while
// fewer than the maximum are tracked, smoothing and pose per face. Synchronous: the face
// tracker runs it on its worker thread; one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <opencv2/core.hpp>

#include "engine/vision/face_detector.hpp"
#include "engine/vision/face_landmarker.hpp"
#include "engine/vision/face_models.hpp"
#include "engine/vision/face_pose.hpp"
#include "engine/vision/landmark_smoother.hpp"

namespace engine::vision {

/// What runs the landmark model (the same weights either way).
enum class LandmarkInference { OpenCV, Xnnpack };

struct FaceTrackerSettings {
  /// Folder with the model files (scripts/models fills the default one).
  std::filesystem::path modelFolder = DefaultModelFolder();
  /// Most faces tracked at once.
  int maxFaces = 2;
  /// The 256×256 detector, which also finds small faces (from under 30 px) and faces cut by
  /// the picture's edge (down to about 55 % in view), at about 4 times the cost; the default
  /// 128×128 one misses faces under about 65 px and those less than about 80 % in view.
  bool longRange = false;
  /// The landmark model on XNNPACK (from the TFLite file) or on OpenCV's DNN module (from
  /// the converted ONNX file).
  LandmarkInference landmarkInference = LandmarkInference::Xnnpack;
  /// Threads inference runs on, the tracker's worker included: 1 keeps it all on the worker.
  /// OpenCV's thread count is one for the whole process: making a tracker sets it to this.
  int threads = 1;
  /// Seconds between searches for new faces while fewer than maxFaces are tracked; the first
  /// picture, and one in which a track ended, are always searched.
  double searchInterval = 0.2;
  /// Detection score a new face needs, 0..1.
  float detectionThreshold = 0.5f;
  /// Face-present score below which a track ends, 0..1.
  float presenceThreshold = 0.5f;
  /// Smooth the landmarks over time (the meshes handed out; tracking itself uses the raw fit).
  bool smoothing = true;
  SmoothingSettings smoothingSettings;
  /// The camera's horizontal field of view, degrees, for the pose.
  float horizontalFieldOfView = 60.0f;
};

struct TrackedFace {
  /// Stays the same while the face is tracked; a face found again gets a new one.
  int id = 0;
  /// The 468 landmarks: x, y in picture pixels from the top-left corner (y down), z the depth
  /// in the same scale (negative toward the camera). Vertex i of the canonical mesh is landmark i.
  std::vector<glm::vec3> landmarks;
  /// x and y divided by the picture's width and height (0..1 inside the picture).
  std::vector<glm::vec2> normalized;
  /// Face-present score of this frame's fit, 0..1.
  float presence = 0;
  /// Roll of the face in the picture, degrees, clockwise on screen (0 for an upright face;
  /// fitted over all landmarks).
  float roll = 0;
  FacePose pose;
};

struct FaceTrackingResult {
  /// The number Submit gave the picture, and the time it was given with.
  std::uint64_t frame = 0;
  double time = 0;
  int width = 0;
  int height = 0;
  /// Focal length in pixels the poses were computed with.
  float focalPixels = 0;
  std::vector<TrackedFace> faces;
  /// Whether the detector ran on this picture.
  bool detected = false;
};

class FacePipeline {
public:
  /// Loads the models with their sums checked; nullptr and `error` (one line) when one is
  /// missing, has a wrong sum or cannot be read as a model.
  static std::unique_ptr<FacePipeline> Create(const FaceTrackerSettings& settings, std::string& error);

  /// Tracks the faces of an RGB picture (8 bits per channel) taken at `time` seconds.
  FaceTrackingResult Process(const cv::Mat& rgb, double time);

  /// Forgets every track (the next picture starts with a detection).
  void Reset() {
    tracks.clear();
    lastSearch.reset();
  }

  const CanonicalFace& Canonical() const { return canonical; }
  FaceDetector& Detector() { return *detector; }
  FaceLandmarker& Landmarker() { return *landmarker; }

private:
  struct Track {
    int id;
    std::vector<cv::Point3f> raw;
    float presence;
    LandmarkSmoother smoother;
    double time;
    /// The turn of the crop the last fit was made in, radians.
    float cropRotation;
    /// This picture's shift from the previous fit, in region sizes.
    float motion = 0;
    /// Moved far or did not settle: kept only if the detector sees a face there.
    bool unconfirmed = false;
    /// A second fit from where the first went agreed with it (else the detection re-seeds it).
    bool settled = true;
  };
  FacePipeline(const FaceTrackerSettings& settings, CanonicalFace canonical, std::unique_ptr<FaceDetector> detector,
               std::unique_ptr<FaceLandmarker> landmarker);
  bool Present(const FaceLandmarker::Fit& fit) const;
  /// The mesh fitted from a detection; nothing when the fit finds no face there.
  std::optional<FaceLandmarker::Fit> FitDetection(const cv::Mat& rgb, const FaceDetection& detection);
  /// Fits the track's face from its previous mesh; false when the face is not there any more.
  bool Follow(Track& track, const cv::Mat& rgb);
  TrackedFace Describe(Track& track, double time, cv::Size picture, float focalPixels);
  float Roll(const std::vector<cv::Point3f>& points) const;

  FaceTrackerSettings settings;
  CanonicalFace canonical;
  std::vector<cv::Point3f> canonicalInCameraAxes;
  std::unique_ptr<FaceDetector> detector;
  std::unique_ptr<FaceLandmarker> landmarker;
  std::vector<Track> tracks;
  int nextId = 1;
  std::optional<double> lastSearch;
};

}  // namespace engine::vision
