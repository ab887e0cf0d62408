#include "facepaint/snapshot_share.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/content/content_bundle_manager.hpp"
#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/render/render_system.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"
#include "facepaint/catalogue_loader.hpp"
#include "facepaint/facepaint_manager.hpp"
#include "shell/android_activity.hpp"
#include "shell/scene_dispatcher.hpp"

#include <nlohmann/json.hpp>

namespace Facepaint {

using engine::Log;

namespace {

void SetGroup(engine::CanvasGroup* group, float alpha, bool interactable, bool blocksRaycasts) {
  if (!group) return;
  group->alpha = alpha;
  group->interactable = interactable;
  group->blocksRaycasts = blocksRaycasts;
}

}  // namespace

void NativeShare::Start() {
  screenShotPath = (engine().persistentDataPath / ScreenshotName).string();
  SharePanel = engine().Find("SharePanel");
  ScreenshotImage = engine().Find("ScreenshotImage");
  ShareOrClose = engine().Find("ShareOrClose");
  if (shareScreenCG) {
    shareScreenCG->interactable = false;
    shareScreenCG->blocksRaycasts = false;
  }
}

void NativeShare::Update() {
  // The back key, once per press (a frame may hold several physics steps).
  if (!engine().input.GetKeyDown(engine::Key::Escape)) return;
  if (shareScreenOrClose && shareScreenOrClose->alpha >= 0.1f)
    Close();
  else
    AppControllerBinding::quitUnityToAndroid();
}

void NativeShare::ShareScreenshotWithText(std::string) {
  if (auto* shutter = gameObject().GetComponent<engine::AudioSource>()) shutter->Play();
  snapshotFile.Wait();  // the last one's file, before it goes
  std::error_code error;
  if (std::filesystem::exists(screenShotPath, error)) std::filesystem::remove(screenShotPath, error);
  if (clickButton) clickButton->interactable = false;
  if (backButton) backButton->SetEnabled(false);
  if (shareScreenCG) {
    shareScreenCG->alpha = 1;
    engine().Get<engine::Tweens>().Fade(*shareScreenCG, 1.0f, 0.1f).OnComplete([this] { ShowPreview(); });
  }
  if (shareScreenOrClose) {
    shareScreenOrClose->interactable = true;
    shareScreenOrClose->blocksRaycasts = true;
  }
}

void NativeShare::ShowPreview() { StartCoroutine(TakeSnapshot()); }

engine::Routine NativeShare::TakeSnapshot() {
  co_await engine::EndOfFrame{};
  // Drawn again at the screen's size: a window's frames are drawn at the window's size (or
  // its render scale), and headless runs draw only the frames that are asked for.
  if (auto* renderer = engine().Find<engine::RenderSystem>()) renderer->Draw();
  const glm::ivec2 screen = engine().screenSize;
  auto* panel = SharePanel ? SharePanel->GetComponent<engine::RectTransform>() : nullptr;
  const glm::vec2 anchorMin = panel ? panel->anchorMin : glm::vec2(0), anchorMax = panel ? panel->anchorMax : glm::vec2(1);
  // The area starts at the screen's left edge whatever the panel's horizontal start.
  const int bottom = static_cast<int>(anchorMin.y * static_cast<float>(screen.y));
  const int top = static_cast<int>(anchorMax.y * static_cast<float>(screen.y));
  const int width = static_cast<int>(anchorMax.x * static_cast<float>(screen.x));
  const int height = top - bottom;
  texture = std::make_shared<engine::Texture>(width, height, engine::TextureFormat::RGB24);
  texture->name = "snapshot";
  // Without a picture of the screen no file is written (a black one would pass for a
  // snapshot); sharing then finds none and says so. A write cut short is not left behind.
  const bool read = texture->ReadPixels({0, bottom, width, height}, 0, 0);
  texture->Apply();
  // The file is written on a thread of its own; Share waits for it.
  if (!read)
    Log::Error("snapshot: the screen could not be read; nothing saved");
  else
    snapshotFile = texture->WritePNGInBackground(screenShotPath);
  texture->Compress(true);
  if (ScreenshotImage)
    if (auto* image = ScreenshotImage->GetComponent<engine::RawImage>()) image->texture = texture;
  // On a simulated clock the file is there when the preview shows, in every run alike.
  if (engine().ClockIsSimulated()) snapshotFile.Wait();
  if (ShareOrClose)
    if (auto* group = ShareOrClose->GetComponent<engine::CanvasGroup>()) group->alpha = 1;
}

void NativeShare::Share() {
  snapshotFile.Wait();
  std::error_code error;
  if (std::filesystem::exists(screenShotPath, error)) {
    GameManager* manager = GameManager::instance;
    Share(manager ? manager->HashTagText : std::string(), screenShotPath, "", "");
    // The share sheet has taken what it needs during the call; the texture goes at the frame's end.
    StartCoroutine([](NativeShare& self) -> engine::Routine {
      co_await engine::EndOfFrame{};
      self.texture.reset();
    }(*this));
    ReleaseUnusedAssets();
    return;
  }
  texture.reset();
  ReleaseUnusedAssets();
  Log::Info("Error sharing .Try again later");
}

void NativeShare::Share(std::string shareText, std::string, std::string, std::string) {
  auto& tweens = engine().Get<engine::Tweens>();
  if (shareScreenCG) tweens.Fade(*shareScreenCG, 0.0f, 0.1f);
  if (shareScreenOrClose) tweens.Fade(*shareScreenOrClose, 0.0f, 0.1f);
  BackToCameraState();
  engine().Get<engine::Clipboard>().SetText(shareText);
  if (texture) engine().Get<engine::ShareSheet>().Share(*texture, "");
  AndroidActivity::ShowShortToast(engine(), "Share text is copied to clipboard");
}

void NativeShare::Close() {
  texture.reset();
  if (shareScreenCG) shareScreenCG->alpha = 0;
  if (shareScreenOrClose) shareScreenOrClose->alpha = 0;
  BackToCameraState();
  ReleaseUnusedAssets();
}

void NativeShare::BackToCameraState() {
  if (shareScreenOrClose) {
    shareScreenOrClose->interactable = false;
    shareScreenOrClose->blocksRaycasts = false;
  }
  if (clickButton) clickButton->interactable = true;
  if (backButton) backButton->SetEnabled(true);
}

void NativeShare::Back() {
  ReleaseUnusedAssets();
  AppControllerBinding::quitUnityToAndroid();
}

void NativeShare::Quit() {
  ReleaseUnusedAssets();
  AndroidActivity::MoveTaskToBack(engine());
}

void NativeShare::ReleaseUnusedAssets() { engine().Get<engine::Assets>().ReleaseUnused(); }

void NativeShare::CheckURLAfterSeconds() {
  const std::string stored = engine().Get<engine::PreferenceStore>().GetString("facepaint_url");
  GameManager* manager = GameManager::instance;
  if (stored.empty() || !manager || stored == manager->assetDownloadURL || manager->reloadedAssets) return;
  Log::Info("FacePaint URL Changed.Downloading new assets");
  LoadAssetBundle* loader = LoadAssetBundle::Instance;
  auto* overlay = loader && loader->BackGroundImage ? loader->BackGroundImage->GetComponent<engine::CanvasGroup>() : nullptr;
  if (overlay) overlay->alpha = 1;
  manager->reloadedAssets = true;
  if (loader && loader->IconScrollPanel)
    for (engine::Transform* entry : std::vector<engine::Transform*>(loader->IconScrollPanel->transform.Children()))
      engine().Destroy(entry->gameObject());
  ReleaseUnusedAssets();
  SetGroup(overlay, overlay ? overlay->alpha : 1, true, true);
  manager->assetDownloadURL = stored;
  if (manager->asset_bundle) manager->asset_bundle->Unload(true);
  engine().Get<engine::ContentBundleManager>().Cache().ClearCache();
  StartCoroutine(manager->AssetBundleRoutine());
}

void NativeShare::Dump(nlohmann::json& fields) const {
  fields["screenShotPath"] = screenShotPath;
  fields["hasSnapshot"] = texture != nullptr;
  if (texture) fields["snapshotSize"] = {texture->Width(), texture->Height()};
}

}  // namespace Facepaint
