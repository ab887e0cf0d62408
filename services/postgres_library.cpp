/*
 * Loads the PostgreSQL library once per process: the first caller initialises the static while
 * others wait, and both the entry points and a failure are kept, so a failed load is not tried
 * again.
 */
#include "services/postgres_library.hpp"

#include "engine/platform/loaded_library.hpp"

#include <optional>

const PostgresLibrary* PostgresLibrary::Load(std::string& error) {
  static std::string failure;
  static const std::optional<PostgresLibrary> library = []() -> std::optional<PostgresLibrary> {
    engine::LoadedLibrary loaded(FANAR_POSTGRES_LIBRARY);
    PostgresLibrary entries{};
    loaded.Find(entries.openStore, "PostgresLibraryOpenStore");
    loaded.Find(entries.migrate, "PostgresLibraryMigrate");
    if (loaded.Problem().empty()) return entries;
    failure = "the PostgreSQL store cannot be loaded: " + loaded.Problem();
    return std::nullopt;
  }();
  if (!library) error = failure;
  return library ? &*library : nullptr;
}
