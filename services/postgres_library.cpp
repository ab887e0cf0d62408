#include "services/postgres_library.hpp"

#include <dlfcn.h>

#include <optional>

const PostgresLibrary* PostgresLibrary::Load(std::string& error) {
  static std::string failure;
  static const std::optional<PostgresLibrary> library = []() -> std::optional<PostgresLibrary> {
    void* handle = dlopen(FANAR_POSTGRES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    PostgresLibrary entries{};
    if (handle) {
      entries.openStore = reinterpret_cast<decltype(entries.openStore)>(dlsym(handle, "PostgresLibraryOpenStore"));
      entries.migrate = reinterpret_cast<decltype(entries.migrate)>(dlsym(handle, "PostgresLibraryMigrate"));
    }
    if (!handle || !entries.openStore || !entries.migrate) {
      const char* why = dlerror();
      failure = std::string("the PostgreSQL store cannot be loaded: ") + (why ? why : "entry points missing");
      return std::nullopt;
    }
    return entries;
  }();
  if (!library) error = failure;
  return library ? &*library : nullptr;
}
