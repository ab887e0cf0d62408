/*
 * Compresses pixel rows to PNG bytes in memory, writes bytes to disk and collects the outcome of
 * writes running elsewhere. Encode lets libpng push its output through AppendBytes, and EncodePng
 * reduces any failure to an empty array, which WriteFileBytes reports as a failed write. Outcomes
 * travel as strings, empty for success, until PendingWrite logs them.
 */
#include "engine/render/png_file.hpp"

#include "engine/core/log.hpp"

#include <png.h>

#include <csetjmp>
#include <fstream>

namespace engine {
namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp: nothing with a destructor lives in this frame.
bool Encode(const std::uint8_t* topRow, std::ptrdiff_t stride, int width, int height, int channels,
            std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp first returns 0; a later libpng error comes back here with another value, and the
  // structures are freed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // With a stride of -12, row 2 starts 24 bytes before `topRow`.
  for (int y = 0; y < height; ++y) png_write_row(png, topRow + y * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const std::uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
                                    int channels) {
  std::vector<std::uint8_t> png;
  // Clearing drops the partial output of a failed encode.
  if (width <= 0 || height <= 0 || !Encode(topRow, stride, width, height, channels, png)) png.clear();
  return png;
}

std::string WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // Closing flushes, and the stream keeps an earlier failure, so this one test covers opening,
  // writing and closing.
  if (file && !bytes.empty()) return {};
  std::error_code error;
  std::filesystem::remove(path, error);
  return "picture " + path.string() + ": cannot be written";
}

PendingWrite& PendingWrite::operator=(PendingWrite&& other) noexcept {
  Wait();
  failure = std::move(other.failure);
  return *this;
}

bool PendingWrite::Wait() {
  // Taking the result empties the future, so a second Wait returns true at once, even after a
  // failure.
  if (!failure.valid()) return true;
  const std::string message = failure.get();
  if (!message.empty()) Log::Error(message);
  return message.empty();
}

}  // namespace engine
