/*
 * Carries out both ways of sharing: one saves the picture under a free numbered name on disk, the
 * other keeps it in memory with its text.
 */
#include "engine/platform/share_sheet.hpp"

#include "engine/core/log.hpp"

namespace engine {

void DesktopShareSheet::Share(const Texture& picture, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    Log::Error("share: cannot create " + folder.string() + ": " + error.message());
    return;
  }
  std::filesystem::path file;
  for (int number = 1;; ++number) {
    // Takes the first free number: with share-1.png and share-3.png present, the picture becomes
    // share-2.png.
    file = folder / ("share-" + std::to_string(number) + ".png");
    // `exists` also returns false on an error, which ends the loop.
    if (!std::filesystem::exists(file, error)) break;
  }
  if (picture.WritePNG(file)) Log::Info("share: picture " + file.string() + " with text '" + std::string(text) + "'");
}

void RecordingShareSheet::Share(const Texture& picture, std::string_view text) {
  shared.push_back({picture, std::string(text)});
  Log::Info("share: picture " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) +
            " with text '" + std::string(text) + "'");
}

}  // namespace engine
