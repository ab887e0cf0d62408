/*
 * Holds a picture's pixels in main memory, bottom row first, filled from an image file, a deferred
 * painter, the active render target or single writes. Methods that read or change existing pixels
 * call MakePixels first, which runs a pending painter once, so a deferred texture costs no pixel
 * memory until then. SetPixel, SetPixels and ReadPixels change only this memory and do not call
 * Apply themselves.
 */
#include "engine/render/texture.hpp"

#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/render/gl_device.hpp"
#include "engine/render/png_file.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

namespace engine {

namespace {

constexpr int maximumSide = 16384;

// Zero is allowed and negative sides become zero, which gives a texture without pixels.
int ClampSide(int side) { return std::clamp(side, 0, maximumSide); }

// Image files store rows top-down; textures keep row 0 at the bottom.
void FlipRows(std::uint8_t* data, int width, int height, int channels) {
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> row(stride);
  // Rows are swapped from the outside in; of 5 rows, 0 and 4 then 1 and 3 change places and row 2
  // stays.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = data + static_cast<std::size_t>(top) * stride;
    std::uint8_t* b = data + static_cast<std::size_t>(bottom) * stride;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
}

}  // namespace

Texture::Texture(int width, int height, TextureFormat format) { Reinitialize(width, height, format); }

std::shared_ptr<Texture> Texture::Deferred(int width, int height, TextureFormat format,
                                           std::function<void(Texture&)> paint) {
  // Built at 0 by 0 so that no pixels are allocated; the real size is set afterwards, and until
  // MakePixels runs the buffer is smaller than the size says.
  auto texture = std::make_shared<Texture>(0, 0, format);
  texture->width = ClampSide(width);
  texture->height = ClampSide(height);
  // Set after construction, because the constructor runs Reinitialize, which clears the painter.
  texture->painter = std::move(paint);
  texture->Apply();
  return texture;
}

void Texture::MakePixels() const {
  if (!painter) return;
  // The painter is taken out before it runs: it may call SetPixel, which comes back here and must
  // find nothing pending, or it would recurse without end.
  const auto paint = std::exchange(painter, nullptr);
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(Channels()), 0);
  // Only the first use of the pixels comes here, which may be a read: the texture itself was
  // made to be changed (Deferred hands out a texture of its own).
  paint(const_cast<Texture&>(*this));
}

void Texture::Reinitialize(int newWidth, int newHeight, TextureFormat newFormat) {
  // A pending painter is dropped, or it would later paint over the new contents; the old picture
  // is neither kept nor scaled.
  painter = nullptr;
  width = ClampSide(newWidth);
  height = ClampSide(newHeight);
  format = newFormat;
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(Channels()), 0);
  Apply();
}

// Reads the size and channels without decoding the pixels. stb takes the length as an int, so
// longer input is refused before the cast could cut it.
std::optional<PictureHeader> ReadPictureHeader(std::span<const std::uint8_t> bytes) {
  int width = 0, height = 0, channels = 0;
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels))
    return std::nullopt;
  // stb reports 2 channels for grey with alpha and 4 for colour with alpha.
  return PictureHeader{width, height, channels == 2 || channels == 4};
}

std::shared_ptr<Texture> Texture::Decode(std::span<const std::uint8_t> bytes, const std::string& what) {
  // Checking the header first avoids decompressing an oversized picture. It also means the
  // constructor's clamp cannot change the size, which the copy below relies on.
  const std::optional<PictureHeader> header = ReadPictureHeader(bytes);
  const char* refused = !header                                                      ? ""
                        : header->width > maximumSide || header->height > maximumSide ? " (larger than 16384 pixels)"
                        : header->width < 1 || header->height < 1                     ? " (no pixels)"
                                                                                      : nullptr;
  // The pointer is tested, not the text: an empty reason still refuses, and only nullptr accepts.
  if (refused) {
    Log::Error("image " + what + ": not a readable picture" + refused);
    return nullptr;
  }
  const int wanted = header->alpha ? 4 : 3;
  int width = 0, height = 0, channels = 0;
  // stb converts to `wanted` channels, grey becoming RGB, while `channels` receives the file's own
  // count; later steps must therefore use `wanted`.
  stbi_uc* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, wanted);
  if (!decoded) {
    Log::Error("image " + what + ": " + stbi_failure_reason());
    return nullptr;
  }
  FlipRows(decoded, width, height, wanted);
  auto texture = std::make_shared<Texture>(width, height, header->alpha ? TextureFormat::RGBA32 : TextureFormat::RGB24);
  std::memcpy(texture->pixels.data(), decoded, texture->pixels.size());
  stbi_image_free(decoded);
  texture->name = what;
  return texture;
}

