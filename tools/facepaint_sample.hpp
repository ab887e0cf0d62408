// Our own sample content for the face-paint camera, made from shapes alone so the same files
// come out on every run: four paints drawn for the face mesh's texture layout (cheek stripes
// in team colours, a flag across the forehead, cheek stars, a full mask), their catalogue
// icons, the interface skin images, phone and tablet splashes and the share text. The runner
// serves it packed when no content address is configured.
#pragma once

#include "engine/render/texture.hpp"

#include <filesystem>
#include <memory>
#include <string_view>

/// One of the sample's paints, "stripes", "flag", "stars" or "mask", drawn `side` pixels
/// square for the face mesh's texture layout; nullptr for another name.
std::shared_ptr<engine::Texture> DrawSamplePaint(std::string_view name, int side = 512);

/// Writes the sample's source folder (assets/...) into `folder`, creating it if needed and
/// replacing files of the same names. On failure logs one line and returns false.
bool WriteFacepaintSample(const std::filesystem::path& folder);
