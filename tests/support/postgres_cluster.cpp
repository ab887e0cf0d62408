/*
 * Runs a private PostgreSQL server through shell commands built around initdb and pg_ctl. The
 * constructor makes the folder, writes the password, creates the data and starts the server,
 * stopping at the first failure with a line in error. The folder ties the rest together: commands
 * run from it, the socket lives in it and the destructor deletes it. NewDatabase connects to the
 * running server, so the cluster must be started first.
 */
#include "tests/support/postgres_cluster.hpp"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace {

// The bin folder of the newest PostgreSQL server installed.
std::filesystem::path ServerPrograms() {
  std::vector<std::filesystem::path> found;
  std::error_code failure;
  // With an error code passed, a missing directory yields no entries instead of an exception, and
  // the result is an empty path.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", failure)) {
    if (std::filesystem::exists(entry.path() / "bin" / "pg_ctl")) found.push_back(entry.path() / "bin");
  }
  // Compared as numbers: as text, "9" would sort after "16" and pass for the newest.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  return found.empty() ? std::filesystem::path() : found.back();
}

constexpr uid_t kNobody = 65534;

}  // namespace

PostgresCluster::PostgresCluster() {
  std::string pattern = "/tmp/fanar-pg-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error = "cannot make a folder for the cluster";
    return;
  }
  // mkdtemp has filled in the name in place. Until this line folder is empty, which tells the
  // destructor there is nothing to remove.
  folder = pattern;
  std::random_device random;
  for (int i = 0; i < 24; ++i) password += "0123456789abcdef"[random() % 16];
  std::ofstream(folder / "password") << password << '\n';
  // mkdtemp opens the folder to its owner only, so nobody must own it before initdb can read the
  // password file and write there.
  if (::geteuid() == 0 && (::chown(folder.c_str(), kNobody, kNobody) != 0 ||
                           ::chown((folder / "password").c_str(), kNobody, kNobody) != 0)) {
    error = "cannot hand the cluster's folder to nobody";
    return;
  }
  if (ServerPrograms().empty()) {
    error = "no PostgreSQL server under /usr/lib/postgresql (scripts/setup installs it)";
    return;
  }
  if (!RunAsOwner("initdb -D " + (folder / "data").string() + " -U fanar --pwfile=" + (folder / "password").string() +
                  " -A scram-sha-256 -E UTF8 --locale=C --no-sync > " + (folder / "initdb.log").string() + " 2>&1")) {
    error = "initdb failed (see " + (folder / "initdb.log").string() + ")";
    return;
  }
  if (!Start()) error = "the cluster did not start (see " + (folder / "server.log").string() + ")";
}

PostgresCluster::~PostgresCluster() {
  if (folder.empty()) return;
  // The server keeps this file while it runs, so a stopped cluster skips pg_ctl. Immediate mode
  // does no orderly shutdown, which is fine for data about to be deleted.
  if (std::filesystem::exists(folder / "data" / "postmaster.pid")) {
    RunAsOwner("pg_ctl -D " + (folder / "data").string() + " -m immediate -w stop > /dev/null 2>&1");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

bool PostgresCluster::RunAsOwner(const std::string& command) {
  // From the cluster's folder: the owner may not be allowed into the caller's.
  const std::string owner = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // The path join puts the bin folder before the whole command line, so a command must begin with
  // the bare program name.
  return std::system(("cd " + folder.string() + " && " + owner + (ServerPrograms() / command).string()).c_str()) == 0;
}

bool PostgresCluster::Start() {
  // An empty listen_addresses turns TCP off and -k places the socket in the folder; -w waits up to
  // 60 s for the server to be ready.
  return RunAsOwner("pg_ctl -D " + (folder / "data").string() + " -l " + (folder / "server.log").string() +
                    " -w -t 60 -o \"-k " + folder.string() + " -c listen_addresses=''\" start > /dev/null 2>&1");
}

bool PostgresCluster::Stop() {
  return RunAsOwner("pg_ctl -D " + (folder / "data").string() + " -m fast -w stop > /dev/null 2>&1");
}

std::string PostgresCluster::Address(const std::string& database) const {
  return "postgresql://fanar:" + password + "@/" + database + "?host=" + folder.string();
}

std::string PostgresCluster::NewDatabase() {
  const std::string name = "board" + std::to_string(++databases);
  PGconn* connection = PQconnectdb(Address("postgres").c_str());
  PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
  if (PQresultStatus(result) != PGRES_COMMAND_OK) {
    std::fprintf(stderr, "postgres cluster: %s", PQerrorMessage(connection));
  }
  PQclear(result);
  PQfinish(connection);
  return Address(name);
}

PostgresCluster& SharedPostgresCluster() {
  static PostgresCluster cluster;
  return cluster;
}
