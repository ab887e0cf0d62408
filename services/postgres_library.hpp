// The PostgreSQL leaderboard store and the migration into it (libpq) are a library of their
// own, loaded when a service is given a postgresql:// store or a migration runs: every other
// run, the module's own included, starts without libpq. Its code is in services/postgres/.
// Any thread.
#pragma once

#include "services/leaderboard_store.hpp"

#include <filesystem>
#include <string>

struct PostgresLibrary {
  /// OpenLeaderboardStore for a postgresql:// address: the store (the caller owns it) or null
  /// with `error` set to one line.
  LeaderboardStore* (*openStore)(const std::string& address, int timestampWindowSeconds, std::string& error);
  /// MigrateLeaderboard (services/postgres/leaderboard_migration.hpp) with its board size.
  int (*migrate)(const std::filesystem::path& from, const std::string& to);

  /// The library, loaded on the first call; null with `error` set to one line when it cannot be.
  static const PostgresLibrary* Load(std::string& error);
};
