// The configuration reader on any file content: it gives a configuration or one line.
#include "engine/core/log.hpp"
#include "shell/configuration.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (engine::Log::SetEcho(nullptr), true);
  (void)quiet;
  // The reader takes a file: an in-memory one, named through /proc.
  const int file = memfd_create("configuration", 0);
  if (file < 0) std::abort();
  if (size > 0 && write(file, data, size) != static_cast<ssize_t>(size)) std::abort();
  std::string error;
  const auto configuration = Configuration::Load("/proc/self/fd/" + std::to_string(file), error);
  close(file);
  engine::Log::Clear();
  if (!configuration && (error.empty() || error.find('\n') != std::string::npos)) std::abort();
  return 0;
}
