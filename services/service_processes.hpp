// Runs a service as several processes on one listening socket on 127.0.0.1: the socket is
// bound before they start and each process serves it (the kernel hands every connection to
// one of them). A process that dies is replaced by a new one; SIGINT or SIGTERM stops them
// all, and so does the end of the process that started them, however it ends. Call it
// from a process with no other threads, as processes are forked from it.
#pragma once

#include <functional>
#include <string>

/// A socket bound to `port` on 127.0.0.1 (0: a free one) and listening, for ServeInProcesses;
/// -1 when the port cannot be bound (another server listens there).
int ListenOnLoopback(int port);

/// Serves `listeningSocket` with `count` processes, each running `serve` on it until it
/// returns its exit status (SIGINT and SIGTERM reach it), and closes it at the end. Returns 0
/// once stopped by SIGINT or SIGTERM; 1, after one line on standard error, when a process
/// ends by itself with a status other than 0.
int ServeInProcesses(int listeningSocket, int count, const std::function<int(int listeningSocket)>& serve);
