// Live face tracking for the camera: the frame loop hands each new picture to a worker thread
// that fits the faces (FacePipeline) and takes back the newest finished result, so a frame
// never waits for inference.
//
// Threading contract: a FaceTracker is made, used and destroyed on one thread (the main
// thread). Submit copies the picture and returns at once; the worker takes only the newest
// picture not yet started, so pictures submitted while it is busy are skipped, never queued.
// Latest returns the newest finished result (shared, immutable; it stays valid after later
// calls). The worker never touches the log: problems it meets are logged by Latest on the
// calling thread. The destructor stops the worker and waits for the picture in progress.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/vision/face_pipeline.hpp"

namespace engine {
class Texture;
}

namespace engine::vision {

enum class PixelFormat { Gray, RGB, BGR, RGBA, BGRA };

/// A picture owned by the caller, 8 bits per channel.
struct ImageView {
  const unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  /// Bytes from one row to the next; 0 for rows packed one after another.
  int stride = 0;
  PixelFormat format = PixelFormat::RGB;
  /// Rows stored bottom row first (as engine::Texture keeps them).
  bool bottomUp = false;
  /// Degrees clockwise (0, 90, 180 or 270) that the picture is turned to be upright before
  /// tracking: results are in the upright picture's pixels.
  int rotation = 0;
  /// The upright picture is tracked mirrored left to right (a front camera shown as a mirror).
  bool mirrored = false;
};

/// A view of a texture's pixels (valid while the texture is unchanged).
ImageView ViewOf(const Texture& texture);

class FaceTracker {
public:
  /// Loads the models (on this thread) and starts the worker. When a model is missing or has
  /// a wrong sum, one error line is logged, Ready() is false and Submit takes nothing.
  explicit FaceTracker(const FaceTrackerSettings& settings = {});
  ~FaceTracker();
  FaceTracker(const FaceTracker&) = delete;
  FaceTracker& operator=(const FaceTracker&) = delete;

  bool Ready() const { return pipeline != nullptr; }
  /// Why the tracker is not ready ("" when it is).
  const std::string& Error() const { return error; }

  /// Hands a picture taken at `time` seconds to the worker; its frame number, or nothing when
  /// the tracker is not ready or the picture is empty or malformed (logged once until a good
  /// picture comes).
  std::optional<std::uint64_t> Submit(const ImageView& image, double time);
  /// The newest finished result; nullptr before the first.
  std::shared_ptr<const FaceTrackingResult> Latest();
  /// Waits at most `limit` for the result of picture `frame` (or of a newer one) and returns
  /// the newest result then; nullptr when none came in time. For runs on a simulated clock,
  /// whose frames must see the same results whatever the machine's speed.
  std::shared_ptr<const FaceTrackingResult> WaitFor(std::uint64_t frame, std::chrono::milliseconds limit);
  /// Forgets every track; the next picture starts with a detection.
  void Reset();

  /// The canonical mesh the landmarks deform (texture coordinates and triangles); empty when
  /// the tracker is not ready.
  const CanonicalFace& Canonical() const;

private:
  void Work();

  std::string error;
  std::unique_ptr<FacePipeline> pipeline;  // used by the worker only once it runs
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
