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
  // Scene references, set when the scene is built.
  engine::GameObject* BackGroundImage = nullptr;  ///< loading overlay: a canvas group, a label below
  engine::GameObject* IconScrollPanel = nullptr;  ///< parent of the catalogue entries
  engine::GameObject* HeadLineLogo = nullptr;
  engine::GameObject* HeadLineLogoImageSponsor = nullptr;
  engine::GameObject* TeamFrame = nullptr;
  engine::Image* BorderFrame = nullptr;
  engine::Image* TopLeftCornerLogo = nullptr;
  engine::Image* TopRightCornerLogo = nullptr;
  engine::Image* BottomLeftCornerLogo = nullptr;
  engine::Image* BottomRightCornerLogo = nullptr;
  engine::GameObject* ClickButton = nullptr;
  engine::GameObject* BottomPanel1 = nullptr;
  engine::GameObject* BottomPanel2 = nullptr;
  engine::Image* TeamBottomImage = nullptr;
  engine::GameObject* ShareButton = nullptr;
  engine::GameObject* BackButton = nullptr;
  engine::GameObject* CloseButton = nullptr;
  engine::GameObject* FaceLayer = nullptr;  ///< the paint layer kept on the face
  /// Unselected look of an entry, taken from the entries as they are built.
  std::shared_ptr<engine::Sprite> defaultSprite;

  void Start() override;
  /// Builds the catalogue and skins the interface from `bundle` (one frame later, at once).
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
