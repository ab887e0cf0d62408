#include "engine/core/assets.hpp"

#include "engine/core/log.hpp"

#include <malloc.h>

namespace engine {

std::size_t Assets::ReleaseUnused() {
  const std::size_t released = std::erase_if(cache, [](const auto& entry) { return entry.second.use_count() == 1; });
  // Freed blocks stay with the allocator until trimmed; give them back as a phone would need.
  malloc_trim(0);
  Log::Info("released " + std::to_string(released) + " unused assets");
  return released;
}

}  // namespace engine
