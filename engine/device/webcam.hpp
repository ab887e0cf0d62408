// The machine's webcams: the V4L2 video capture devices, and a stream that reads one on a
// thread of its own (a read waits for the camera's next frame, which the frame loop must
// not) and hands the newest frame to the main thread. The stream's thread ends with it.
#pragma once

#include "engine/device/camera_texture.hpp"

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Webcam {
  std::string name;  ///< the driver's card name and the device node, "HD Camera (/dev/video0)"
  int index = 0;     ///< the N of /dev/videoN
};

/// The devices under /dev that capture video, by node number.
std::vector<Webcam> ListWebcams();

/// Opens /dev/video`index` asking for the given size and rate; nullptr with one log line
/// when it cannot be opened.
std::unique_ptr<FrameStream> OpenWebcam(const Webcam& webcam, int width, int height, int framesPerSecond);

}  // namespace engine
