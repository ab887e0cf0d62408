// `fanar host`: reads and writes the shared preference store from a separate process, as
// the host application does.
#pragma once

#include <filesystem>
#include <string>

struct HostOptions {
  std::filesystem::path dataFolder;
  std::string key;
  std::string value;
  bool forceText = false;
};

/// Writes (`write`) or reads the key; returns the process exit code (a read of an absent
/// key: 1, with one line on stderr; it creates no folder and no store).
int RunHostCommand(const HostOptions& options, bool write);