std::shared_ptr<Texture> Texture::Load(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  // On some platforms a directory opens as a stream without failing, so it is ruled out
  // separately; the error code keeps that test from throwing.
  if (!file || std::filesystem::is_directory(path, error)) {
    Log::Error("image " + path.string() + ": cannot be read");
    return nullptr;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto texture = Decode(bytes, path.string());
  // Replaces the full path that Decode set: "art/coin.png" is named "coin".
  if (texture) texture->name = path.stem().string();
  return texture;
}

bool Texture::SetPixels(std::span<const std::uint8_t> source) {
  // Must come before the size check, since a deferred buffer is still empty and would refuse a
  // source of the right size.
  MakePixels();
  if (source.size() != pixels.size()) return false;
  std::copy(source.begin(), source.end(), pixels.begin());
  return true;
}

glm::vec4 Texture::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return glm::vec4(0.0f);
  MakePixels();
  // In an RGB texture 10 wide, pixel (2, 1) starts at byte (10 + 2) * 3 = 36.
  const std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * Channels()];
  return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, Channels() == 4 ? pixel[3] / 255.0f : 1.0f};
}

void Texture::SetPixel(int x, int y, glm::vec4 color) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  MakePixels();
  std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * Channels()];
  // Adding a half rounds to the nearest byte, so 0.5 becomes 128; a texture without alpha ignores
  // the colour's fourth value.
  for (int channel = 0; channel < Channels(); ++channel)
    pixel[channel] = static_cast<std::uint8_t>(std::clamp(color[channel], 0.0f, 1.0f) * 255.0f + 0.5f);
}

bool Texture::ReadPixels(glm::ivec4 source, int destinationX, int destinationY) {
  GraphicsDevice* device = GraphicsDevice::Current();
  const GraphicsDevice::Target* target = device ? device->ActiveTarget() : nullptr;
  if (!target) {
    Log::Error(std::string("read pixels: ") + (device ? "nothing has been drawn into the active render target"
                                                       : "no renderer is running (headless without pictures)"));
    return false;
  }
  // Clip the rectangle to the target, then to this texture, moving the destination along.
  glm::ivec2 low(source.x, source.y), high(source.x + source.z, source.y + source.w);
  glm::ivec2 destination(destinationX, destinationY);
  // Reading 20 by 10 from (-5, 0) to (0, 0) in a texture 12 by 12: the low corner moves to (0, 0),
  // the destination to (5, 0), and the high corner shrinks from (15, 10) to (7, 10), leaving 7 by
  // 10 pixels.
  const glm::ivec2 belowTarget = glm::max(-low, glm::ivec2(0));
  low += belowTarget;
  destination += belowTarget;
  high = glm::min(high, target->size);
  const glm::ivec2 belowTexture = glm::max(-destination, glm::ivec2(0));
  low += belowTexture;
  destination += belowTexture;
  // Comes last because it needs the final low corner and destination.
  high = glm::min(high, low + glm::ivec2(width, height) - destination);
  const glm::ivec2 size = high - low;
  // A rectangle with no overlap counts as success and changes nothing.
  if (size.x <= 0 || size.y <= 0) return true;
  // Read into a buffer of its own, so a failed read leaves this texture's pixels as they were.
  std::vector<std::uint8_t> read(static_cast<std::size_t>(size.x) * size.y * Channels());
  if (!device->ReadPixels(*target, {low, size}, format, read)) return false;
  const std::size_t row = static_cast<std::size_t>(size.x) * Channels();
  // A pending painter must run before the rows are copied, or it would later paint over them.
  MakePixels();
  for (int y = 0; y < size.y; ++y)
    std::memcpy(&pixels[((static_cast<std::size_t>(destination.y) + y) * width + destination.x) * Channels()],
                &read[y * row], row);
  return true;
}

std::vector<std::uint8_t> Texture::EncodeToPNG() const {
  if (width == 0 || height == 0) return {};
  MakePixels();
  // Signed because it is negated below: with 3 rows of 30 bytes the encoder starts at byte 60,
  // then takes 30 and 0.
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * Channels();
  // Written bottom row last: start at the top row and step down through memory.
  return EncodePng(pixels.data() + (height - 1) * stride, -stride, width, height, Channels());
}

bool Texture::WritePNG(const std::filesystem::path& path) const {
  // WriteFileBytes returns the reason it failed, empty on success.
  const std::string failure = WriteFileBytes(path, EncodeToPNG());
  if (!failure.empty()) Log::Error(failure);
  return failure.empty();
}

PendingWrite Texture::WritePNGInBackground(const std::filesystem::path& path) const {
  MakePixels();  // here, not on the writer's thread with a copy
  // The task owns copies of the texture and the path, so this texture may change or go away while
  // the file is written. A failure is passed on as the task's result and not logged here.
  return PendingWrite(std::async(std::launch::async, [copy = *this, path] { return WriteFileBytes(path, copy.EncodeToPNG()); }));
}

std::shared_ptr<Texture> Texture::Load(Assets& assets, const std::string& relative) {
  // The inner call picks the overload that takes a file path, so it reads the file and does not
  // come back to the cache.
  return assets.Load<Texture>(relative, [&](const std::string& path) { return Load(assets.Resolve(path)); });
}

// The pixels held here stay as they are; the flag is set before Apply runs.
void Texture::Compress(bool) {
  compressed = true;
  Apply();
}

}  // namespace engine
