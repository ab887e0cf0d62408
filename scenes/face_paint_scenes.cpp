// The two face-paint scenes. Layout in canvas units of the 1080 x 1920 reference screen (y up);
// later siblings draw (and take touches) above earlier ones. The branded images start as flat
// placeholders of our own and are replaced by the content bundle's; until the catalogue is
// built the loading overlay covers the camera scene. The face-tracking view draws the camera's
// picture behind the canvas and keeps the paint layer and the helmet on the tracked face.
#include "engine/audio/audio_clip.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/layout_group.hpp"
#include "engine/ui/scroll_rect.hpp"
#include "facepaint/catalogue_loader.hpp"
#include "facepaint/face_tracking_view.hpp"
#include "facepaint/facepaint_manager.hpp"
#include "facepaint/mask_icon_button.hpp"
#include "facepaint/snapshot_share.hpp"
#include "scenes/art_components.hpp"
#include "scenes/build_list.hpp"
#include "scenes/face_tracking_view.hpp"
#include "scenes/ui_builder.hpp"

#include <cmath>
#include <algorithm>
#include <map>
#include <numbers>

namespace {

using engine::GameObject;
using glm::vec2;
using glm::vec4;

constexpr vec4 kNavy{0.08f, 0.19f, 0.48f, 1}, kGold{0.95f, 0.76f, 0.19f, 1}, kInk{0.05f, 0.11f, 0.24f, 1};
constexpr vec4 kWhite{1, 1, 1, 1}, kDim{0.02f, 0.04f, 0.09f, 0.86f};

/// A flat placeholder: a sprite of one colour, or a disc of `fill` with a `ring` round it.
std::shared_ptr<engine::Sprite> Flat(vec4 fill, std::string name, vec4 ring = vec4(0), int size = 1) {
  auto texture = std::make_shared<engine::Texture>(size, size);
  const float radius = size / 2.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float distance = std::hypot(x + 0.5f - radius, y + 0.5f - radius) / radius;
      texture->SetPixel(x, y, size == 1 ? fill : distance > 1 ? vec4(0) : distance > 0.84f ? ring : fill);
    }
  texture->Apply();
  texture->name = name;
  return engine::Sprite::Create(texture, std::move(name));
}

/// A rectangle of `size` with its centre at `position` from the point `anchor` (fractions) of
/// its parent, so that it keeps to that corner, edge or middle on screens of any shape.
GameObject& Box(engine::Engine& engine, std::string name, GameObject& parent, vec2 anchor, vec2 position, vec2 size) {
  GameObject& object = CreateRect(engine, std::move(name), parent);
  object.GetComponent<engine::RectTransform>()->Place(anchor, position, size);
  return object;
}

/// An image showing a flat placeholder until the bundle's picture replaces it.
engine::Image& Placeholder(engine::Engine& engine, std::string name, GameObject& parent, vec4 color, vec2 anchorMin,
                           vec2 anchorMax) {
  const std::string spriteName = name + "_placeholder";
  return CreateImage(engine, std::move(name), parent, Flat(color, spriteName), anchorMin, anchorMax);
}

engine::CanvasGroup& Group(GameObject& object, float alpha, bool live) {
  auto& group = object.AddComponent<engine::CanvasGroup>();
  group.alpha = alpha;
  group.interactable = live;
  group.blocksRaycasts = live;
  return group;
}

engine::Text& Label(engine::Engine& engine, std::string name, GameObject& parent, std::string text, vec2 anchorMin,
                    vec2 anchorMax, int fontSize) {
  engine::Text& label = CreateLabel(engine, std::move(name), parent, std::move(text), anchorMin, anchorMax);
  label.fontSize = fontSize;
  label.alignment = engine::TextAnchor::MiddleCenter;
  return label;
}

/// The shutter sound of the module's assets, shared through the asset cache.
std::shared_ptr<const engine::AudioClip> ShutterSound(engine::Engine& engine) {
  auto* assets = engine.Find<engine::Assets>();
  if (!assets) {
    engine::Log::Error("face-paint camera: no asset service, snapshots are silent");
    return nullptr;
  }
  return assets->Load<const engine::AudioClip>(assets->Resolve("sounds/shutter.wav").string(),
                                               [](const std::string& file) { return engine::AudioClip::Load(file); });
}

