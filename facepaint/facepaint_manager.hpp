// The face-paint experience's manager: one per app process, kept alive across scene loads.
// It reads the content address the host stored, fetches the bundle manifest, loads the
// face-paint bundle from the cache or the network, shows the splash that fits the screen and
// opens the camera scene; failures show on the start-up scene's alert label and warning
// panel. The catalogue and the share controller reach it through `instance`.
// Main thread only.
#pragma once

#include "engine/content/content_bundle.hpp"
#include "engine/core/component.hpp"
#include "engine/core/routine.hpp"
#include "engine/render/sprite.hpp"

#include <memory>
#include <string>

namespace engine {
class CanvasGroup;
class Text;
}  // namespace engine

namespace Facepaint {

class GameManager : public engine::Component {
public:
  /// The manager registered first; later ones remove themselves at start.
  static inline GameManager* instance = nullptr;

  std::string assetBundleName = "facepaintbundle";
  std::string teamID;
  engine::GameObject* AlertText = nullptr;     ///< found by name at start
  engine::GameObject* WarningPanel = nullptr;  ///< found by name at start
  std::string aspectRatio;                     ///< the screen's ratio, e.g. "9:16"
  std::shared_ptr<engine::ContentBundle> asset_bundle;
  std::string assetDownloadURL;
  bool reloadedAssets = false;
  std::string HashTagText;

  void SetTeamID(std::string _teamID);
  std::string GetTeamID() const { return teamID; }
  void LoadAssetBundleURL();
  engine::Routine AssetBundleRoutine();
  engine::Routine Initialize();
  engine::Routine DownloadAssetBundle();
  void LoadSplashImage();
  void LoadNextScene();
  void ReportError();
  void Back();
  /// The host pausing or resuming the app: logged only.
  void OnApplicationPause(bool paused);

  void Start() override;
  void OnDestroy() override;
  void Dump(nlohmann::json& fields) const override;

private:
  void RaiseWarningPanel();

  std::shared_ptr<engine::Sprite> _splash;
};

}  // namespace Facepaint
