/*
 * Forwards tracking calls to a Worker made by a separately loaded library. The constructor is the
 * one place a worker is created; if that fails, it stays null for the tracker's life and the calls
 * return empty results or do nothing.
 */
#include "engine/vision/face_tracker.hpp"

#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"

#include "engine/platform/loaded_library.hpp"

namespace engine::vision {

namespace {

using CreateWorker = FaceTracker::Worker* (*)(const FaceTrackerSettings& settings, std::string& error);

// The library's entry point, loaded on the first call; nullptr (with `error` set) when it
// cannot be loaded.
CreateWorker LoadLibrary(std::string& error) {
  struct Entry {
    CreateWorker create = nullptr;
    std::string problem;
  };
  // A function-local static runs this once per process, so a failed load is remembered too: later
  // trackers get the same problem text without another attempt.
  static const Entry library = [] {
    LoadedLibrary loaded(FANAR_FACE_TRACKING_LIBRARY);
    Entry entry;
    loaded.Find(entry.create, "FaceTrackingLibraryCreateWorker");
    if (!loaded.Problem().empty()) entry.problem = "the face-tracking library cannot be loaded: " + loaded.Problem();
    return entry;
  }();
  if (!library.create) error = library.problem;
  return library.create;
}

}  // namespace

std::filesystem::path DefaultModelFolder() { return FANAR_MODELS_DIR; }

ImageView ViewOf(const Texture& texture) {
  // The 0 is the stride, meaning packed rows, and the final true marks them as stored bottom row
  // first.
  return {texture.Pixels().data(), texture.Width(), texture.Height(), 0,
          texture.Format() == TextureFormat::RGBA32 ? PixelFormat::RGBA : PixelFormat::RGB, true};
}

FaceTracker::FaceTracker(const FaceTrackerSettings& settings) {
  // Either step can leave the worker null, and both report through the same error string.
  if (const CreateWorker create = LoadLibrary(error)) worker.reset(create(settings, error));
  if (!worker) Log::Error("face tracker: " + error);
}

FaceTracker::~FaceTracker() = default;

std::optional<std::uint64_t> FaceTracker::Submit(const ImageView& image, double time) {
  if (!worker) return std::nullopt;
  return worker->Submit(image, time);
}

std::shared_ptr<const FaceTrackingResult> FaceTracker::Latest() { return worker ? worker->Latest() : nullptr; }

std::shared_ptr<const FaceTrackingResult> FaceTracker::WaitFor(std::uint64_t frame, std::chrono::milliseconds limit) {
  return worker ? worker->WaitFor(frame, limit) : nullptr;
}

void FaceTracker::Reset() {
  if (worker) worker->Reset();
}

const CanonicalFace& FaceTracker::Canonical() const {
  // The function returns a reference, so the empty face must outlive the call.
  static const CanonicalFace none;
  return worker ? worker->Canonical() : none;
}

}  // namespace engine::vision
