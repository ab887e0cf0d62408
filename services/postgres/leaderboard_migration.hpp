// `fanar leaderboard-server migrate`: copies an SQLite leaderboard store into a PostgreSQL
// one — every post, in the order it was stored, the signatures still remembered and the best
// scores — in one transaction, then checks that the database holds every post of the file
// and that each mode's board reads the same from both. Running it again is safe: posts
// already there (by session id) are left as they are.
#pragma once

#include <filesystem>
#include <string>

/// Copies `from` into `to` (a postgresql:// address) and prints what it did in one line, or
/// why it failed. The exit status: 0 when copied and checked, 1 otherwise.
int MigrateLeaderboard(const std::filesystem::path& from, const std::string& to, int boardSize = 100);
