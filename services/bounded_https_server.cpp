#include "services/bounded_https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

namespace {

// Set by a handler, read by the worker that ran it.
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

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// How a request's body is framed, as its head says and the request parser will read it: a
// chunked Transfer-Encoding first, else a Content-Length.
struct BodyFraming {
  enum class Kind { None, Length, Chunked, Unreadable };
  Kind kind = Kind::None;
  std::size_t length = 0;
};

BodyFraming FramingOf(std::string_view head) {
  std::optional<std::string_view> length, encoding;
  for (std::size_t start = head.find('\n') + 1; start < head.size();) {
    const std::size_t end = std::min(head.find('\n', start), head.size());
    const std::string_view line = head.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon), value = Trimmed(line.substr(colon + 1));
    if (!length && EqualsIgnoringCase(name, "Content-Length")) length = value;
    if (!encoding && EqualsIgnoringCase(name, "Transfer-Encoding")) encoding = value;
  }
  if (encoding && EqualsIgnoringCase(*encoding, "chunked")) return {BodyFraming::Kind::Chunked, 0};
  if (!length) return {};
  std::size_t bytes = 0;
  const auto [end, failure] = std::from_chars(length->data(), length->data() + length->size(), bytes);
  if (length->empty() || failure != std::errc() || end != length->data() + length->size()) return {BodyFraming::Kind::Unreadable, 0};
  return {BodyFraming::Kind::Length, bytes};
}

// Follows a chunked body as it arrives: where its next chunk starts, how many data bytes came
// in whole chunks, and whether its end (the last chunk and the trailer's empty line) is there.
struct ChunkedBody {
  std::size_t at = 0;
  std::size_t data = 0;
  bool trailer = false;
  bool done = false;
  bool malformed = false;

  void Advance(std::string_view body) {
    while (!done && !malformed) {
      const std::size_t end = body.find('\n', at);
      if (end == std::string_view::npos) return;
      const std::string_view line = body.substr(at, end + 1 - at);
      if (trailer) {
        at = end + 1;
        done = line == "\r\n";
        continue;
      }
      std::size_t size = 0;
      const auto [sizeEnd, failure] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
      if (failure != std::errc() || (*sizeEnd != ';' && *sizeEnd != '\r')) {
        malformed = true;
        return;
      }
      if (size == 0) {
        trailer = true;
        at = end + 1;
        continue;
      }
      if (body.size() - (end + 1) < size + 2) return;  // the chunk's data and its CRLF are not all here
      data += size;
      at = end + 1 + size + 2;
    }
  }
};

// Whether the request starting `head` has a method whose requests carry a body.
bool TakesBody(std::string_view head) {
  return head.starts_with("POST ") || head.starts_with("PUT ") || head.starts_with("PATCH ");
}

constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\nContent-Length: 32\r\n"
    "Connection: close\r\n\r\nrequest header fields too large\n";

// Leaves Range to the handlers: the library's own answers to it miscount several ranges and
// would cut the handlers' responses again.
void WithoutRanges(httplib::Request& request) { request.ranges.clear(); }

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

// One TLS connection. Its reads, timers and the coroutine that serves it run on its strand;
// while a worker runs a request's handler (`busy`), the worker alone writes to it.
struct BoundedHttpsServer::Connection : std::enable_shared_from_this<Connection> {
  Connection(asio::io_context& io, asio::ssl::context& tls, int fd)
      : strand(asio::make_strand(io)), stream(Tcp::socket(strand, Tcp::v4(), fd), tls), deadline(strand), handled(strand) {}

  void Close() {
    ErrorCode ignored;
    stream.lowest_layer().close(ignored);
  }
  /// Closes the connection at `until` unless armed again, disarmed or busy by then.
  void Arm(Clock::time_point until) {
    deadline.expires_at(until);
    deadline.async_wait([self = shared_from_this()](ErrorCode error) {
      if (!error && !self->busy && self->deadline.expiry() <= Clock::now()) self->Close();
    });
  }
  std::string_view Ahead() const { return std::string_view(ahead).substr(taken); }
  /// Reads what the peer sent next onto the end of `ahead`; false when it failed, ended or
  /// the deadline closed the connection.
  asio::awaitable<bool> ReadMore() {
    constexpr std::size_t kStep = 4096;
    const std::size_t had = ahead.size();
    ahead.resize(had + kStep);
    ErrorCode error;
    const std::size_t got =
        co_await stream.async_read_some(asio::buffer(ahead.data() + had, kStep), asio::redirect_error(asio::use_awaitable, error));
    ahead.resize(had + (error ? 0 : got));
    co_return !error && got > 0;
  }

