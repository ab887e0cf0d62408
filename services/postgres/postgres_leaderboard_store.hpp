// The leaderboard store in a PostgreSQL database, shared by any number of service processes:
// what must hold across them (a session id and a signature taken once, each player's best
// score per mode) is kept by the database's unique keys. Each process keeps a small pool of
// connections, each with its statements prepared once; two committers store batches side by
// side, each batch in one transaction of a few statements over arrays of its posts. A lost
// connection is opened again when next needed, so a database that comes back is used again
// at once. The tables are created (and later brought up to date) by the service itself.
#pragma once

#include "services/leaderboard_store.hpp"

#include <memory>
#include <string>

struct pg_conn;

std::unique_ptr<LeaderboardStore> OpenPostgresLeaderboardStore(const std::string& address, int timestampWindowSeconds,
                                                               std::string& error);

/// A connection to `address` (a postgresql:// URL), or null with `error` set to one line
/// that never shows the password. The caller closes it with PQfinish.
pg_conn* ConnectPostgres(const std::string& address, std::string& error);
