/*
 * Starts the service's processes by fork, which gives each the same listening socket, then stays
 * behind as their supervisor. SIGINT, SIGTERM and SIGCHLD are blocked and taken one at a time with
 * sigwait, so no handler runs and the main loop alone decides whether to replace a process or
 * stop.
 */
#include "services/service_processes.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace {

pid_t StartProcess(int listeningSocket, const sigset_t& previousMask, const std::function<int(int)>& serve) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // A process outlives no parent killed outright: it would serve on, unsupervised.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no signal would ever come; a
    // changed parent id shows it.
    if (::getppid() != parent) ::_exit(0);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::_exit(serve(listeningSocket));
  }
  return child;
}

}  // namespace

int ListenOnLoopback(int port) {
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets a restarted service bind while connections of the previous one are still in TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, 1024) != 0) {
    if (listening >= 0) ::close(listening);
    return -1;
  }
  return listening;
}

int ServeInProcesses(int listening, int count, const std::function<int(int listeningSocket)>& serve) {
  // The signals are waited for here, not delivered; each process waits for its own.
  sigset_t watched, previous;
  // Blocked before the first fork, so that a signal arriving early stays pending until sigwait
  // instead of ending this process.
  sigemptyset(&watched);
  for (int signal : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&watched, signal);
  ::pthread_sigmask(SIG_BLOCK, &watched, &previous);
  std::set<pid_t> running;
  for (int i = 0; i < count; ++i) running.insert(StartProcess(listening, previous, serve));

  int result = 0;
  for (bool stopping = false; !stopping;) {
    int received = 0;
    ::sigwait(&watched, &received);
    if (received != SIGCHLD) break;
    int status = 0;
    // Several ends can merge into one pending SIGCHLD, so every ended process is collected now,
    // not one per signal.
    for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      running.erase(ended);
      if (WIFEXITED(status)) {
        // A process that ends by itself cannot serve (its own line says why); nor would another.
        stopping = true;
        result = WEXITSTATUS(status) == 0 ? 0 : 1;
      } else {
        std::fprintf(stderr, "service process %d ended by signal %d; starting another\n", static_cast<int>(ended),
                     WTERMSIG(status));
        running.insert(StartProcess(listening, previous, serve));
      }
    }
  }
  for (pid_t child : running) ::kill(child, SIGTERM);
  for (pid_t child : running) ::waitpid(child, nullptr, 0);
  ::close(listening);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}
