/*
 * Fills a strip of paint buttons from a content bundle over several frames, then changes the paint
 * on the face layer as buttons are chosen. Start launches the coroutine, which walks the bundle's
 * paths once, building an entry per mask icon and skinning the interface at the first interface
 * image; it then applies the first loaded paint and fades the loading overlay. BuildEntry leaves
 * in defaultSprite the look that MarkSelected later gives back to unselected buttons, so selection
 * relies on entries having been built.
 */
#include "facepaint/catalogue_loader.hpp"

#include "engine/core/log.hpp"
#include "engine/core/prefabs.hpp"
#include "shell/android_activity.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/tween/tweens.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "facepaint/bundle_layout.hpp"
#include "facepaint/facepaint_manager.hpp"
#include "facepaint/mask_icon_button.hpp"

#include <nlohmann/json.hpp>

using engine::Log;

namespace {

template <class T>
T* Find(const engine::Ref<engine::GameObject>& object) {
  // An empty reference and a missing component both give null, so callers test once for either.
  return object ? object->GetComponent<T>() : nullptr;
}

// The images of an object and everything under it, in hierarchy order.
void CollectImages(engine::GameObject& object, std::vector<engine::Image*>& images) {
  // An object's own images go in before its children's; BuildEntry counts on this order when it
  // takes index 0 for the button's look and index 1 for the icon.
  for (engine::Image* image : object.GetComponents<engine::Image>()) images.push_back(image);
  for (engine::Transform* child : object.transform.Children()) CollectImages(child->gameObject(), images);
}

// Searches depth first, the object's own text before its children's, and gives null when the whole
// subtree has none.
engine::Text* FirstLabel(engine::GameObject& object) {
  if (auto* label = object.GetComponent<engine::Text>()) return label;
  for (engine::Transform* child : object.transform.Children())
    if (engine::Text* label = FirstLabel(child->gameObject())) return label;
  return nullptr;
}

// The image a button shows: its target graphic when that is an image, else its own image.
engine::Image* ButtonImage(engine::GameObject& object) {
  auto* button = object.GetComponent<engine::Button>();
  // A target graphic can be something other than an image; the cast then gives null and the
  // object's own image is used.
  if (button && button->targetGraphic)
    if (auto* image = dynamic_cast<engine::Image*>(button->targetGraphic.get())) return image;
  return object.GetComponent<engine::Image>();
}

}  // namespace

void LoadAssetBundle::Start() {
  // A loader that is not the registered one removes its own object and returns before it can start
  // a second build.
  if (Instance != this) {
    engine().Destroy(gameObject());
    return;
  }
  engine().DontDestroyOnLoad(gameObject());
  if (BackGroundImage)
    if (engine::Text* label = FirstLabel(*BackGroundImage)) label->text = "LOADING...";
  Facepaint::GameManager* manager = Facepaint::GameManager::instance;
  // Without a manager there is no bundle to build from. The overlay is made opaque and takes the
  // input, and it stays so because the coroutine that would fade it is not started.
  if (!manager) {
    Log::Error("there is a problem: no face-paint manager is registered");
    if (auto* overlay = Find<engine::CanvasGroup>(BackGroundImage)) {
      overlay->alpha = 1;
      overlay->blocksRaycasts = true;
      overlay->interactable = true;
    }
    return;
  }
  StartCoroutine(LoadAssetsFromBundle(manager->asset_bundle));
}

