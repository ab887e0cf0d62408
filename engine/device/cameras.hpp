// The device's cameras as an engine service: the list of cameras (name, front-facing) and
// the opening of one by name for a CameraTexture, whose picture it updates at the start of
// every frame. Cameras are the machine's webcams (/dev/video*, read through OpenCV) and
// file cameras, which show a video or image file as a camera would (a video loops; which
// frame shows is chosen from the game time since the camera started, so a run on the
// simulated clock sees the same pictures every time). Without any, the device has no camera.
// Main thread only; owned by the Engine, and outlives every CameraTexture made with it.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/device/camera_texture.hpp"
#include "engine/device/webcam.hpp"

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace engine {

class Cameras final : public Subsystem {
public:
  explicit Cameras(const Engine& engine) : engine(engine) {}

  /// The cameras in the order they were added.
  std::vector<CameraDevice> Devices() const;

  /// Adds the machine's video capture devices. V4L2 does not say which way a webcam faces:
  /// they are listed as back cameras, the only kind a desktop has to show behind a game.
  void AddWebcams();
  /// Adds a camera `name` that shows the video or image `file`; an empty path gives no
  /// picture until SetFile names one.
  void AddFileCamera(std::string name, std::filesystem::path file, bool isFrontFacing = false);
  /// Opens a camera's stream for a texture that starts to play; nullptr after a log line.
  using Opener = std::function<std::unique_ptr<FrameStream>(const CameraTexture&)>;
  /// Adds a camera of another kind (a platform's own, a camera mounted turned or mirrored).
  void AddCamera(CameraDevice device, Opener open);

  /// From now on the file camera `name` shows `file`: textures that play it (or were asked
  /// to and could not) start the new file at once. False (and a log line) when there is no file camera of that name.
  bool SetFile(std::string_view name, const std::filesystem::path& file);

  /// The stream of camera `name` for a texture starting to play; nullptr with one log line
  /// when there is no such camera or it cannot be opened.
  std::unique_ptr<FrameStream> Open(const CameraTexture& texture);

  void EarlyFrame() override;

private:
  friend class CameraTexture;
  struct Entry {
    CameraDevice device;
    Opener open;                 // other cameras
    bool isFile = false;
    std::filesystem::path file;  // file cameras
    int webcamIndex = -1;        // webcams: the N of /dev/videoN
    std::weak_ptr<WebcamReader> reader;  // webcams: the open device, shared by its textures
  };
  Entry* Find(std::string_view name);

  const Engine& engine;
  std::vector<Entry> entries;
  std::vector<CameraTexture*> textures;  // every live texture, in creation order
};

}  // namespace engine
