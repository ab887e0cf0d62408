// Runs the fanar binary as a separate process with the given arguments and collects its
// exit code and output (stdout and stderr together). Not shared between threads.
#pragma once

#include <string>

struct FanarResult {
  int exitCode = -1;
  std::string output;
};

/// `arguments` are passed through a shell as written; quote paths that need it.
/// `environment` ("NAME=value ...") is set for the process only.
FanarResult RunFanar(const std::string& arguments, const std::string& environment = "");
