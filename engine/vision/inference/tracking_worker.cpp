/*
 * Hands pictures from a submitting thread to one background thread through a single slot: Submit
 * copies a picture into `pending`, Work takes it out, turns it into upright RGB, runs the pipeline
 * and publishes the outcome in `latest`. A picture still waiting when the next arrives is
 * overwritten, so a slow tracker skips frames instead of falling behind. One mutex guards the
 * slot, the published result, the error text and the two request flags, while the pipeline's
 * tracks are touched on the background thread alone.
 */
#include "engine/vision/inference/tracking_worker.hpp"

#include <opencv2/imgproc.hpp>

#include "engine/core/log.hpp"

namespace engine::vision {

namespace {

// A value outside the enum gives 0, which Submit rejects.
int Channels(PixelFormat format) {
  switch (format) {
    case PixelFormat::Gray: return 1;
    case PixelFormat::RGB:
    case PixelFormat::BGR: return 3;
    case PixelFormat::RGBA:
    case PixelFormat::BGRA: return 4;
  }
  return 0;
}

// The order matters: rows are put top-down first, then the picture is turned clockwise, then
// mirrored, so the mirror acts on the left and right of the upright picture. An RGB input shares
// its pixels with `picture`, so the flips may write into the job's own copy.
cv::Mat ToRgb(const cv::Mat& picture, PixelFormat format, bool bottomUp, int rotation, bool mirrored) {
  cv::Mat rgb;
  switch (format) {
    case PixelFormat::Gray: cv::cvtColor(picture, rgb, cv::COLOR_GRAY2RGB); break;
    case PixelFormat::RGB: rgb = picture; break;
    case PixelFormat::BGR: cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB); break;
    case PixelFormat::RGBA: cv::cvtColor(picture, rgb, cv::COLOR_RGBA2RGB); break;
    case PixelFormat::BGRA: cv::cvtColor(picture, rgb, cv::COLOR_BGRA2RGB); break;
  }
  if (bottomUp) cv::flip(rgb, rgb, 0);
  switch (rotation) {
    case 90: cv::rotate(rgb, rgb, cv::ROTATE_90_CLOCKWISE); break;
    case 180: cv::rotate(rgb, rgb, cv::ROTATE_180); break;
    case 270: cv::rotate(rgb, rgb, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    default: break;
  }
  if (mirrored) cv::flip(rgb, rgb, 1);
  return rgb;
}

}  // namespace

std::unique_ptr<TrackingWorker> TrackingWorker::Create(const FaceTrackerSettings& settings, std::string& error) {
  std::unique_ptr<FacePipeline> pipeline = FacePipeline::Create(settings, error);
  if (!pipeline) return nullptr;
  return std::unique_ptr<TrackingWorker>(new TrackingWorker(std::move(pipeline)));
}

// The thread starts in the body, once every member it uses has been constructed.
TrackingWorker::TrackingWorker(std::unique_ptr<FacePipeline> pipeline) : pipeline(std::move(pipeline)) {
  worker = std::thread([this] { Work(); });
}

TrackingWorker::~TrackingWorker() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  worker.join();
}

std::optional<std::uint64_t> TrackingWorker::Submit(const ImageView& image, double time) {
  const int channels = Channels(image.format);
  // A stride of 0 means tightly packed rows: 640 RGB pixels give 1920 bytes.
  const int stride = image.stride ? image.stride : image.width * channels;
  const bool quarterTurns = image.rotation % 90 == 0 && image.rotation >= 0 && image.rotation < 360;
  if (!image.pixels || image.width <= 0 || image.height <= 0 || channels == 0 || stride < image.width * channels ||
      !quarterTurns) {
    // One warning per run of bad pictures; the next good one arms it again.
    if (!badPictureLogged)
      Log::Warning("face tracker: skipping a picture of " + std::to_string(image.width) + "x" +
                   std::to_string(image.height) + " pixels with " + std::to_string(channels) +
                   " channels, a row stride of " + std::to_string(stride) + " bytes and a turn of " +
                   std::to_string(image.rotation) + " degrees");
    badPictureLogged = true;
    return std::nullopt;
  }
  badPictureLogged = false;
  const cv::Mat view(image.height, image.width, CV_8UC(channels), const_cast<unsigned char*>(image.pixels),
                     static_cast<size_t>(stride));
  // The clone lets the caller reuse its pixels once Submit returns. The counter is raised without
  // the lock, so calls to Submit must not overlap.
  Pending next{view.clone(), image.format, image.bottomUp, image.rotation, image.mirrored, ++submitted, time};
  {
    std::lock_guard lock(mutex);
    pending = std::move(next);
  }
  wake.notify_one();
  return submitted;
}

std::shared_ptr<const FaceTrackingResult> TrackingWorker::Latest() {
  std::string problem;
  std::shared_ptr<const FaceTrackingResult> result;
  {
    std::lock_guard lock(mutex);
    // Swapping empties the stored text, so a failure is logged once, and outside the lock.
    problem.swap(workerError);
    result = latest;
  }
  if (!problem.empty()) Log::Error("face tracker: " + problem);
  return result;
}

std::shared_ptr<const FaceTrackingResult> TrackingWorker::WaitFor(std::uint64_t frame, std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(mutex);
    // Compares with >= because an overwritten frame never gets a result of its own: waiting for 5
    // ends when 6 is published.
    if (!finished.wait_for(lock, limit, [&] { return latest && latest->frame >= frame; })) return nullptr;
  }
  return Latest();
}

void TrackingWorker::Reset() {
  std::lock_guard lock(mutex);
  // Only leaves a request, which Work carries out before its next picture; the published result
  // stays until then.
  resetRequested = true;
}

void TrackingWorker::Work() {
  for (;;) {
    Pending job;
    bool reset = false;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return stopping || pending; });
      if (stopping) return;
      job = std::move(*pending);
      pending.reset();
      reset = std::exchange(resetRequested, false);
    }
    if (reset) pipeline->Reset();
    auto result = std::make_shared<FaceTrackingResult>();
    std::string problem;
    try {
      *result = pipeline->Process(ToRgb(job.picture, job.format, job.bottomUp, job.rotation, job.mirrored), job.time);
    } catch (const cv::Exception& exception) {
      // A picture OpenCV cannot work on ends the tracks instead of the worker.
      pipeline->Reset();
      // The failed frame is still published, with its time and number, so a WaitFor on it does not
      // run into its limit.
      problem = "tracking failed on frame " + std::to_string(job.frame) + ": " + exception.msg;
      result->time = job.time;
    }
    result->frame = job.frame;
    {
      std::lock_guard lock(mutex);
      latest = std::move(result);
      if (!problem.empty()) workerError = problem;
    }
    finished.notify_all();
  }
}

}  // namespace engine::vision

// The entry point FaceTracker reaches through the loaded library; the worker is the caller's.
extern "C" __attribute__((visibility("default"))) engine::vision::FaceTracker::Worker* FaceTrackingLibraryCreateWorker(
    const engine::vision::FaceTrackerSettings& settings, std::string& error) {
  return engine::vision::TrackingWorker::Create(settings, error).release();
}
