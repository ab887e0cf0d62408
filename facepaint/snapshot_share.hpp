// The face-paint camera's share controller: takes a snapshot of the screen inside the share
// panel's area, writes it as a PNG into the data folder, previews it with share and close
// controls and shares it through the share sheet with the bundle's share text on the
// clipboard. It also handles the back key in the camera scene, the scene's back and quit
// actions, and the check that reloads the content when the stored address has changed.
// Main thread only; lives with the camera scene.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/render/texture.hpp"

#include <memory>
#include <string>

namespace engine {
class Button;
class CanvasGroup;
}  // namespace engine

namespace Facepaint {

class NativeShare : public engine::Component {
public:
  std::string ScreenshotName = "screenshot.png";
  std::string screenShotPath;  ///< set at start: the data folder + "/" + ScreenshotName
  // Scene references, set when the scene is built.
  engine::CanvasGroup* shareScreenCG = nullptr;
  engine::Button* clickButton = nullptr;
  engine::Button* backButton = nullptr;
  engine::CanvasGroup* shareScreenOrClose = nullptr;
  // Found by name at start.
  engine::GameObject* SharePanel = nullptr;
  engine::GameObject* ScreenshotImage = nullptr;
  engine::GameObject* ShareOrClose = nullptr;
  std::shared_ptr<engine::Texture> texture;  ///< the current snapshot

  void Start() override;
  void Update() override;

  void ShareScreenshotWithText(std::string text);
  void ShowPreview();
  engine::Routine TakeSnapshot();
  void Share();
  void Share(std::string shareText, std::string imagePath, std::string url, std::string subject);
  void Close();
  void Back();
  void Quit();
  void CheckURLAfterSeconds();
  void Dump(nlohmann::json& fields) const override;

private:
  void BackToCameraState();
  void ReleaseUnusedAssets();

  engine::PendingWrite snapshotFile;  // the snapshot's PNG, written while the preview shows
};

}  // namespace Facepaint