  asio::strand<asio::io_context::executor_type> strand;
  asio::ssl::stream<Tcp::socket> stream;
  asio::steady_timer deadline;
  asio::steady_timer handled;  // cancelled when a worker has answered a request
  std::string ahead;           // read from the peer; the part from `taken` on is not parsed yet
  std::size_t taken = 0;
  bool busy = false;
};

// The event loop's threads, the workers, and the connections open now.
struct BoundedHttpsServer::Loop {
  Loop(SSL_CTX* context, const BoundedHttpsLimits& limits) : tls(context), workers(limits.workers) {
    work.emplace(io.get_executor());
    for (unsigned i = 0; i < limits.eventThreads; ++i) threads.emplace_back([this] { io.run(); });
  }

  /// Ends every connection (a busy one once its worker has answered) and joins the threads.
  void Shutdown() {
    {
      std::unique_lock lock(mutex);
      stopping = true;
      for (const auto& connection : open) asio::post(connection->strand, [connection] {
          if (!connection->busy) connection->Close();
        });
      closed.wait(lock, [this] { return open.empty(); });
    }
    workers.join();
    work.reset();
    for (auto& thread : threads) thread.join();
  }

  asio::io_context io;
  asio::ssl::context tls;
  asio::thread_pool workers;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::mutex mutex;  // guards open and stopping
  std::condition_variable closed;
  std::set<std::shared_ptr<Connection>> open;
  std::atomic<bool> stopping = false;
};

namespace {

// The library's accept loop hands each accepted socket to the event loop at once (on the
// accepting thread); at its end it stops the event loop.
class HandOff final : public httplib::TaskQueue {
public:
  explicit HandOff(std::function<void()> shutdown) : onShutdown(std::move(shutdown)) {}
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override { onShutdown(); }

private:
  std::function<void()> onShutdown;
};

}  // namespace

// A request as a worker's request parser reads it: the bytes the event loop has read ahead
// (the head, and the body when it could be read whole), then nothing. Writes go out through
// the event loop, each bounded by the write timeout.
// A request's bytes as the library reads them, and its response as the library writes it:
// sent as written on a worker's thread (waited for there, within the write time limit), or,
// `collected`, kept whole for the event loop to send. On a worker the response's head is
// held back until the next write or the end, so that a head and a body go out together.
class BoundedHttpsServer::RequestStream final : public httplib::Stream {
public:
  enum class Output { Sent, Collected };
  RequestStream(Connection& connection, const Loop& loop, const BoundedHttpsLimits& limits, Output output)
      : connection(connection), loop(loop), limits(limits), output(output) {}
  /// What is still to be sent once the handler has returned.
  std::string& Unsent() { return held; }