// The bundle is taken by value so that the coroutine holds its own share of it across the frames
// it waits.
engine::Routine LoadAssetBundle::LoadAssetsFromBundle(std::shared_ptr<engine::ContentBundle> bundle) {
  co_await engine::NextFrame{};
  // A null bundle gives an empty list: the loop, which dereferences the bundle, never runs, and
  // the overlay still fades.
  const std::vector<std::string> paths = bundle ? bundle->AllAssetNames() : std::vector<std::string>{};
  Log::Info("Size is :" + std::to_string(paths.size()));
  std::vector<std::shared_ptr<engine::Texture>> paints;
  std::size_t entries = 0;
  bool skinned = false;
  for (const std::string& path : paths) {
    if (FacepaintBundle::IsMaskIcon(path)) {
      // The count before the increment equals 200 just once, at the 201st icon, so the warning
      // appears a single time; later icons only raise the count and are skipped.
      if (entries++ == maximumEntries)
        Log::Warning("catalogue: bundle " + bundle->Name() + " has more mask icons than the " + std::to_string(maximumEntries) +
                     " a catalogue holds; the rest are left out");
      if (entries > maximumEntries) continue;
      BuildEntry(*bundle, path, paints);
      // Pauses after icons 8, 16, 24 and so on. Leaving after a pause also skips the first paint,
      // the overlay's fade and the clearing of reloadedAssets.
      if (entries % entriesPerFrame == 0) {
        co_await engine::NextFrame{};
        if (!bundle->IsLoaded()) co_return;  // a reload took the bundle away; it builds its own
      }
    } else if (FacepaintBundle::IsInterfaceImage(path) && !skinned) {
      // Every run of the skin makes the same assignments: one is enough.
      Skin(*bundle);
      skinned = true;
    }
  }
  // Holds only textures that loaded, in path order, so the starting paint belongs to the first
  // icon that has one; with none, the face layer keeps its texture.
  if (!paints.empty()) {
    Log::Info("maskName :" + paints.front()->name);
    SetPaint(paints.front());
  }
  // Input passes through the overlay from here on, without waiting for the fade to finish.
  if (auto* overlay = Find<engine::CanvasGroup>(BackGroundImage)) {
    engine().Get<engine::Tweens>().Fade(*overlay, 0.0f, 0.5f);
    overlay->blocksRaycasts = false;
    overlay->interactable = false;
  }
  // The manager is looked up afresh, as frames have passed since Start checked it.
  if (Facepaint::GameManager* manager = Facepaint::GameManager::instance) manager->reloadedAssets = false;
}

void LoadAssetBundle::BuildEntry(engine::ContentBundle& bundle, const std::string& path,
                                 std::vector<std::shared_ptr<engine::Texture>>& paints) {
  Log::Info("str name is : " + path);
  engine::GameObject* entry = engine().Get<engine::Prefabs>().Instantiate(
      engine(), "Prefab/MaskButtonIcon", IconScrollPanel ? &IconScrollPanel->transform : nullptr);
  // An icon whose entry could not be made is skipped but still counts towards the maximum.
  if (!entry) return;
  entry->transform.localScale = glm::vec3(1.3f);
  std::vector<engine::Image*> images;
  CollectImages(*entry, images);
  // With fewer than two images the entry keeps the prefab's own sprites.
  if (images.size() >= 2) {
    images[0]->sprite = bundle.LoadSprite("assets/images/ui/mask_button.png");
    images[1]->sprite = bundle.LoadSprite(path);
  }
  if (auto* button = entry->GetComponent<engine::Button>()) {
    const std::shared_ptr<engine::Sprite> tap = bundle.LoadSprite("assets/images/ui/mask_button_tap.png");
    // One sprite serves all three states; MarkSelected reads it back as disabledSprite to show an
    // entry as selected.
    button->spriteState = {tap, tap, tap};
  }
  // Each entry overwrites this, so the last one built decides. It must follow the assignment
  // above, or it would pick up the prefab's sprite instead of the bundle's.
  if (!images.empty()) defaultSprite = images[0]->sprite;

  // An icon "red_icon.png" gives the name "red" and the texture "assets/resources/red.png". When
  // that does not load, the button still gets the name, with a null texture, and the paint is left
  // out of the list.
  const std::string paintName = FacepaintBundle::PaintNameOf(path);
  std::shared_ptr<engine::Texture> paint = bundle.LoadTexture(FacepaintBundle::PaintPath(paintName));
  if (paint) paints.push_back(paint);
  if (auto* mask = entry->GetComponent<MaskIconButton>()) mask->SetMaskName(paintName, paint);
}

