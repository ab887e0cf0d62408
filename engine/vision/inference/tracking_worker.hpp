// The face tracker's work inside the face-tracking library: a thread that runs the
// face-tracking steps (FacePipeline) on the newest picture handed to it, with the contract of
// engine/vision/face_tracker.hpp. The library hands one out through its entry point
// FaceTrackingLibraryCreateWorker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "engine/vision/face_tracker.hpp"
#include "engine/vision/inference/face_pipeline.hpp"

namespace engine::vision {

class TrackingWorker final : public FaceTracker::Worker {
public:
  /// Loads the models (on this thread) and starts the thread; nullptr and `error` (one line)
  /// when a model is missing, has a wrong sum or cannot be read.
  static std::unique_ptr<TrackingWorker> Create(const FaceTrackerSettings& settings, std::string& error);
  ~TrackingWorker() override;

  std::optional<std::uint64_t> Submit(const ImageView& image, double time) override;
  std::shared_ptr<const FaceTrackingResult> Latest() override;
  std::shared_ptr<const FaceTrackingResult> WaitFor(std::uint64_t frame, std::chrono::milliseconds limit) override;
  void Reset() override;
  const CanonicalFace& Canonical() const override { return pipeline->Canonical(); }

private:
  explicit TrackingWorker(std::unique_ptr<FacePipeline> pipeline);
  void Work();

  std::unique_ptr<FacePipeline> pipeline;  // used by the thread only once it runs
  bool badPictureLogged = false;
  std::uint64_t submitted = 0;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable finished;  // a result was published
  struct Pending {
    cv::Mat picture;
    PixelFormat format;
    bool bottomUp;
    int rotation;
    bool mirrored;
    std::uint64_t frame;
    double time;
  };
  std::optional<Pending> pending;
  std::shared_ptr<const FaceTrackingResult> latest;
  std::string workerError;
  bool resetRequested = false;
  bool stopping = false;
  std::thread worker;
};

}  // namespace engine::vision