  bool is_readable() const override { return !connection.Ahead().empty(); }
  bool is_writable() const override { return !failed; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t count = std::min(size, connection.Ahead().size());
    if (count == 0) return -1;
    connection.ahead.copy(ptr, count, connection.taken);
    connection.taken += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (failed || loop.stopping) return -1;
    held.append(ptr, size);
    if (output == Output::Collected || ++writes == 1) return static_cast<ssize_t>(size);
    return Send() ? static_cast<ssize_t>(size) : -1;
  }
  /// On a worker, once the handler has returned: sends what is held; false when the
  /// connection failed.
  bool Flush() { return !failed && (held.empty() || Send()); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(socket(), true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(socket(), false, ip, port); }
  socket_t socket() const override { return connection.stream.lowest_layer().native_handle(); }

private:
  // Sends what is held and waits for it, within the write time limit.
  bool Send() {
    auto written = std::make_shared<std::promise<ErrorCode>>();
    std::future<ErrorCode> result = written->get_future();
    asio::async_write(connection.stream, asio::buffer(held),
                      [written](ErrorCode error, std::size_t) { written->set_value(error); });
    if (result.wait_for(limits.writeTimeout) != std::future_status::ready) {
      asio::post(connection.strand, [&connection = connection] { connection.Close(); });
      result.wait();
    }
    held.clear();
    failed = result.get().failed();
    return !failed;
  }

  Connection& connection;
  const Loop& loop;
  const BoundedHttpsLimits& limits;
  const Output output;
  std::string held;  // written and not sent yet
  int writes = 0;
  bool failed = false;
};

BoundedHttpsServer::BoundedHttpsServer(std::filesystem::path certificate, std::filesystem::path privateKey,
                                       BoundedHttpsLimits limits)
    : certificate(std::move(certificate)), privateKey(std::move(privateKey)), limits(limits) {
  if (!limits.certificateOnFirstConnection) context = LoadContext();
  new_task_queue = [this] {
    return new HandOff([this] {
      if (loop) loop->Shutdown();
    });
  };
  // The library's default also sets SO_REUSEPORT, which lets a second server bind a port this
  // one listens on and take half its connections. SO_REUSEADDR alone still allows a restart
  // while the last run's connections linger in TIME_WAIT.
  set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

SSL_CTX* BoundedHttpsServer::LoadContext() const {
  SSL_CTX* made = SSL_CTX_new(TLS_server_method());
  if (made && SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION) == 1 &&
      SSL_CTX_use_certificate_chain_file(made, certificate.c_str()) == 1 &&
      SSL_CTX_use_PrivateKey_file(made, privateKey.c_str(), SSL_FILETYPE_PEM) == 1 &&
      SSL_CTX_check_private_key(made) == 1) {
    // An idle connection keeps no read or write buffer of its own.
    SSL_CTX_set_mode(made, SSL_MODE_RELEASE_BUFFERS);
    return made;
  }
  SSL_CTX_free(made);
  ERR_clear_error();
  return nullptr;
}

BoundedHttpsServer::~BoundedHttpsServer() {
  if (!loop) SSL_CTX_free(context);  // else the loop's TLS context owns it
}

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
  // Each connection is a descriptor: take as many as the system allows this process.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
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
  // The threads (and, when asked, the certificate) start with the first connection, on this,
  // the accepting thread, as the shutdown does: a service nobody calls costs the accepting
  // thread alone.
  if (!loop) {
    if (!context) context = LoadContext();
    if (!context) {
      std::fprintf(stderr, "https server: cannot load the certificate %s with its key; connection refused\n",
                   certificate.c_str());
      ::close(sock);
      return true;
    }
    loop = std::make_unique<Loop>(context, limits);
  }
  std::lock_guard lock(loop->mutex);
  if (loop->stopping) {
    ::close(sock);
    return true;
  }
  auto connection = std::make_shared<Connection>(loop->io, loop->tls, sock);
  // A response goes out as headers, then body: without this the body waits for the peer's
  // delayed acknowledgement of the headers (tens of milliseconds per request).
  ErrorCode ignored;
  connection->stream.lowest_layer().set_option(Tcp::no_delay(true), ignored);
  loop->open.insert(connection);
  asio::co_spawn(connection->strand, Serve(connection), asio::detached);
  return true;
}

