// A PNG of one colour at any size, written a row at a time so that its pixels are never held:
// a picture that is small as a file and large once decoded (a "picture bomb" when it is
// large enough), for testing and measuring picture limits. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

/// The PNG file's bytes: `width` × `height` RGBA pixels, every one `rgba`, at the strongest
/// compression. Sides of at least 1.
std::vector<std::uint8_t> FlatPng(int width, int height, std::array<std::uint8_t, 4> rgba = {0, 0, 0, 255});