void LoadAssetBundle::Skin(engine::ContentBundle& bundle) {
  const auto sprite = [&bundle](const char* file) { return bundle.LoadSprite(std::string("assets/Images/ui/") + file); };
  // Assigns whatever the load returned, so a null sprite replaces the old one; only a missing
  // image is passed over.
  const auto set = [](engine::Image* image, std::shared_ptr<engine::Sprite> value) {
    if (image) image->sprite = std::move(value);
  };
  // Corner logos change only when the bundle has them.
  const auto setIfLoaded = [](engine::Image* image, std::shared_ptr<engine::Sprite> value) {
    if (!image || !value) return;
    image->sprite = std::move(value);
    image->preserveAspect = true;
  };
  set(Find<engine::Image>(HeadLineLogo), sprite("headline_bar.png"));
  if (auto* sponsor = Find<engine::Image>(HeadLineLogoImageSponsor)) {
    sponsor->sprite = sprite("headline_bar_sponsor.png");
    sponsor->preserveAspect = true;
  }
  set(Find<engine::Image>(TeamFrame), sprite("photo_frame.png"));
  set(BorderFrame.get(), sprite("photo_frame_capture.png"));
  setIfLoaded(TopLeftCornerLogo.get(), sprite("photo_frame_sponsor_top_left.png"));
  setIfLoaded(BottomLeftCornerLogo.get(), sprite("photo_frame_sponsor_bottom_left.png"));
  setIfLoaded(BottomRightCornerLogo.get(), sprite("photo_frame_sponsor_bottom_right.png"));
  setIfLoaded(TopRightCornerLogo.get(), sprite("photo_frame_sponsor_top_right.png"));
  set(Find<engine::Image>(ClickButton), sprite("camera_button.png"));
  set(Find<engine::Image>(BottomPanel1), sprite("bottom_cam_seg.png"));
  set(TeamBottomImage.get(), sprite("bottom_cam_seg_logo.png"));
  set(Find<engine::Image>(BottomPanel2), sprite("bottom_cam_seg.png"));
  set(Find<engine::Image>(ShareButton), sprite("share_button.png"));
  set(Find<engine::Image>(BackButton), sprite("back_button.png"));
  set(Find<engine::Image>(CloseButton), sprite("back_button.png"));
  // The share text is replaced only when the bundle has the file and a manager exists; otherwise
  // the old text stays.
  if (std::optional<std::string> text = bundle.LoadText("assets/resources/file/hashtags.txt"))
    if (Facepaint::GameManager* manager = Facepaint::GameManager::instance) manager->HashTagText = *text;
}

// Resets every button directly under the panel, then marks the current one. The order matters:
// when the current button is in the strip, resetting last would wipe its mark.
void LoadAssetBundle::MarkSelected(engine::GameObject& current) {
  if (IconScrollPanel)
    for (engine::Transform* child : IconScrollPanel->transform.Children())
      if (engine::Image* image = ButtonImage(child->gameObject())) image->sprite = defaultSprite;
  auto* button = current.GetComponent<engine::Button>();
  if (engine::Image* image = ButtonImage(current); image && button) image->sprite = button->spriteState.disabledSprite;
}

// Does nothing when the face layer is gone or has no renderer or material; a null texture is
// stored like any other.
void LoadAssetBundle::SetPaint(const std::shared_ptr<engine::Texture>& texture) {
  if (auto* renderer = Find<engine::MeshRenderer>(FaceLayer); renderer && renderer->material) renderer->material->mainTexture = texture;
}

void LoadAssetBundle::ButtonClicked(const std::shared_ptr<engine::Texture>& maskTexture, engine::GameObject& current) {
  MarkSelected(current);
  Log::Info("maskName :" + (maskTexture ? maskTexture->name : std::string()));
  SetPaint(maskTexture);
  // Undoes the hiding done by HelmetButtonModel, so choosing a paint after the helmet alone shows
  // the layer again.
  if (FaceLayer) FaceLayer->SetActive(true);
}

// Hides the layer but leaves its texture on the material.
void LoadAssetBundle::HelmetButtonModel(engine::GameObject& current) {
  MarkSelected(current);
  if (FaceLayer) FaceLayer->SetActive(false);
}

// Sends the app's task to the back and does not itself end the process.
void LoadAssetBundle::Quit() {
  Log::Info("EDITOR CALLING QUIT");
  AndroidActivity::MoveTaskToBack(engine());
}

void LoadAssetBundle::Dump(nlohmann::json& fields) const {
  fields["defaultSprite"] = defaultSprite ? defaultSprite->name : "";
  // Counts all direct children of the panel, including those the loader did not build.
  fields["entries"] = IconScrollPanel ? IconScrollPanel->transform.Children().size() : 0;
}
