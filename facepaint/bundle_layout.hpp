// Where the face-paint experience looks in its content bundle. Paths are matched without
// regard to letter case, so "assets/Images/Mask_Icons/red_icon.png" is a mask icon like its
// lower-case spelling; the catalogue and the bundle lint both classify paths here, so they
// agree on what a bundle offers. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace FacepaintBundle {

/// Whether `path` holds `fragment`, ignoring the letter case of ASCII letters.
bool ContainsIgnoringCase(std::string_view path, std::string_view fragment);

/// An icon of one catalogue entry: any path with "images/mask_icons/" in it.
inline bool IsMaskIcon(std::string_view path) { return ContainsIgnoringCase(path, "images/mask_icons/"); }
/// An interface image: any other path with "images/ui/" in it.
inline bool IsInterfaceImage(std::string_view path) { return ContainsIgnoringCase(path, "images/ui/"); }

/// The paint an icon stands for: its fourth path segment (icons lie directly in
/// assets/images/mask_icons/) up to its first "_", the whole file name when it has none.
std::string PaintNameOf(std::string_view iconPath);
/// The paint's texture: "assets/resources/" + name + ".png".
inline std::string PaintPath(const std::string& paintName) { return "assets/resources/" + paintName + ".png"; }

}  // namespace FacepaintBundle
