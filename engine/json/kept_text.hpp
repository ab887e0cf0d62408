// Storage for the strings that a JSON mapping has read: records hold std::string_view fields
// that point into it, so a mapped document costs one allocation instead of one per string.
// Owned by the record it serves (see engine::json::Map); moving it keeps the views valid,
// copying is not possible. Any thread, one owner at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace engine::json {

class KeptText {
public:
  KeptText() = default;
  KeptText(KeptText&&) noexcept = default;
  KeptText& operator=(KeptText&&) noexcept = default;
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;

  /// Drops what was kept and makes room for `bytes` bytes.
  void Reset(std::size_t bytes) {
    buffer = std::make_unique_for_overwrite<char[]>(bytes);
    capacity = bytes;
    used = 0;
  }
  /// A copy of `text` that lives as long as this object, or an empty view when there is no
  /// room left (the mapper sizes the room so that this cannot happen).
  std::string_view Keep(std::string_view text) {
    if (text.size() > capacity - used) return {};
    char* kept = buffer.get() + used;
    if (!text.empty()) std::memcpy(kept, text.data(), text.size());
    used += text.size();
    return {kept, text.size()};
  }

private:
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t used = 0;
};

}  // namespace engine::json
