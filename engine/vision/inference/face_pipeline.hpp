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

#include "engine/vision/face_tracker.hpp"
#include "engine/vision/inference/face_detector.hpp"
#include "engine/vision/inference/face_landmarker.hpp"
#include "engine/vision/inference/face_models.hpp"
#include "engine/vision/inference/face_pose.hpp"
#include "engine/vision/inference/landmark_smoother.hpp"

namespace engine::vision {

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
