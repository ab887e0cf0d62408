// The system's share sheet: hands a picture and a text to whatever the user picks. The
// desktop backend writes the picture as a PNG file into the data folder (shared/share-N.png,
// N counting up past the files already there) and logs its path and the text; the recording
// backend keeps a copy of each picture and text, for headless runs and tests.
// An engine service; main thread only. The picture is read during the call only.
#pragma once

#include "engine/render/texture.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class ShareSheet {
public:
  virtual ~ShareSheet() = default;
  /// Shares `picture` with `text` (which may be empty); failures are log lines.
  virtual void Share(const Texture& picture, std::string_view text) = 0;
};

class DesktopShareSheet final : public ShareSheet {
public:
  explicit DesktopShareSheet(std::filesystem::path dataFolder) : folder(std::move(dataFolder) / "shared") {}
  void Share(const Texture& picture, std::string_view text) override;

private:
  std::filesystem::path folder;
};

class RecordingShareSheet final : public ShareSheet {
public:
  struct Shared {
    Texture picture;
    std::string text;
  };
  void Share(const Texture& picture, std::string_view text) override;
  /// Everything shared, in order.
  std::vector<Shared> shared;
};

}  // namespace engine
