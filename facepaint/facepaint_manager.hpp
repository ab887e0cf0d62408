// The face-paint experience's manager: one at a time, kept alive across scene loads.
// It reads the content address the host stored, fetches the bundle manifest, loads the
// face-paint bundle from the cache or the network, shows the splash that fits the screen and
// opens the camera scene; failures show on the start-up scene's alert label and warning
// panel. The catalogue and the share controller reach it through `instance`. It lasts until the
// module returns to the host; a later visit meets a new one, as a new app process would.
// Main thread only.
#pragma once

#include "engine/content/content_bundle.hpp"
#include "engine/core/component.hpp"
#include "engine/core/game_object.hpp"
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
  /// Found by name at start; they go with the start-up scene, the manager does not.
  engine::Ref<engine::GameObject> AlertText;
  engine::Ref<engine::GameObject> WarningPanel;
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
  /// The app paused or resumed: logged only.
  void OnApplicationPause(bool paused) override;

  void Start() override;
  /// Back at the launcher scene the module has returned to the host: the experience ends
  /// (this manager and the catalogue loader go), so that the next visit starts it afresh.
  void Update() override;
  void OnDestroy() override;
  void Dump(nlohmann::json& fields) const override;

private:
  void RaiseWarningPanel();

  std::shared_ptr<engine::Sprite> _splash;
};

}  // namespace Facepaint
