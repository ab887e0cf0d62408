// A live camera picture: one of the device's cameras opened by name with a requested size
// and frame rate, whose picture the Cameras service copies into a Texture once per frame
// while it plays. Where the pictures come from is a FrameStream (a webcam, a video or image
// file standing in for a camera). Main thread only; a CameraTexture must not outlive the
// Cameras service it was made with.
#pragma once

#include "engine/render/texture.hpp"

#include <memory>
#include <string>

namespace engine {

class Cameras;

/// One entry of the device's camera list.
struct CameraDevice {
  std::string name;
  bool isFrontFacing = false;
};

/// The pictures of one opened camera.
class FrameStream {
public:
  virtual ~FrameStream() = default;
  /// Writes into `picture` the picture due `elapsed` game seconds after the camera started
  /// playing, when it differs from the one written last; false when there is nothing new.
  virtual bool Next(double elapsed, Texture& picture) = 0;
  /// Degrees clockwise that the picture must be turned to be upright.
  virtual int RotationAngle() const { return 0; }
  virtual bool VerticallyMirrored() const { return false; }
  /// The stream has stopped for good (a log line said why).
  virtual bool Failed() const { return false; }
};

class CameraTexture {
public:
  /// The size a camera texture reports until its first picture arrives.
  static constexpr int kPlaceholderSide = 16;

  /// The camera `deviceName` of `cameras`, not yet playing. The camera delivers the size
  /// and frame rate it supports closest to the requested ones.
  CameraTexture(Cameras& cameras, std::string deviceName, int requestedWidth, int requestedHeight,
                int requestedFPS = 30);
  ~CameraTexture();
  CameraTexture(const CameraTexture&) = delete;
  CameraTexture& operator=(const CameraTexture&) = delete;

  const std::string& DeviceName() const { return deviceName; }
  const int requestedWidth;
  const int requestedHeight;
  const int requestedFPS;

  /// Opens the camera and starts its pictures; when it cannot be opened, one log line says
  /// why and the texture stays stopped (a file camera given a new file tries again).
  void Play();
  /// Closes the camera; the last picture stays in the texture.
  void Stop();
  bool IsPlaying() const { return stream != nullptr; }

  /// The picture's size in pixels (the placeholder's until the first picture).
  int Width() const { return picture->Width(); }
  int Height() const { return picture->Height(); }
  bool VideoVerticallyMirrored() const { return stream && stream->VerticallyMirrored(); }
  /// Degrees clockwise that the picture must be turned to be upright.
  int VideoRotationAngle() const { return stream ? stream->RotationAngle() : 0; }
  /// A new picture arrived in this frame.
  bool DidUpdateThisFrame() const { return updatedInFrame; }

  /// The picture, rows bottom-up (RGB24); the same texture for the camera's life.
  const std::shared_ptr<Texture>& Picture() const { return picture; }

private:
  friend class Cameras;
  /// Takes the picture due at game time `now`.
  void Update(double now);
  /// Opens the camera again from its first picture.
  void Restart();

  Cameras& cameras;
  std::string deviceName;
  std::shared_ptr<Texture> picture;
  std::unique_ptr<FrameStream> stream;
  double startedAt = 0;
  bool playRequested = false;  // Play was called and Stop was not
  bool updatedInFrame = false;
};

}  // namespace engine
