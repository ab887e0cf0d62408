/*
 * Keeps webcams, file cameras and custom cameras in one list of entries and picks the way to open
 * one from the entry's fields. A texture comes here through Open when it starts, and EarlyFrame
 * then passes the game time to each registered texture. SetFile leads back into Open through
 * CameraTexture::Restart.
 */
#include "engine/device/cameras.hpp"

#include "engine/core/log.hpp"
#include "engine/device/file_camera.hpp"

namespace engine {

std::vector<CameraDevice> Cameras::Devices() const {
  std::vector<CameraDevice> devices;
  for (const Entry& entry : entries) devices.push_back(entry.device);
  return devices;
}

void Cameras::AddWebcams() {
  for (const Webcam& webcam : ListWebcams()) {
    Entry entry;
    entry.device = {webcam.name, false};
    entry.webcamIndex = webcam.index;
    entries.push_back(std::move(entry));
  }
}

void Cameras::AddFileCamera(std::string name, std::filesystem::path file, bool isFrontFacing) {
  Entry entry;
  entry.device = {std::move(name), isFrontFacing};
  entry.isFile = true;
  entry.file = std::move(file);
  entries.push_back(std::move(entry));
}

void Cameras::AddCamera(CameraDevice device, Opener open) {
  Entry entry;
  entry.device = std::move(device);
  entry.open = std::move(open);
  entries.push_back(std::move(entry));
}

bool Cameras::SetFile(std::string_view name, const std::filesystem::path& file) {
  Entry* entry = Find(name);
  if (!entry || !entry->isFile) {
    Log::Warning("camera: no file camera named '" + std::string(name) + "'");
    return false;
  }
  // Stored before the loop, because each Restart calls Open, which reads this path.
  entry->file = file;
  for (CameraTexture* texture : textures)
    if (texture->playRequested && texture->DeviceName() == name) texture->Restart();
  return true;
}

// The first match wins, so a second camera with the same name is listed by Devices but cannot be
// reached by name. The pointer goes into the vector and is good only until another entry is added.
Cameras::Entry* Cameras::Find(std::string_view name) {
  for (Entry& entry : entries)
    if (entry.device.name == name) return &entry;
  return nullptr;
}

std::unique_ptr<FrameStream> Cameras::Open(const CameraTexture& texture) {
  Entry* entry = Find(texture.DeviceName());
  if (!entry) {
    Log::Error("camera: no camera named '" + texture.DeviceName() + "'");
    return nullptr;
  }
  // An opener takes precedence; without one, an entry not marked as a file is taken for a webcam.
  if (entry->open) return entry->open(texture);
  if (!entry->isFile)
    return OpenWebcam({entry->device.name, entry->webcamIndex}, texture.requestedWidth, texture.requestedHeight,
                      texture.requestedFPS, entry->reader);
  if (entry->file.empty()) {
    Log::Warning("camera " + entry->device.name + ": no file to show yet");
    return nullptr;
  }
  return OpenFileStream(entry->file);
}

void Cameras::EarlyFrame() {
  for (CameraTexture* texture : textures) texture->Update(engine.time.time);
}

}  // namespace engine
