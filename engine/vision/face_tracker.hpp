// Live face tracking for the camera: the frame loop hands each new picture to a worker thread
// that fits the faces and takes back the newest finished result, so a frame never waits for
// inference. The fitting (OpenCV's DNN module, XNNPACK, the models; engine/vision/inference/)
// is a library of its own, loaded when the first tracker is made: loading it costs ~13 ms of
// CPU and ~5 MB, which a run without the face-paint camera never pays.
//
// Threading contract: a FaceTracker is made, used and destroyed on one thread (the main
// thread). Submit copies the picture and returns at once; the worker takes only the newest
// picture not yet started, so pictures submitted while it is busy are skipped, never queued.
// Latest returns the newest finished result (shared, immutable; it stays valid after later
// calls). The worker never touches the log: problems it meets are logged by Latest on the
// calling thread. The destructor stops the worker and waits for the picture in progress.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace engine {
class Texture;
}

namespace engine::vision {

/// Number of landmarks and of canonical mesh vertices.
inline constexpr int FaceLandmarkCount = 468;

/// The model cache folder set when the project was configured (scripts/models fills it).
std::filesystem::path DefaultModelFolder();

/// The canonical face in its own frame: x across the face (landmark 33 at -x), y up, z out of the face
/// toward the viewer, in cm. UV v runs top-down (forehead about 0.107, chin about 0.954).
struct CanonicalFace {
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec2> uvs;
  std::vector<std::array<int, 3>> triangles;
};

/// Defaults tuned on a 30 frame/s test video: they halve a still face's jitter while a face
/// crossing the picture at about 4 face sizes per second lags by under 0.2 % of the eye
/// distance more than the raw fit.
struct SmoothingSettings {
  /// Cut-off frequency for a still face, Hz. Lower removes more jitter and lags more.
  float minCutoff = 0.3f;
  /// How fast the cut-off rises with the face's speed, Hz per (face size per second).
  /// Higher follows quick moves more closely and keeps more jitter.
  float beta = 40.0f;
  /// Cut-off of the speed estimate itself, Hz.
  float derivativeCutoff = 3.0f;
};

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

struct FacePose {
  /// Turns the canonical face's axes (x across the face, y up, z out of the face) into the
  /// camera's (x right, y down, z forward, as the picture's pixels run).
  glm::mat3 rotation{1.0f};
  /// Where the canonical face's origin lies in the camera's frame, cm (z is the distance).
  glm::vec3 translation{0.0f};
  /// Pixels per canonical centimetre at the face (for drawing the face in picture pixels).
  float scale = 0;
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
  /// Loads the face-tracking library (once), the models (on this thread) and starts the
  /// worker. When the library cannot be loaded or a model is missing or has a wrong sum, one
  /// error line is logged, Ready() is false and Submit takes nothing.
  explicit FaceTracker(const FaceTrackerSettings& settings = {});
  ~FaceTracker();
  FaceTracker(const FaceTracker&) = delete;
  FaceTracker& operator=(const FaceTracker&) = delete;

  bool Ready() const { return worker != nullptr; }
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

  /// The tracker's work as the face-tracking library does it (TrackingWorker there), with
  /// the contract above.
  class Worker {
  public:
    virtual ~Worker() = default;
    virtual std::optional<std::uint64_t> Submit(const ImageView& image, double time) = 0;
    virtual std::shared_ptr<const FaceTrackingResult> Latest() = 0;
    virtual std::shared_ptr<const FaceTrackingResult> WaitFor(std::uint64_t frame, std::chrono::milliseconds limit) = 0;
    virtual void Reset() = 0;
    virtual const CanonicalFace& Canonical() const = 0;
  };

private:
  std::string error;
  std::unique_ptr<Worker> worker;
};

}  // namespace engine::vision
