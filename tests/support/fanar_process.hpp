// Runs the fanar runner as a separate process, as the host and a person do, and gives back
// its exit code and everything it printed. Any thread.
#pragma once

#include <string>

struct FanarResult {
  int exitCode;
  std::string output;  ///< stdout and stderr together
};

/// `arguments` go through the shell after the binary's path (quote paths with blanks).
FanarResult RunFanar(const std::string& arguments, const std::string& environment = "");
