#include "tests/support/fanar_process.hpp"

#include <cstdio>
#include <sys/wait.h>

FanarResult RunFanar(const std::string& arguments, const std::string& environment) {
  const std::string command = environment + " " + std::string(FANAR_BINARY) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  FanarResult result{-1, ""};
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
