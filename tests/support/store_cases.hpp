// The store a leaderboard test case runs on, for tests parameterised by store.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/support/postgres_cluster.hpp"

/// The store address for a case on `store` ("sqlite" or "postgresql"): a new database of the
/// shared cluster, or none for the service's own SQLite file.
inline std::string NewStoreAddress(const std::string& store) {
  if (store == "sqlite") return "";
  PostgresCluster& cluster = SharedPostgresCluster();
  EXPECT_EQ(cluster.Error(), "");
  return cluster.NewDatabase();
}
