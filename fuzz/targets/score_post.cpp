// The leaderboard service's check of a score post's body, on any bytes.
#include "services/leaderboard_server.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadScorePost(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
