// Video and image files standing in for a camera. A video plays at its own frame rate and
// loops; the frame shown is the one due at the game time since the camera started, read in
// order (rewinding to loop), so the same run shows the same frames whatever the machine's
// speed. An image shows as one still picture. Main thread only.
#pragma once

#include "engine/device/camera_texture.hpp"

#include <filesystem>
#include <memory>

namespace engine {

/// The stream of `file`; nullptr with one log line when it is missing, not a video or image
/// OpenCV can read, or has no frame.
std::unique_ptr<FrameStream> OpenFileStream(const std::filesystem::path& file);

}  // namespace engine
