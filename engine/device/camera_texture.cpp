/*
 * Joins the texture to the service's list for as long as it lives and treats holding a stream as
 * playing. Play and Restart get the stream from the service and note the game time, from which
 * Update works out how far into the stream the next picture is.
 */
#include "engine/device/camera_texture.hpp"

#include "engine/device/cameras.hpp"

#include <algorithm>

namespace engine {

CameraTexture::CameraTexture(Cameras& cameras, std::string deviceName, int requestedWidth, int requestedHeight,
                             int requestedFPS)
    : requestedWidth(requestedWidth),
      requestedHeight(requestedHeight),
      requestedFPS(requestedFPS),
      cameras(cameras),
      deviceName(std::move(deviceName)),
      picture(std::make_shared<Texture>(kPlaceholderSide, kPlaceholderSide, TextureFormat::RGB24)) {
  picture->name = this->deviceName;
  cameras.textures.push_back(this);
}

CameraTexture::~CameraTexture() { std::erase(cameras.textures, this); }

void CameraTexture::Play() {
  if (stream) return;
  // Set before opening, so that a texture whose camera fails to open still counts as asked to
  // play.
  playRequested = true;
  Restart();
}

void CameraTexture::Restart() {
  stream.reset();
  stream = cameras.Open(*this);
  startedAt = cameras.engine.time.time;
}

void CameraTexture::Stop() {
  playRequested = false;
  stream.reset();
}

void CameraTexture::Update(double now) {
  updatedInFrame = false;
  if (!stream) return;
  updatedInFrame = stream->Next(now - startedAt, *picture);
  if (updatedInFrame) picture->Apply();
  // playRequested stays true here, so Cameras::SetFile can still restart the texture.
  if (stream->Failed()) stream.reset();
}

}  // namespace engine
