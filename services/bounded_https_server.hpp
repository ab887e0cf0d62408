// An HTTPS server on cpp-httplib's routes whose connections are served by an event loop
// (Boost.Asio with its TLS streams) under time and size limits of its own: the TLS handshake,
// and then the head and body of each request, must each arrive whole within one deadline, a
// request's head is capped in bytes and lines (431 past either), and a body is read, up to
// its cap, before a worker thread parses the request and runs its handler. A client that
// trickles bytes, or idles, costs a connection's buffers and no thread, so thousands of them
// leave the workers to everybody else. Routes, handlers and logging are cpp-httplib's, but
// the server answers no Range itself: a handler that serves ranges reads the header.
// Handlers run on the worker threads; the owner starts and stops the server as with
// httplib::Server.
#pragma once

#include <utility>  // before Asio, whose awaitable uses std::exchange without it

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

struct BoundedHttpsLimits {
  /// Longest time for the TLS handshake, and for the request line, headers and body of one
  /// request (counted from its first byte, or from the handshake's end for the first one).
  std::chrono::milliseconds requestDeadline{10'000};
  /// Longest wait for the next request on a kept-alive connection.
  std::chrono::milliseconds idleTimeout{5'000};
  /// Longest wait for the peer to take each part of a response.
  std::chrono::milliseconds writeTimeout{5'000};
  /// Requests whose handlers run at once (worker threads); further whole requests wait for
  /// a free worker. Connections still sending theirs take none.
  std::size_t workers = 256;
  /// Threads that run the connections' reads, writes and timers, and the handlers kept on the
  /// event loop: as many cores as one service process uses.
  unsigned eventThreads = 8;
  /// GET and HEAD requests run their handlers on the event loop itself, their response sent
  /// whole once made: for a service whose GET handlers only hand out what is in memory, and
  /// never block, it saves two thread hand-offs per request.
  bool getsOnEventLoop = false;
  std::size_t requestsPerConnection = 100;
  /// Bytes of one request's body read ahead of its handler (or the server's payload limit
  /// when lower); a handler is given a longer body only in part, and the connection closes
  /// after its answer.
  std::size_t maxRequestBytes = std::size_t{1} << 20;
  /// Bytes of one request's head (request line and header lines) and header lines in it:
  /// past either the request is answered 431 and the connection closed.
  std::size_t maxHeaderBytes = 32 * 1024;
  std::size_t maxHeaderLines = 100;
  /// Connections the kernel queues before they are accepted.
  int listenBacklog = 1024;
  /// The certificate and key are loaded with the first connection instead of at start (a
  /// failure then refuses that connection with one line on standard error): for a service
  /// that most runs never call, presenting files that this program made itself.
  bool certificateOnFirstConnection = false;
};

/// How far `bytes`, the start of a request, hold its head: the request line and the header
/// lines up to the empty one (lines end with LF; the empty line is CRLF, as the request parser
/// takes it). `size` is the head's length once Complete.
struct RequestHead {
  enum class State { Partial, Complete, TooLarge };
  State state = State::Partial;
  std::size_t size = 0;
};
RequestHead ScanRequestHead(std::string_view bytes, std::size_t maxBytes, std::size_t maxLines);

class BoundedHttpsServer final : public httplib::Server {
public:
  /// Presents the PEM `certificate` (with its chain) and `privateKey`; is_valid() tells
  /// whether they loaded (always true when they load with the first connection).
  BoundedHttpsServer(std::filesystem::path certificate, std::filesystem::path privateKey, BoundedHttpsLimits limits = {});
  ~BoundedHttpsServer() override;
  BoundedHttpsServer(const BoundedHttpsServer&) = delete;
  BoundedHttpsServer& operator=(const BoundedHttpsServer&) = delete;

  bool is_valid() const override { return context != nullptr || limits.certificateOnFirstConnection; }
  /// Binds 127.0.0.1:`port` (0: a free one) with the configured backlog and serves on a
  /// thread of its own, handed to `listener` (Stop, then join it); returns once the accepting
  /// loop runs. The event loop's threads and the workers start with the first connection. The
  /// port, or -1 with `error` set to one line.
  int ServeOnLoopback(int port, std::thread& listener, std::string& error);
  /// As ServeOnLoopback, on `listeningSocket`, bound and listening already (several
  /// processes may serve one such socket). Stop shuts the socket for all of them.
  int ServeOnSocket(int listeningSocket, std::thread& listener, std::string& error);
  /// From a handler: the connection closes once this response is sent (the handler stopped
  /// reading the body midway, so what follows on the connection is not a request).
  static void CloseAfterResponse();

private:
  struct Connection;
  struct Loop;
  class RequestStream;
  enum class Ending { Quietly, Gracefully, Lingering };

  /// Hands a socket the library accepted to the event loop.
  bool process_and_close_socket(socket_t sock) override;
  /// Starts the accepting loop on a thread of its own, returning once it runs; raises the
  /// process's limit of open files to the most allowed first.
  bool StartLoop(std::thread& listener, std::string& error);
  /// Serves one connection's requests, on its strand.
  boost::asio::awaitable<void> Serve(std::shared_ptr<Connection> connection);
  boost::asio::awaitable<void> Finish(std::shared_ptr<Connection> connection, Ending ending);

  /// The TLS context presenting the certificate, or null when it could not be loaded.
  SSL_CTX* LoadContext() const;

  std::filesystem::path certificate, privateKey;
  SSL_CTX* context = nullptr;
  BoundedHttpsLimits limits;
  std::unique_ptr<Loop> loop;
};

/// Runs a service command until SIGINT or SIGTERM. The two signals are blocked before `start`
/// runs, so the threads it starts inherit the mask and the signal reaches the waiting thread
/// alone. `start` gives the action that stops the service, or nothing with `error` set (then
/// written as one line). Returns 0 once stopped, 1 when the service could not start.
int ServeUntilStopSignal(const std::function<std::function<void()>(std::string& error)>& start);
