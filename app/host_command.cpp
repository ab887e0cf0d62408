#include "app/host_command.hpp"

#include "engine/core/log.hpp"
#include "engine/prefs/preference_store.hpp"

#include <charconv>
#include <cstdio>
#include <variant>

int RunHostCommand(const HostOptions& options, bool write) {
  std::string error;
  auto store = engine::PreferenceStore::Open(options.dataFolder, &error);
  if (!store) {
    std::fprintf(stderr, "fanar host: %s\n", error.c_str());
    return 2;
  }
  if (write) {
    int number = 0;
    const char* end = options.value.data() + options.value.size();
    const auto parsed = std::from_chars(options.value.data(), end, number);
    const bool asNumber = !options.forceText && parsed.ec == std::errc() && parsed.ptr == end;
    const bool written = asNumber ? store->SetInt(options.key, number) : store->SetString(options.key, options.value);
    return written ? 0 : 2;
  }
  const auto all = store->All();
  const auto found = all.find(options.key);
  if (found == all.end()) return 1;
  std::visit([](const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int>)
      std::printf("%d\n", value);
    else
      std::printf("%s\n", value.c_str());
  }, found->second);
  return 0;
}
