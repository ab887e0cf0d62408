/*
 * Finds cameras by asking the /dev/videoN nodes for their capabilities, and opens one through the
 * video library. The number in the node's name becomes the index that the library opens.
 */
#include "engine/device/webcam.hpp"

#include "engine/device/video_library.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace engine {

std::vector<Webcam> ListWebcams() {
  std::vector<Webcam> webcams;
  std::error_code status;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", status)) {
    const std::string node = entry.path().string();
    const std::string file = entry.path().filename().string();
    // Size 5 is a bare "video", which would leave std::stoi no digits to parse.
    if (!file.starts_with("video") || file.size() == 5 ||
        !std::all_of(file.begin() + 5, file.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int descriptor = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) continue;
    v4l2_capability capability{};
    const bool queried = ::ioctl(descriptor, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(descriptor);
    // With the flag set, device_caps describes this node alone; capabilities covers the whole
    // device, so a metadata node would pass as a camera.
    const std::uint32_t caps =
        capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
    // Webcams also show metadata nodes, which capture nothing.
    if (!queried || !(caps & V4L2_CAP_VIDEO_CAPTURE)) continue;
    // The array's size bounds the length, so a name without a terminator is not read past its end.
    const std::string card(reinterpret_cast<const char*>(capability.card),
                           strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
    webcams.push_back({card + " (" + node + ")", std::stoi(file.substr(5))});
  }
  // Directory order is unspecified; by number, video2 comes before video10.
  std::sort(webcams.begin(), webcams.end(), [](const Webcam& a, const Webcam& b) { return a.index < b.index; });
  return webcams;
}

std::unique_ptr<FrameStream> OpenWebcam(const Webcam& webcam, int width, int height, int framesPerSecond,
                                        std::weak_ptr<WebcamReader>& reader) {
  const VideoLibrary* library = VideoLibrary::Load();
  return std::unique_ptr<FrameStream>(library ? library->openWebcam(webcam, width, height, framesPerSecond, reader) : nullptr);
}

}  // namespace engine
