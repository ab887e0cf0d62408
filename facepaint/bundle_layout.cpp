/*
 * Finds a path fragment by lower-casing both sides one character at a time, and cuts a paint's
 * name out of an icon path by counting slashes, whatever the folders are called.
 */
#include "facepaint/bundle_layout.hpp"

#include <algorithm>
#include <cctype>

namespace FacepaintBundle {

bool ContainsIgnoringCase(std::string_view path, std::string_view fragment) {
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(path.begin(), path.end(), fragment.begin(), fragment.end(), same) != path.end();
}

std::string PaintNameOf(std::string_view iconPath) {
  std::string_view rest = iconPath;
  // For "assets/images/mask_icons/red_icon.png" three cuts leave "red_icon.png", which gives
  // "red"; a path with fewer than three slashes gives an empty name.
  for (int segment = 0; segment < 3; ++segment) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return "";
    rest.remove_prefix(slash + 1);
  }
  const std::string_view file = rest.substr(0, rest.find('/'));
  return std::string(file.substr(0, file.find('_')));
}

}  // namespace FacepaintBundle
