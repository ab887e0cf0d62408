// The video and image decoding behind file cameras and webcams (OpenCV's video and image
// readers, with FFmpeg, GStreamer and GDAL behind them) is a library of its own, loaded when
// the first camera opens: loading it costs ~0.15 s of CPU and ~50 MB, which a run without a
// camera never pays. Its code is in engine/device/video/. Main thread only.
#pragma once

#include "engine/device/camera_texture.hpp"
#include "engine/device/webcam.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace engine {

struct VideoLibrary {
  FrameStream* (*openFileStream)(const std::filesystem::path& file);
  void (*checkFile)(const std::filesystem::path& file, std::string& refusal);
  FrameStream* (*openWebcam)(const Webcam& webcam, int width, int height, int framesPerSecond,
                             std::weak_ptr<WebcamReader>& reader);

  /// The library, loaded on the first call; nullptr (with one log line, once) when it cannot be.
  static const VideoLibrary* Load();
};

}  // namespace engine
