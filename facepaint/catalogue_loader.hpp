// The face-paint catalogue loader: builds the strip of paint entries from the mask icons of
// the content bundle, skins the camera scene's interface from the bundle's images, takes the
// share text, and applies the chosen paint to the paint layer (or hides it for the
// helmet alone). One per app process, kept alive across scene loads; the share controller
// and the manager reach it through `Instance`. Main thread only.
#pragma once

#include "engine/content/content_bundle.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/registry.hpp"
#include "engine/render/sprite.hpp"

#include <memory>

namespace engine {
class Image;
}

class LoadAssetBundle : public engine::Component, public engine::Registry<LoadAssetBundle> {
public:
  /// Most entries a catalogue holds; the bundle's further icons are left out with one line.
  /// Far more than a strip can show, and it bounds what a bundle can make the scene build.
  static constexpr std::size_t maximumEntries = 200;
  /// Entries built in one frame: the build runs over several frames and the camera keeps
  /// moving while a large catalogue comes in.
  static constexpr std::size_t entriesPerFrame = 8;

  // Scene references, set when the scene is built. The loader outlives its scene; these read
  // as empty once their objects are gone.
  engine::Ref<engine::GameObject> BackGroundImage;  ///< loading overlay: a canvas group, a label below
  engine::Ref<engine::GameObject> IconScrollPanel;  ///< parent of the catalogue entries
  engine::Ref<engine::GameObject> HeadLineLogo;
  engine::Ref<engine::GameObject> HeadLineLogoImageSponsor;
  engine::Ref<engine::GameObject> TeamFrame;
  engine::Ref<engine::Image> BorderFrame;
  engine::Ref<engine::Image> TopLeftCornerLogo;
  engine::Ref<engine::Image> TopRightCornerLogo;
  engine::Ref<engine::Image> BottomLeftCornerLogo;
  engine::Ref<engine::Image> BottomRightCornerLogo;
  engine::Ref<engine::GameObject> ClickButton;
  engine::Ref<engine::GameObject> BottomPanel1;
  engine::Ref<engine::GameObject> BottomPanel2;
  engine::Ref<engine::Image> TeamBottomImage;
  engine::Ref<engine::GameObject> ShareButton;
  engine::Ref<engine::GameObject> BackButton;
  engine::Ref<engine::GameObject> CloseButton;
  engine::Ref<engine::GameObject> FaceLayer;  ///< the paint layer kept on the face
  /// Unselected look of an entry, taken from the entries as they are built.
  std::shared_ptr<engine::Sprite> defaultSprite;

  void Start() override;
  /// Builds the catalogue and skins the interface from `bundle`, starting one frame later and
  /// building `entriesPerFrame` entries a frame; stops when the bundle is unloaded (a reload).
  engine::Routine LoadAssetsFromBundle(std::shared_ptr<engine::ContentBundle> bundle);
  void ButtonClicked(const std::shared_ptr<engine::Texture>& maskTexture, engine::GameObject& current);
  void HelmetButtonModel(engine::GameObject& current);
  void Quit();
  void Dump(nlohmann::json& fields) const override;

private:
  void BuildEntry(engine::ContentBundle& bundle, const std::string& path, std::vector<std::shared_ptr<engine::Texture>>& paints);
  void Skin(engine::ContentBundle& bundle);
  void MarkSelected(engine::GameObject& current);
  void SetPaint(const std::shared_ptr<engine::Texture>& texture);
};
