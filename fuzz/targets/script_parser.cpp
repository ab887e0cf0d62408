// The runner's script parser on any text: it gives actions in time order at finite,
// non-negative times with the arguments their command takes, or one line saying why not.
#include "app/script.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  const auto actions = ParseScript(in, "input", &error);
  if (!actions) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  double last = 0;
  for (const ScriptAction& action : *actions) {
    if (!std::isfinite(action.time) || action.time < last || action.arguments.empty()) std::abort();
    last = action.time;
  }
  return 0;
}
