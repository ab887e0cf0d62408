/*
 * Builds a PNG in memory from its signature and three chunks: header, compressed pixels and end
 * mark. FlatPng feeds zlib the same row buffer once per picture row, so besides the compressed
 * result its memory grows with the width and not with the height.
 */
#include "tools/flat_png.hpp"

#include <zlib.h>

#include <string_view>

namespace {

// The highest byte goes first, as PNG wants: 512 is written as 00 00 02 00.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so its range starts after the
  // length field.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::vector<std::uint8_t> FlatPng(int width, int height, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, not interlaced
  PutChunk(png, "IHDR", header);

  // Each row: filter type 0, then its pixels; one row buffer serves every row.
  std::vector<std::uint8_t> row(1 + static_cast<std::size_t>(width) * 4);
  row[0] = 0;
  // Byte 0 is the filter type, hence the shift by one: bytes 1, 5 and 9 all take the red value.
  for (std::size_t i = 1; i < row.size(); ++i) row[i] = rgba[(i - 1) % 4];
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  std::vector<std::uint8_t> compressed, buffer(1 << 16);
  // The extra pass after the last row brings no input and only tells zlib to finish.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = last ? nullptr : row.data();
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int status = Z_OK;
    // A full output buffer may mean that more is waiting, so deflate is called again; the last
    // pass goes on until the stream reports its end.
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&stream);
  PutChunk(png, "IDAT", compressed);
  PutChunk(png, "IEND", {});
  return png;
}