asio::awaitable<void> BoundedHttpsServer::Serve(std::shared_ptr<Connection> connection) {
  Connection& c = *connection;
  ErrorCode error;
  auto checked = asio::redirect_error(asio::use_awaitable, error);
  c.Arm(Clock::now() + limits.requestDeadline);
  co_await c.stream.async_handshake(asio::ssl::stream_base::server, checked);
  Ending ending = Ending::Quietly;
  for (std::size_t served = 0; !error && served < limits.requestsPerConnection && !loop->stopping; ++served) {
    c.ahead.erase(0, c.taken);
    c.ahead.shrink_to_fit();
    c.taken = 0;
    if (c.ahead.empty()) {
      c.Arm(Clock::now() + (served == 0 ? limits.requestDeadline : limits.idleTimeout));
      const bool started = co_await c.ReadMore();
      if (!started) break;
    }
    // The head and the body are read whole before a worker parses them, within the request's
    // deadline and caps: a slow or stalled client holds no worker.
    c.Arm(Clock::now() + limits.requestDeadline);
    // (No co_await inside a condition: g++ 12 evaluates it out of turn there.)
    bool arrived = true;
    RequestHead head = ScanRequestHead(c.ahead, limits.maxHeaderBytes, limits.maxHeaderLines);
    while (arrived && head.state == RequestHead::State::Partial) {
      arrived = co_await c.ReadMore();
      head = ScanRequestHead(c.ahead, limits.maxHeaderBytes, limits.maxHeaderLines);
    }
    if (!arrived) break;
    if (head.state == RequestHead::State::TooLarge) {
      c.Arm(Clock::now() + limits.writeTimeout);
      co_await asio::async_write(c.stream, asio::buffer(kHeadTooLarge), checked);
      ending = Ending::Lingering;  // the rest of the head may still be on its way
      break;
    }
    const BodyFraming framing = FramingOf(std::string_view(c.ahead).substr(0, head.size));
    const std::size_t bodyCap = std::min(payload_max_length_, limits.maxRequestBytes);
    // A chunked body of a method that takes none is not waited for: its handler refuses it.
    const bool readChunks = framing.kind == BodyFraming::Kind::Chunked && TakesBody(c.ahead);
    bool whole = framing.kind == BodyFraming::Kind::None || framing.kind == BodyFraming::Kind::Length || readChunks;
    if (framing.kind == BodyFraming::Kind::Length) {
      whole = framing.length <= bodyCap;
      while (arrived && whole && c.ahead.size() - head.size < framing.length) arrived = co_await c.ReadMore();
    } else if (readChunks) {
      ChunkedBody chunks;
      for (;;) {
        chunks.Advance(std::string_view(c.ahead).substr(head.size));
        if (chunks.done) break;
        // Past the caps the handler gets what came: enough to see that it is too much.
        if (chunks.malformed || chunks.data > bodyCap || c.ahead.size() > limits.maxRequestBytes) {
          whole = false;
          break;
        }
        arrived = co_await c.ReadMore();
        if (!arrived) break;
      }
    }
    if (!arrived) break;

    bool keepOpen = false, linger = false;
    const bool last = served + 1 == limits.requestsPerConnection;
    // Runs the request's handler and writes its response into `stream`.
    const auto process = [this, whole, last, &keepOpen, &linger](RequestStream& stream) {
      closeAfterResponse = false;
      bool connectionClosed = false;
      const bool processed = process_request(stream, last, connectionClosed, WithoutRanges);
      // A body left unread, or refused midway, is still arriving: what follows is no request.
      linger = closeAfterResponse || !whole;
      keepOpen = processed && !connectionClosed && !linger && stream.is_writable();
    };
    if (limits.getsOnEventLoop && (c.ahead.starts_with("GET ") || c.ahead.starts_with("HEAD "))) {
      RequestStream stream(c, *loop, limits, RequestStream::Output::Collected);
      process(stream);
      c.Arm(Clock::now() + limits.writeTimeout);
      co_await asio::async_write(c.stream, asio::buffer(stream.Unsent()), checked);
      keepOpen = keepOpen && !error;
    } else {
      c.busy = true;
      c.deadline.cancel();
      c.handled.expires_at(Clock::time_point::max());
      asio::post(loop->workers, [this, connection, &process, &keepOpen] {
        RequestStream stream(*connection, *loop, limits, RequestStream::Output::Sent);
        process(stream);
        keepOpen = stream.Flush() && keepOpen;
        asio::post(connection->strand, [connection] { connection->handled.cancel(); });
      });
      co_await c.handled.async_wait(checked);
      c.busy = false;
    }
    error = {};
    if (!keepOpen) {
      ending = linger ? Ending::Lingering : Ending::Gracefully;
      break;
    }
  }
  co_await Finish(connection, loop->stopping ? Ending::Quietly : ending);
}

asio::awaitable<void> BoundedHttpsServer::Finish(std::shared_ptr<Connection> connection, Ending ending) {
  Connection& c = *connection;
  ErrorCode error;
  auto checked = asio::redirect_error(asio::use_awaitable, error);
  c.Arm(Clock::now() + std::chrono::seconds(1));
  if (ending == Ending::Lingering) {
    // Closing with unread input makes the kernel reset the connection and drop the answer
    // before the peer has read it: half-close, then discard what is still on its way, for at
    // most a second.
    Tcp::socket& socket = c.stream.next_layer();
    socket.shutdown(Tcp::socket::shutdown_send, error);
    char sink[4096];
    while (!error) co_await socket.async_read_some(asio::buffer(sink), checked);
  } else if (ending == Ending::Gracefully) {
    co_await c.stream.async_shutdown(checked);  // close_notify, and the peer's for at most a second
  }
  c.deadline.cancel();
  c.Close();
  std::lock_guard lock(loop->mutex);
  loop->open.erase(connection);
  loop->closed.notify_all();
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