/// The camera the view opens: a file given to the run (the virtual camera), else the device's
/// front camera, else its first one; with none, the virtual camera's name (the view says so).
std::string ChosenCamera(engine::Engine& engine) {
  const auto* cameras = engine.Find<engine::Cameras>();
  const std::vector<engine::CameraDevice> devices = cameras ? cameras->Devices() : std::vector<engine::CameraDevice>{};
  const auto named = [&](auto&& wanted) { return std::find_if(devices.begin(), devices.end(), wanted); };
  if (named([](const engine::CameraDevice& device) { return device.name == kVirtualCameraName; }) != devices.end())
    return kVirtualCameraName;
  if (auto front = named([](const engine::CameraDevice& device) { return device.isFrontFacing; }); front != devices.end())
    return front->name;
  return devices.empty() ? std::string(kVirtualCameraName) : devices.front().name;
}

}  // namespace

void BuildFacePaintStartupScene(engine::Engine& engine) {
  GameObject& canvas = CreateCanvas(engine, "Canvas");
  engine::Image& splash = CreateImage(engine, "SplashImage", canvas, Flat(kNavy, "splash_placeholder"));
  splash.raycastTarget = false;
  GameObject& warning = CreateRect(engine, "WarningPanel", canvas, {0.06f, 0.04f}, {0.94f, 0.2f});
  warning.AddComponent<engine::Image>().color = kDim;
  Group(warning, 0, false);
  Label(engine, "AlertText", canvas, "", {0.08f, 0.05f}, {0.92f, 0.19f}, 56).color = kWhite;
  auto& manager = engine.CreateObject("GameManager").AddComponent<Facepaint::GameManager>();
  engine::Button& back = CreateButton(engine, "BackButton", canvas, "BACK", {0.03f, 0.925f}, {0.25f, 0.975f});
  back.gameObject().GetComponent<engine::Image>()->color = kGold;
  back.gameObject().transform.Children().front()->gameObject().GetComponent<engine::Text>()->color = kInk;
  back.onClick.Add([&manager] { manager.Back(); });
}

