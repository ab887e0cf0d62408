/*
 * Makes sprites that cover a whole texture, either one in hand or one loaded by path through the
 * asset cache.
 */
#include "engine/render/sprite.hpp"

#include "engine/core/assets.hpp"

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, std::string name) {
  auto sprite = std::make_shared<Sprite>();
  if (texture) {
    sprite->rect = {0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    if (name.empty()) name = texture->name;
  }
  // The texture is moved away last, because the rectangle and the fallback name are read from it
  // first.
  sprite->name = std::move(name);
  sprite->texture = std::move(texture);
  return sprite;
}

std::shared_ptr<Sprite> Sprite::Load(Assets& assets, const std::string& relative) {
  return assets.Load<Sprite>(relative, [&](const std::string& path) -> std::shared_ptr<Sprite> {
    std::shared_ptr<Texture> texture = Texture::Load(assets, path);
    return texture ? Create(std::move(texture), path) : nullptr;
  });
}

}  // namespace engine
