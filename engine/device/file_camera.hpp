// Video and image files standing in for a camera. A video plays at its own frame rate and
// loops; the frame shown is the one due at the game time since the camera started, read in
// order (rewinding to loop), so the same run shows the same frames whatever the machine's
// speed. An image shows as one still picture. Main thread only.
#pragma once

#include "engine/device/camera_texture.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace engine {

// How much picture a camera file may hold, judged from a still's header or a video's container
// before anything in it is decoded, so a small file that claims a huge picture costs nothing.
/// Widest and tallest picture, in pixels: the largest texture.
constexpr int kMaximumCameraSide = 16384;
/// Pixels in one picture: 50 million (a phone's largest photos), 150 MB once decoded.
constexpr std::uint64_t kMaximumCameraPixels = 50'000'000;
/// Bytes of a still image file, read whole before its header is: 256 MiB.
constexpr std::uintmax_t kMaximumStillBytes = std::uintmax_t{256} << 20;

/// The stream of `file`; nullptr with one log line naming it when it is missing, past the
/// limits above, not a video or image OpenCV can read, or has no frame.
std::unique_ptr<FrameStream> OpenFileStream(const std::filesystem::path& file);

/// Why `file` cannot be a camera's for what its header or container claims ("camera FILE:
/// ...": a picture past the limits above, a still whose header cannot be read), as
/// OpenFileStream checks before it decodes anything; empty when the claim is within them or
/// the file is no picture at all (opening the camera says so). Loads the video library.
std::string CameraFileRefusal(const std::filesystem::path& file);

}  // namespace engine