void BuildFacePaintCameraScene(engine::Engine& engine) {
  // The live camera view: the picture behind, the paint layer and the helmet on the face.
  FaceTrackingViewOptions viewOptions;
  viewOptions.cameraName = ChosenCamera(engine);
  const FaceTrackingViewObjects view = BuildFaceTrackingView(engine, viewOptions);
  GameObject& canvas = CreateCanvas(engine, "Canvas");

  // The photo frame: the area a snapshot keeps, with a sponsor logo in each corner.
  GameObject& sharePanel = CreateRect(engine, "SharePanel", canvas, {0, 0.18f}, {1, 0.925f});
  engine::Image& teamFrame = Placeholder(engine, "TeamFrame", sharePanel, vec4(0), {0, 0}, {1, 1});
  teamFrame.sprite = Flat(vec4(0), "TeamFrame_placeholder");
  teamFrame.raycastTarget = false;
  struct Corner {
    const char* name;
    vec2 anchor;
    vec4 color;
  };
  const Corner corners[] = {{"TopLeftCornerLogo", {0, 1}, kGold},
                            {"TopRightCornerLogo", {1, 1}, kGold},
                            {"BottomLeftCornerLogo", {0, 0}, kNavy},
                            {"BottomRightCornerLogo", {1, 0}, kNavy}};
  std::map<std::string, engine::Image*> cornerLogos;
  for (const Corner& corner : corners) {
    auto& logo = Box(engine, corner.name, sharePanel, corner.anchor, 90.0f - 180.0f * corner.anchor, {120, 120}).AddComponent<engine::Image>();
    logo.sprite = Flat(corner.color, std::string(corner.name) + "_placeholder", kWhite, 32);
    logo.raycastTarget = false;
    cornerLogos[corner.name] = &logo;
  }

  // Over the photo area while no camera shows a picture.
  engine::Text& noCamera = Label(engine, "NoCameraText", sharePanel, "No camera found.\nConnect a camera to paint your face.",
                                 {0.06f, 0.4f}, {0.94f, 0.6f}, 48);
  noCamera.color = kWhite;
  auto& noCameraShown = noCamera.gameObject().AddComponent<ShownWithoutPicture>();
  noCameraShown.shown = &noCamera;
  noCameraShown.pictureShown = [tracking = view.view] { return tracking->CameraPlaying(); };

  // The headline bars, with the back control on them.
  engine::Image& headline = Placeholder(engine, "HeadLineLogo", canvas, kNavy, {0, 0.925f}, {1, 1});
  engine::Image& sponsor = Placeholder(engine, "HeadLineLogoImageSponsor", canvas, kGold, {0.32f, 0.935f}, {0.68f, 0.99f});
  sponsor.preserveAspect = true;
  Label(engine, "HeadLineText", canvas, "<b>FACE PAINT</b>", {0.32f, 0.935f}, {0.68f, 0.99f}, 52).color = kInk;
  engine::Button& back = CreateButton(engine, "BackButton", canvas, "", {0.025f, 0.93f}, {0.115f, 0.975f});
  back.gameObject().GetComponent<engine::Image>()->sprite = Flat(kWhite, "BackButton_placeholder", kGold, 32);

  // The catalogue strip: entries side by side in a horizontal scroll view, the helmet-only entry first.
  GameObject& strip = CreateRect(engine, "IconStrip", canvas, {0, 0.092f}, {1, 0.178f});
  strip.AddComponent<engine::Image>().color = {0, 0, 0, 0.35f};
  strip.AddComponent<engine::RectMask>();
  GameObject& icons = CreateRect(engine, "IconScrollPanel", strip, {0, 0}, {0, 1});
  icons.GetComponent<engine::RectTransform>()->pivot = {0, 0.5f};
  auto& row = icons.AddComponent<engine::HorizontalLayoutGroup>();
  // Entries keep their 120 units across, and their 1.3 scale fits the strip's 165 units of height.
  row.padding = {40, 40, 22.5f, 22.5f};
  row.spacing = 64;
  row.fitContent = true;
  auto& scroll = strip.AddComponent<engine::ScrollRect>();
  scroll.content = icons.GetComponent<engine::RectTransform>();
  scroll.horizontal = true;
  scroll.vertical = false;
  GameObject& helmet = CreateRect(engine, "HelmetOnly", icons, {0.5f, 0.5f}, {0.5f, 0.5f});
  helmet.GetComponent<engine::RectTransform>()->SetSizeDelta({120, 120});
  helmet.transform.localScale = glm::vec3(1.3f);
  helmet.AddComponent<engine::Image>().sprite = Flat(kWhite, "helmet_button", kInk, 48);
  auto& helmetButton = helmet.AddComponent<engine::Button>();
  helmetButton.transition = engine::Transition::SpriteSwap;
  const auto helmetTap = Flat(kWhite, "helmet_button_tap", kGold, 48);
  helmetButton.spriteState = {helmetTap, helmetTap, helmetTap};
  auto& helmetEntry = helmet.AddComponent<MaskIconButton>();
  helmetButton.onClick.Add([&helmetEntry] { helmetEntry.LoadHelmet(); });
  Label(engine, "Text", helmet, "HELMET", {0, 0}, {1, 1}, 24).color = kInk;

  // The bottom bar: two segments with the team logo, the snapshot button over them.
  engine::Image& bottom1 = Placeholder(engine, "BottomPanel1", canvas, kInk, {0, 0}, {0.5f, 0.092f});
  engine::Image& bottom2 = Placeholder(engine, "BottomPanel2", canvas, kInk, {0.5f, 0}, {1, 0.092f});
  auto& teamLogo = Box(engine, "TeamBottomImage", canvas, {1, 0}, {-120, 88}, {130, 130}).AddComponent<engine::Image>();
  teamLogo.sprite = Flat(kGold, "TeamBottomImage_placeholder", kWhite, 32);
  teamLogo.preserveAspect = true;
  teamLogo.raycastTarget = false;
  engine::Button& click = CreateButton(engine, "ClickButton", canvas);
  click.gameObject().GetComponent<engine::RectTransform>()->Place({0.5f, 0}, {0, 116}, {136, 136});  // clear of the bottom edge
  click.gameObject().GetComponent<engine::Image>()->sprite = Flat(kWhite, "ClickButton_placeholder", kGold, 48);

  // The share screen: the capture frame over the photo, and the preview with its controls.
  GameObject& shareScreen = CreateRect(engine, "ShareScreen", canvas);
  engine::CanvasGroup& shareScreenCG = Group(shareScreen, 0, false);
  engine::Image& border = CreateImage(engine, "BorderFrame", shareScreen, Flat(vec4(0), "BorderFrame_placeholder"),
                                      {0, 0.18f}, {1, 0.925f});
  border.raycastTarget = false;
  // A sibling above, not a child: the share screen's group is never interactable, and a
  // group's controls take touches only when every group above them does.
  GameObject& shareOrClose = CreateRect(engine, "ShareOrClose", canvas);
  engine::CanvasGroup& shareScreenOrClose = Group(shareOrClose, 0, false);
  shareOrClose.AddComponent<engine::Image>().color = kDim;
  auto& preview = Box(engine, "ScreenshotImage", shareOrClose, {0.5f, 0.5f}, {0, 80}, {756, 1002}).AddComponent<engine::RawImage>();  // the snapshot's aspect
  preview.raycastTarget = false;
  engine::Button& share = CreateButton(engine, "ShareButton", shareOrClose);
  share.gameObject().GetComponent<engine::RectTransform>()->Place({0.5f, 0}, {160, 300}, {170, 170});
  share.gameObject().GetComponent<engine::Image>()->sprite = Flat(kGold, "ShareButton_placeholder", kWhite, 48);
  engine::Button& close = CreateButton(engine, "CloseButton", shareOrClose);
  close.gameObject().GetComponent<engine::RectTransform>()->Place({0.5f, 0}, {-160, 300}, {170, 170});
  close.gameObject().GetComponent<engine::Image>()->sprite = Flat(kWhite, "CloseButton_placeholder", kInk, 48);

  // The loading overlay, over everything until the catalogue is built.
  GameObject& overlay = CreateRect(engine, "BackGroundImage", canvas);
  overlay.AddComponent<engine::Image>().color = kInk;
  Group(overlay, 1, true);
  Label(engine, "AlertText", overlay, "LOADING...", {0.08f, 0.42f}, {0.92f, 0.58f}, 60);

  auto& controller = engine.CreateObject("NativeShare").AddComponent<Facepaint::NativeShare>();
  controller.gameObject().AddComponent<engine::AudioSource>().clip = ShutterSound(engine);
  controller.shareScreenCG = &shareScreenCG;
  controller.shareScreenOrClose = &shareScreenOrClose;
  controller.clickButton = &click;
  controller.backButton = &back;
  click.onClick.Add([&controller] { controller.ShareScreenshotWithText(""); });
  share.onClick.Add([&controller] { controller.Share(); });
  close.onClick.Add([&controller] { controller.Close(); });
  back.onClick.Add([&controller] { controller.Back(); });

  auto& loader = engine.CreateObject("LoadAssetBundle").AddComponent<LoadAssetBundle>();
  loader.BackGroundImage = &overlay;
  loader.IconScrollPanel = &icons;
  loader.HeadLineLogo = &headline.gameObject();
  loader.HeadLineLogoImageSponsor = &sponsor.gameObject();
  loader.TeamFrame = &teamFrame.gameObject();
  loader.BorderFrame = &border;
  loader.TopLeftCornerLogo = cornerLogos["TopLeftCornerLogo"];
  loader.TopRightCornerLogo = cornerLogos["TopRightCornerLogo"];
  loader.BottomLeftCornerLogo = cornerLogos["BottomLeftCornerLogo"];
  loader.BottomRightCornerLogo = cornerLogos["BottomRightCornerLogo"];
  loader.ClickButton = &click.gameObject();
  loader.BottomPanel1 = &bottom1.gameObject();
  loader.BottomPanel2 = &bottom2.gameObject();
  loader.TeamBottomImage = &teamLogo;
  loader.ShareButton = &share.gameObject();
  loader.BackButton = &back.gameObject();
  loader.CloseButton = &close.gameObject();
  loader.FaceLayer = view.faceLayer;
}
