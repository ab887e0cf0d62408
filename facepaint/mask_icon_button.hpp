// One entry of the face-paint catalogue: remembers its paint and passes a click on to the
// catalogue loader found by name. Paint entries bind Button_Click, the helmet-only entry
// LoadHelmet. The entry template "Prefab/MaskButtonIcon" (a button with a background image
// and an icon image, in that order) is registered by RegisterMaskButtonIcon.
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/engine.hpp"
#include "engine/render/texture.hpp"

#include <memory>
#include <string>

namespace engine {
class Prefabs;
}

class MaskIconButton : public engine::Component {
public:
  std::string maskName;
  std::shared_ptr<engine::Texture> maskTexture;
  engine::GameObject* LoadAssetBundle = nullptr;  ///< the object named "LoadAssetBundle", found at start

  void Start() override;
  void Button_Click();
  void LoadHelmet();
  void SetMaskName(std::string name, std::shared_ptr<engine::Texture> texture);
  void Dump(nlohmann::json& fields) const override;
};

/// Registers the catalogue entry template under "Prefab/MaskButtonIcon".
void RegisterMaskButtonIcon(engine::Prefabs& prefabs);
