// The leaderboard store in one SQLite file (WAL, a full sync per commit): the embedded
// default. One writing connection, whose committer stores each batch in one transaction, and
// one reading connection for boards, so that reading never waits for a commit's sync. Stores
// written by earlier versions of the service open unchanged (those without best scores get
// them on open). Several processes may share the file: SQLite's locks take turns.
#pragma once

#include "services/leaderboard_store.hpp"

#include <filesystem>
#include <memory>
#include <string>

std::unique_ptr<LeaderboardStore> OpenSqliteLeaderboardStore(const std::filesystem::path& file, int timestampWindowSeconds,
                                                             std::string& error);
