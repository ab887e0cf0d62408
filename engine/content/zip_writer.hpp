// Builds zip archives in memory, byte for byte the same for the same entries: every entry
// carries one fixed time stamp, so a packed bundle's hash changes only with its contents.
// Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct ZipEntry {
  std::string name;  ///< path inside the archive, "/" separated
  std::vector<std::uint8_t> bytes;
};

/// The archive holding `entries` in the order given (deflated); empty when libzip fails.
std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry>& entries);

}  // namespace engine
