// Checks shared by every flag of the fanar command line, and its one way out on a usage
// error: one line naming the flag on stderr and exit code 2. Main thread, at start.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>

/// The exit code of every usage error: an unknown, missing, malformed or out-of-range flag.
inline constexpr int kUsageError = 2;

/// A check for a number from `low` to `high`, both included. CLI11's own number checks take
/// "nan" (every comparison with it is false) and print their bounds in full.
CLI::Validator FiniteRange(double low, double high);

/// Parses the command line. Returns the exit code when the process is done already: 0 after
/// --help (printed on stdout), kUsageError after a usage error ("fanar: --flag: what is
/// wrong" on stderr). Returns nothing when the command is to run.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);
