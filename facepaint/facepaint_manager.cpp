/*
 * Carries the experience from a stored address to the camera scene. Start claims the single
 * instance and calls LoadAssetBundleURL, whose coroutine runs Initialize and then
 * DownloadAssetBundle. From there reloadedAssets picks the way: a first load goes on to
 * LoadSplashImage and the next scene, a reload hands the bundle to the catalogue loader. The steps
 * share assetDownloadURL and asset_bundle, so their order matters.
 */
#include "facepaint/facepaint_manager.hpp"

#include "engine/content/content_bundle_manager.hpp"
#include "engine/core/assets.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "facepaint/catalogue_loader.hpp"
#include "shell/screen_ratio.hpp"
#include "shell/scene_dispatcher.hpp"

#include <nlohmann/json.hpp>

namespace Facepaint {

using engine::Log;

namespace {

constexpr const char* connectionMessage = "CHECK YOUR CONNECTION\nAND TRY AGAIN.";
// Scene indices. LoadNextScene adds one to the active index, so from the start-up scene it opens 1
// + 1 = 2.
constexpr int launcherScene = 0;
constexpr int startupScene = 1;

}  // namespace

void GameManager::Start() {
  const glm::vec2 ratio = AspectRatio::GetAspectRatio(engine().screenSize.x, engine().screenSize.y);
  // Whole terms, fractions dropped toward zero.
  aspectRatio = std::to_string(static_cast<long long>(ratio.x)) + ":" + std::to_string(static_cast<long long>(ratio.y));
  Log::Info("Aspect ratio: " + aspectRatio);
  // A later manager must return here, or the lines below would replace instance and start a second
  // download.
  if (instance) {
    engine().Destroy(gameObject());
    return;
  }
  instance = this;
  engine().DontDestroyOnLoad(gameObject());
  WarningPanel = engine().Find("WarningPanel");
  AlertText = engine().Find("AlertText");
  if (AlertText)
    if (auto* label = AlertText->GetComponent<engine::Text>()) label->text = "LOADING..";
  LoadAssetBundleURL();
}

void GameManager::Update() {
  // Checked on every update, so the manager, which outlives scene loads, ends itself once scene 0
  // is active.
  if (engine().ActiveScene() != launcherScene) return;
  Log::Info("face paint: back with the host; the next visit starts afresh");
  if (LoadAssetBundle* loader = LoadAssetBundle::Instance) engine().Destroy(loader->gameObject());
  engine().Destroy(gameObject());
}

void GameManager::OnDestroy() {
  // A duplicate that Start destroyed also comes through here; the comparison keeps it from
  // clearing the first manager's pointer.
  if (instance == this) instance = nullptr;
}

void GameManager::SetTeamID(std::string _teamID) {
  // Logged before the move, which may leave the parameter empty.
  Log::Info("Setting Team ID: " + _teamID);
  teamID = std::move(_teamID);
}

void GameManager::LoadAssetBundleURL() {
  assetDownloadURL = engine().Get<engine::PreferenceStore>().GetString("facepaint_url");
  if (!assetDownloadURL.empty()) {
    StartCoroutine(AssetBundleRoutine());
    return;
  }
  Log::Info("facepaint_url is not set");
  RaiseWarningPanel();
  ReportError();
}

engine::Routine GameManager::AssetBundleRoutine() {
  co_await Initialize();
  co_await DownloadAssetBundle();
}

engine::Routine GameManager::Initialize() {
  Log::Info("Initializing.....");
  auto& bundles = engine().Get<engine::ContentBundleManager>();
  bundles.SetBaseAddress(assetDownloadURL);
  // No operation means there is nothing to wait for. Success is not judged here:
  // DownloadAssetBundle looks for the manifest instead.
  if (std::optional<engine::ManifestOperation> operation = bundles.Initialize()) co_await *operation;
}

engine::Routine GameManager::DownloadAssetBundle() {
  Log::Info("Downloading......");
  auto& bundles = engine().Get<engine::ContentBundleManager>();
  if (!bundles.Manifest()) {
    Log::Info("Manifest Error");
    RaiseWarningPanel();
    ReportError();
    co_return;
  }
  while (!bundles.Cache().Ready()) co_await engine::NextFrame{};
  const std::string hash = bundles.Manifest()->GetAssetBundleHash(assetBundleName);
  // No separator is put between the base address and the platform folder, so a slash between them
  // has to come from one of those two strings.
  const std::string address = assetDownloadURL + engine::ContentBundleManager::PlatformFolderName() + "/" + assetBundleName;
  engine::BundleRequest request = bundles.LoadFromCacheOrDownload(address, hash);
  co_await request;
  if (!request.Error().empty()) {
    Log::Info("Error: " + request.Error());
    ReportError();
    co_return;
  }
  asset_bundle = request.AssetBundle();
  // NativeShare sets this flag when the stored address has changed. LoadSplashImage would end in
  // an error then, since it accepts only the start-up scene.
  if (reloadedAssets) {
    Log::Info("reloadingAssets");
    if (LoadAssetBundle* loader = LoadAssetBundle::Instance) loader->StartCoroutine(loader->LoadAssetsFromBundle(asset_bundle));
  } else {
    LoadSplashImage();
  }
}

void GameManager::LoadSplashImage() {
  static constexpr const char* mobile = "assets/images/splash/mobile_splash.png";
  const char* path = mobile;
  // The text is compared exactly, so equal ratios need their own entries: "10:16" and "5:8" are
  // both listed. Only "3:4" changes the path; an unlisted ratio such as "1:2" keeps the mobile
  // image.
  if (aspectRatio == "2:3" || aspectRatio == "10:16" || aspectRatio == "9:16" || aspectRatio == "3:5" || aspectRatio == "5:8") {
    Log::Info("Loading Mobilesplash");
  } else if (aspectRatio == "3:4") {
    Log::Info("Loading TabletSplash");
    path = "assets/images/splash/tablet_splash.png";
  } else {
    Log::Info("Default");
  }
  _splash = asset_bundle ? asset_bundle->LoadSprite(path) : nullptr;
  // A missing bundle or sprite, or any scene but the start-up one, falls through to the error
  // report. A missing SplashImage object does not stop the move to the next scene.
  if (_splash && engine().ActiveScene() == startupScene) {
    if (engine::GameObject* splash = engine().Find("SplashImage"))
      if (auto* image = splash->GetComponent<engine::Image>()) image->sprite = _splash;
    LoadNextScene();
    return;
  }
  Log::Info("ReportError");
  RaiseWarningPanel();
  ReportError();
}

void GameManager::LoadNextScene() {
  Log::Info("Loading Next Scene");
  engine().LoadScene(engine().ActiveScene() + 1);
}

void GameManager::ReportError() {
  // Once the start-up scene is gone (a reload in the camera scene), the label of that name in
  // the scene at hand carries the message: there it is the loading overlay's.
  if (!AlertText) AlertText = engine().Find("AlertText");
  if (AlertText)
    if (auto* label = AlertText->GetComponent<engine::Text>()) label->text = connectionMessage;
}

void GameManager::Back() {
  engine().Get<engine::Assets>().ReleaseUnused();
  AppControllerBinding::quitUnityToAndroid();
}

void GameManager::OnApplicationPause(bool paused) { Log::Info(paused ? "Application paused" : "Application resumed"); }

void GameManager::RaiseWarningPanel() {
  // The panel is looked up only in Start, so without it a failure shows through ReportError's
  // label alone.
  if (!WarningPanel) return;
  if (auto* group = WarningPanel->GetComponent<engine::CanvasGroup>()) {
    group->alpha = 1;
    group->blocksRaycasts = true;
    group->interactable = true;
  }
}

void GameManager::Dump(nlohmann::json& fields) const {
  fields["assetBundleName"] = assetBundleName;
  fields["teamID"] = teamID;
  fields["aspectRatio"] = aspectRatio;
  fields["assetDownloadURL"] = assetDownloadURL;
  fields["reloadedAssets"] = reloadedAssets;
  fields["HashTagText"] = HashTagText;
  fields["hasBundle"] = asset_bundle != nullptr;
  fields["splash"] = _splash ? _splash->name : "";
}

}  // namespace Facepaint
