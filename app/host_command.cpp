#include "app/host_command.hpp"

#include "engine/core/log.hpp"
#include "engine/prefs/preference_store.hpp"

#include <charconv>
#include <cstdio>
#include <variant>

namespace {

int Absent(const std::string& key) {
  std::fprintf(stderr, "fanar host: no value under \"%s\"\n", key.c_str());
  return 1;
}

}  // namespace

int RunHostCommand(const HostOptions& options, bool write) {
  // A read leaves no trace: where there is no store yet, no key has a value.
  std::error_code status;
  if (!write && !std::filesystem::exists(options.dataFolder / "prefs.sqlite", status)) return Absent(options.key);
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
    if (asNumber) {
      store->SetInt(options.key, number);
    } else {
      store->SetString(options.key, options.value);
    }
    // However busy the host keeps the file, the write waits its turn rather than fail.
    return store->Flush() ? 0 : 2;
  }
  const auto all = store->All();
  const auto found = all.find(options.key);
  if (found == all.end()) return Absent(options.key);
  std::visit([](const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int>)
      std::printf("%d\n", value);
    else
      std::printf("%s\n", value.c_str());
  }, found->second);
  return 0;
}
