/*
 * Starts the fanar binary in two ways: RunFanar goes through a shell and blocks until the output
 * ends, while FanarProcess forks and executes it directly. A FanarProcess holds its child's pid
 * until Signal or Wait has reaped it, then sets it to -1 so that a number the system may reuse is
 * not signalled. The two network helpers find a port for such a server and ask it for a status.
 */
#include "tests/support/fanar_process.hpp"

#include "engine/net/web_request.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

FanarResult RunFanar(const std::string& arguments, const std::string& environment) {
  const std::string command = environment + " " + std::string(FANAR_BINARY) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  FanarResult result;
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

FanarProcess::FanarProcess(std::vector<std::string> arguments, const std::filesystem::path& output,
                           std::vector<std::string> environment) {
  arguments.insert(arguments.begin(), "fanar");
  // These pointers borrow from the by-value parameters. They are built before the fork, so the
  // child allocates nothing before execve.
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // Close-on-exec applies to this descriptor only; the copies dup2 makes as 1 and 2 stay open in
  // the new program.
  const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  pid = ::fork();
  if (pid == 0) {
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execve(FANAR_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(log);
}

FanarProcess::~FanarProcess() {
  // The guard matters because kill with -1 addresses every process the user may signal.
  if (pid > 0) Signal(SIGKILL);
}

int FanarProcess::Signal(int signal) {
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
  return status;
}

std::optional<int> FanarProcess::Wait(std::chrono::milliseconds time) {
  for (const auto until = std::chrono::steady_clock::now() + time;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return status;
    }
    // Checked after waitpid, so even a time of 0 looks once.
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
  }
}

int FreeLoopbackPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes bind choose a free one; getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

long HttpsGetStatus(const std::string& url, const std::string& caBundle) {
  engine::WebClient web({caBundle});
  engine::WebRequest request = web.Get(url);
  // The request advances through EarlyFrame, so this thread has to keep calling it.
  while (!request.IsDone()) {
    web.EarlyFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return request.StatusCode();
}
