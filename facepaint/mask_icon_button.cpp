/*
 * Links catalogue entries to the catalogue loader and builds the template they are made from.
 * Start finds the loader's object, and until then both click handlers do nothing. SetMaskName
 * stores the paint that Button_Click later hands over.
 */
#include "facepaint/mask_icon_button.hpp"

#include "engine/core/prefabs.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"
#include "facepaint/catalogue_loader.hpp"

#include <nlohmann/json.hpp>

void MaskIconButton::Start() { LoadAssetBundle = engine().Find("LoadAssetBundle"); }

void MaskIconButton::Button_Click() {
  if (!LoadAssetBundle) return;
  // The member LoadAssetBundle hides the class of the same name, hence the leading colons. The
  // texture is read at click time and is null if no paint was set.
  if (auto* loader = LoadAssetBundle->GetComponent<::LoadAssetBundle>()) loader->ButtonClicked(maskTexture, gameObject());
}

void MaskIconButton::LoadHelmet() {
  if (!LoadAssetBundle) return;
  if (auto* loader = LoadAssetBundle->GetComponent<::LoadAssetBundle>()) loader->HelmetButtonModel(gameObject());
}

void MaskIconButton::SetMaskName(std::string name, std::shared_ptr<engine::Texture> texture) {
  maskName = std::move(name);
  maskTexture = std::move(texture);
}

void MaskIconButton::Dump(nlohmann::json& fields) const {
  fields["maskName"] = maskName;
  fields["maskTexture"] = maskTexture ? maskTexture->name : "";
}

void RegisterMaskButtonIcon(engine::Prefabs& prefabs) {
  prefabs.Register("Prefab/MaskButtonIcon", [](engine::Engine& engine, engine::Transform* parent) -> engine::GameObject& {
    engine::GameObject& entry = engine.CreateObject("MaskButtonIcon", parent);
    auto& rect = entry.AddComponent<engine::RectTransform>();
    // Both anchors sit at the parent's centre, so the entry keeps its 120 by 120 size whatever the
    // parent's size.
    rect.anchorMin = rect.anchorMax = {0.5f, 0.5f};
    rect.SetSizeDelta({120, 120});
    entry.AddComponent<engine::Image>();  // the background
    auto& button = entry.AddComponent<engine::Button>();
    button.transition = engine::Transition::SpriteSwap;
    auto& mask = entry.AddComponent<MaskIconButton>();
    // The lambda holds a reference, which works because the button and the mask component belong
    // to the same entry.
    button.onClick.Add([&mask] { mask.Button_Click(); });
    engine::GameObject& icon = engine.CreateObject("Icon", &entry.transform);
    auto& iconRect = icon.AddComponent<engine::RectTransform>();
    iconRect.offsetMin = {14, 14};
    iconRect.offsetMax = {-14, -14};
    auto& iconImage = icon.AddComponent<engine::Image>();
    iconImage.preserveAspect = true;
    // Keeps the icon from taking the clicks meant for the button beneath it.
    iconImage.raycastTarget = false;
    return entry;
  });
}
