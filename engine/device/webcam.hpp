// The machine's webcams: the V4L2 video capture devices, and streams that read one on a
// thread of its own (a read waits for the camera's next frame, which the frame loop must
// not) and hand the newest frame to the main thread. A device opens once: every texture on
// it shares the one reader, in the mode the first asked for, and the reader's thread ends
// with the last of them.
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

class WebcamReader;

/// A stream of /dev/video`index`, sharing `reader` when it is still open, else opening the
/// device asking for the given size and rate (and keeping the new reader there); nullptr
/// with one log line when it cannot be opened.
std::unique_ptr<FrameStream> OpenWebcam(const Webcam& webcam, int width, int height, int framesPerSecond,
                                        std::weak_ptr<WebcamReader>& reader);

}  // namespace engine
