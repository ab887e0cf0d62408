// Our own sample content for the face-paint camera, made from shapes alone so the same files
// come out on every run: four paints drawn for the face mesh's texture layout (cheek stripes
// in team colours, a flag across the forehead, cheek stars, a full mask), their catalogue
// icons, the interface skin images, phone and tablet splashes and the share text. The runner
// serves it packed when no content address is configured.
#pragma once

#include <filesystem>

/// Writes the sample's source folder (assets/...) into `folder`, creating it if needed and
/// replacing files of the same names. On failure logs one line and returns false.
bool WriteFacepaintSample(const std::filesystem::path& folder);
