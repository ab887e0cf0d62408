#include "services/bounded_https_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Set by a handler, read by the connection loop of the same worker thread.
thread_local bool closeAfterResponse = false;

// The peer's or our own address of a connected socket.
void AddressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size)) != 0) {
    return;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// One TLS connection as cpp-httplib reads and writes it, with every wait bounded: reads by
// the current request's deadline and byte budget, writes by the write timeout. The socket is
// non-blocking; waits are sliced so that a stopping server is noticed.
class DeadlineStream final : public httplib::Stream {
public:
  DeadlineStream(int fd, SSL* ssl, const httplib::Server& server, const BoundedHttpsLimits& limits)
      : fd(fd), ssl(ssl), server(server), limits(limits) {}

  void BeginRequest(Clock::time_point requestDeadline) {
    deadline = requestDeadline;
    budget = limits.maxRequestBytes;
  }
  /// Waits until the socket is ready for `events` or `until` has passed; false on timeout,
  /// a failed socket or a stopping server.
  bool Wait(short events, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0 || !server.is_running()) return false;
      pollfd watched{fd, events, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (ready > 0) return (watched.revents & (events | POLLHUP | POLLERR)) != 0;
      if (ready < 0 && errno != EINTR) return false;
    }
  }
  /// Drives a TLS call until it succeeds, fails or `until` passes; its result, or -1.
  template <class Call>
  int Retry(Call call, Clock::time_point until) const {
    for (;;) {
      const int result = call();
      if (result > 0) return result;
      switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
          if (!Wait(POLLIN, until)) return -1;
          break;
        case SSL_ERROR_WANT_WRITE:
          if (!Wait(POLLOUT, until)) return -1;
          break;
        case SSL_ERROR_ZERO_RETURN: return 0;
        default: return -1;
      }
    }
  }

  bool is_readable() const override { return SSL_pending(ssl) > 0 || Wait(POLLIN, deadline); }
  bool is_writable() const override { return Wait(POLLOUT, Clock::now() + limits.writeTimeout); }
  ssize_t read(char* ptr, size_t size) override {
    if (budget == 0) return -1;
    const int wanted = static_cast<int>(std::min({size, budget, std::size_t{1} << 20}));
    const int got = Retry([&] { return SSL_read(ssl, ptr, wanted); }, deadline);
    if (got > 0) budget -= static_cast<std::size_t>(got);
    return got;
  }
  ssize_t write(const char* ptr, size_t size) override {
    const int wanted = static_cast<int>(std::min(size, std::size_t{1} << 20));
    return Retry([&] { return SSL_write(ssl, ptr, wanted); }, Clock::now() + limits.writeTimeout);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(fd, false, ip, port); }
  socket_t socket() const override { return fd; }

private:
  int fd;
  SSL* ssl;
  const httplib::Server& server;
  const BoundedHttpsLimits& limits;
  Clock::time_point deadline;
  std::size_t budget = 0;
};

// A request as the request parser reads it: first the bytes already read ahead (its head, and
// what came with it), then the connection. The parser reads its head a byte at a time, so the
// bytes taken are counted, not erased, until the next request starts.
class ReadAheadStream final : public httplib::Stream {
public:
  explicit ReadAheadStream(DeadlineStream& connection) : connection(connection) {}

