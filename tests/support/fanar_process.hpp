// Runs the fanar binary as a separate process: to its end, collecting its exit code and
// output, or in the background (a service) until the test stops it. Not shared between threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct FanarResult {
  int exitCode = -1;
  std::string output;
};

/// `arguments` are passed through a shell as written; quote paths that need it.
/// `environment` ("NAME=value ...") is set for the process only.
FanarResult RunFanar(const std::string& arguments, const std::string& environment = "");

/// `fanar ARGUMENTS…` started in the background with `environment` ("NAME=value" each) as its
/// whole environment, its standard output and error appended to `output`. Killed outright when
/// it goes, unless stopped before.
class FanarProcess {
public:
  FanarProcess(std::vector<std::string> arguments, const std::filesystem::path& output,
               std::vector<std::string> environment = {});
  ~FanarProcess();
  FanarProcess(const FanarProcess&) = delete;
  FanarProcess& operator=(const FanarProcess&) = delete;

  pid_t Pid() const { return pid; }
  /// Sends `signal` and waits for the process to end; its wait status.
  int Signal(int signal);
  /// Waits up to `time` for the process to end by itself: its wait status, or nullopt while
  /// it still runs.
  std::optional<int> Wait(std::chrono::milliseconds time);

private:
  pid_t pid = -1;
};

/// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

/// The HTTP status of a GET of `url` trusting the authorities in `caBundle`; 0 without an answer.
long HttpsGetStatus(const std::string& url, const std::string& caBundle);
