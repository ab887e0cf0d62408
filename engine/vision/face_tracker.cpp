#include "engine/vision/face_tracker.hpp"

#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"

#include <dlfcn.h>

namespace engine::vision {

namespace {

using CreateWorker = FaceTracker::Worker* (*)(const FaceTrackerSettings& settings, std::string& error);

// The library's entry point, loaded on the first call; nullptr (with `error` set) when it
// cannot be loaded.
CreateWorker LoadLibrary(std::string& error) {
  struct Loaded {
    CreateWorker create = nullptr;
    std::string problem;
  };
  static const Loaded library = [] {
    Loaded loaded;
    if (void* handle = dlopen(FANAR_FACE_TRACKING_LIBRARY, RTLD_NOW | RTLD_LOCAL))
      loaded.create = reinterpret_cast<CreateWorker>(dlsym(handle, "FaceTrackingLibraryCreateWorker"));
    if (!loaded.create) {
      const char* why = dlerror();
      loaded.problem = std::string("the face-tracking library cannot be loaded: ") + (why ? why : "entry point missing");
    }
    return loaded;
  }();
  if (!library.create) error = library.problem;
  return library.create;
}

}  // namespace

std::filesystem::path DefaultModelFolder() { return FANAR_MODELS_DIR; }

ImageView ViewOf(const Texture& texture) {
  return {texture.Pixels().data(), texture.Width(), texture.Height(), 0,
          texture.Format() == TextureFormat::RGBA32 ? PixelFormat::RGBA : PixelFormat::RGB, true};
}

FaceTracker::FaceTracker(const FaceTrackerSettings& settings) {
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
  static const CanonicalFace none;
  return worker ? worker->Canonical() : none;
}

}  // namespace engine::vision
