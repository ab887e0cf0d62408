/*
 * Builds a zip archive wholly in memory and returns its bytes, or no bytes on failure. Every entry
 * gets the same fixed time, so the clock leaves no trace in the result.
 */
#include "engine/content/zip_writer.hpp"

#include <zip.h>

namespace engine {

namespace {

// 1 January 1980 00:00 UTC, the first time a zip header can hold.
constexpr time_t fixedTime = 315532800;

}  // namespace

std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    if (buffer) zip_source_free(buffer);
    return {};
  }
  // Closing the archive drops its own reference to the buffer. This extra one keeps the buffer
  // alive for reading, and the last zip_source_free gives it up.
  zip_source_keep(buffer);  // libzip writes the archive into it on close; it is read after
  bool ok = true;
  for (const ZipEntry& entry : entries) {
    // The bytes are not copied (freep = 0) and are read only at zip_close, so `entries` must stay
    // unchanged until then.
    zip_source_t* content = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = content ? zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (content) zip_source_free(content);
      ok = false;
      break;
    }
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), fixedTime, 0);
  }
  std::vector<std::uint8_t> bytes;
  if (ok && zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
    // Seeking to the end and asking the position gives the archive's size; a short read then
    // clears the result.
    zip_source_seek(buffer, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    if (zip_source_read(buffer, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) bytes.clear();
    zip_source_close(buffer);
  } else if (!ok) {
    zip_discard(archive);
  }
  zip_source_free(buffer);
  return bytes;
}

}  // namespace engine