  /// Drops what the last request took; what is left is the start of the next one.
  void NextRequest() {
    ahead.erase(0, taken);
    taken = 0;
  }
  std::string_view Ahead() const { return std::string_view(ahead).substr(taken); }
  /// Reads more of the connection into what is read ahead; false when it failed or ended.
  bool ReadMore() {
    char buffer[4096];
    const ssize_t got = connection.read(buffer, sizeof buffer);
    if (got <= 0) return false;
    ahead.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  bool is_readable() const override { return taken < ahead.size() || connection.is_readable(); }
  bool is_writable() const override { return connection.is_writable(); }
  ssize_t read(char* ptr, size_t size) override {
    if (taken == ahead.size()) return connection.read(ptr, size);
    const std::size_t count = std::min(size, ahead.size() - taken);
    ahead.copy(ptr, count, taken);
    taken += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char* ptr, size_t size) override { return connection.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { connection.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { connection.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return connection.socket(); }

private:
  DeadlineStream& connection;
  std::string ahead;
  std::size_t taken = 0;
};

// Reads ahead until a whole request head is there or the head is over the caps; Partial when
// the connection failed or the deadline passed first.
RequestHead ReadHead(ReadAheadStream& request, const BoundedHttpsLimits& limits) {
  for (;;) {
    const RequestHead head = ScanRequestHead(request.Ahead(), limits.maxHeaderBytes, limits.maxHeaderLines);
    if (head.state != RequestHead::State::Partial || !request.ReadMore()) return head;
  }
}

// Leaves Range to the handlers: the library's own answers to it miscount several ranges and
// would cut the handlers' responses again.
void WithoutRanges(httplib::Request& request) { request.ranges.clear(); }

constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\nContent-Length: 32\r\n"
    "Connection: close\r\n\r\nrequest header fields too large\n";

// Closes a connection whose peer may still be sending (a refused body): half-closes it, then
// discards, unread, what is still on its way, for at most a second. Closing with unread input
// makes the kernel reset the connection and drop the answer before the peer has read it.
void LingeringClose(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::seconds(1);
  char sink[16 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd watched{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&watched, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  ::close(fd);
}

}  // namespace

RequestHead ScanRequestHead(std::string_view bytes, std::size_t maxBytes, std::size_t maxLines) {
  std::size_t lines = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(start, end + 1 - start);
    start = end + 1;
    if (start > maxBytes) return {RequestHead::State::TooLarge, 0};
    if (lines > 0 && line == "\r\n") return {RequestHead::State::Complete, start};
    if (++lines > maxLines + 1) return {RequestHead::State::TooLarge, 0};  // the request line and maxLines more
  }
  return {bytes.size() >= maxBytes ? RequestHead::State::TooLarge : RequestHead::State::Partial, 0};
}

BoundedHttpsServer::BoundedHttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& privateKey,
                                       BoundedHttpsLimits limits)
    : limits(limits) {
  SSL_CTX* made = SSL_CTX_new(TLS_server_method());
  if (made && SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION) == 1 &&
      SSL_CTX_use_certificate_chain_file(made, certificate.c_str()) == 1 &&
      SSL_CTX_use_PrivateKey_file(made, privateKey.c_str(), SSL_FILETYPE_PEM) == 1 &&
      SSL_CTX_check_private_key(made) == 1) {
    SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    context = made;
  } else {
    SSL_CTX_free(made);
    ERR_clear_error();
  }
  const std::size_t workers = limits.workers;
  new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
}

BoundedHttpsServer::~BoundedHttpsServer() { SSL_CTX_free(context); }

int BoundedHttpsServer::ServeOnLoopback(int port, std::thread& listener, std::string& error) {
  const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  // The library listens with a backlog of 5: a burst of connections would see some refused
  // and retried a second later. Listening again widens the queue.
  if (bound <= 0 || ::listen(svr_sock_, limits.listenBacklog) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return -1;
  }
  return StartLoop(listener, error) ? bound : -1;
}

int BoundedHttpsServer::ServeOnSocket(int listeningSocket, std::thread& listener, std::string& error) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listeningSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = "the listening socket is not a socket";
    return -1;
  }
  svr_sock_ = listeningSocket;
  return StartLoop(listener, error) ? ntohs(address.sin_port) : -1;
}

bool BoundedHttpsServer::StartLoop(std::thread& listener, std::string& error) {
  // Stop only takes effect on a running server: wait until the loop has started (or failed).
  // The flag outlives this call (the loop ends at Stop), so the thread shares ownership of it.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  listener = std::thread([this, ended] {
    listen_after_bind();
    *ended = true;
  });
  while (!is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (*ended) {
    listener.join();
    error = "the listening loop ended at once";
    return false;
  }
  return true;
}

void BoundedHttpsServer::CloseAfterResponse() { closeAfterResponse = true; }

bool BoundedHttpsServer::process_and_close_socket(socket_t sock) {
  // A peer that has gone makes writes raise SIGPIPE; blocked on this worker thread, it turns
  // into a failed write instead of ending the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  // A response goes out as headers, then body: without this the body waits for the peer's
  // delayed acknowledgement of the headers (tens of milliseconds per request).
  const int noDelay = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  SSL* ssl = SSL_new(context);
  bool refused = false;  // the last answer refused a request whose body was left unread
  if (ssl && SSL_set_fd(ssl, sock) == 1) {
    DeadlineStream stream(sock, ssl, *this, limits);
    ReadAheadStream request(stream);
    if (stream.Retry([&] { return SSL_accept(ssl); }, Clock::now() + limits.requestDeadline) > 0) {
      for (std::size_t served = 0; served < limits.requestsPerConnection; ++served) {
        request.NextRequest();
        if (served > 0 && request.Ahead().empty() && SSL_pending(ssl) == 0 &&
            !stream.Wait(POLLIN, Clock::now() + limits.idleTimeout))
          break;
        stream.BeginRequest(Clock::now() + limits.requestDeadline);
        // The head is read whole before it is parsed, so that its size is checked before any
        // of it is kept as headers.
        const RequestHead head = ReadHead(request, limits);
        if (head.state == RequestHead::State::Partial) break;
        if (head.state == RequestHead::State::TooLarge) {
          stream.write(kHeadTooLarge.data(), kHeadTooLarge.size());
          refused = true;  // the rest of the head may still be on its way
          break;
        }
        closeAfterResponse = false;
        bool connectionClosed = false;
        const bool last = served + 1 == limits.requestsPerConnection;
        const bool processed = process_request(request, last, connectionClosed, WithoutRanges);
        refused = closeAfterResponse;
        if (!processed || connectionClosed || refused) break;
      }
      SSL_shutdown(ssl);  // one close_notify, not waiting for the peer's
    }
  }
  SSL_free(ssl);
  ERR_clear_error();
  if (refused) {
    LingeringClose(sock);
  } else {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
  }
  return true;
}

int ServeUntilStopSignal(const std::function<std::function<void()>(std::string& error)>& start) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  std::string error;
  const std::function<void()> stop = start(error);
  int status = 0;
  if (!stop) {
    std::fprintf(stderr, "%s\n", error.c_str());
    status = 1;
  } else {
    int received = 0;
    sigwait(&stopSignals, &received);
    stop();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}
