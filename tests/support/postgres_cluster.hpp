// A throwaway PostgreSQL cluster for one test or benchmark program: initdb and pg_ctl in a
// folder of its own under /tmp, listening on a Unix socket in that folder only (no port that
// others on the machine could take or reach), with a password for its one user. The server
// refuses to run as root, so a program running as root runs it as the unprivileged "nobody".
// Stopped and removed with the object. Not shared between threads.
#pragma once

#include <filesystem>
#include <string>

class PostgresCluster {
public:
  /// Makes and starts the cluster; Error() says why when it could not.
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  /// Empty while the cluster was made; else one line.
  const std::string& Error() const { return error; }
  /// The address of a new empty database, password included.
  std::string NewDatabase();
  /// The cluster user's password (which no log line may show).
  const std::string& Password() const { return password; }
  /// Stops the server (fast: connections are cut) or starts it again; true on success.
  bool Stop();
  bool Start();

private:
  // Runs a PostgreSQL program of the server's version as the cluster's owner; true on exit 0.
  bool RunAsOwner(const std::string& command);
  std::string Address(const std::string& database) const;

  std::filesystem::path folder;
  std::string password;
  std::string error;
  int databases = 0;
};

/// The program's one cluster, made on first use and removed when the program ends.
PostgresCluster& SharedPostgresCluster();
