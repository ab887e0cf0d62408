// The reference service under hostile clients, over raw TLS connections of the test's own:
// bodies over the cap (chunked or declared) are refused while or before they are read, and
// clients that trickle their requests neither hold a worker past the request deadline nor
// keep a normal client from being served.
#include "leaderboard_fixture.hpp"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// A client's TLS connection to 127.0.0.1 that sends exactly the bytes it is given (the
// server's certificate is not checked: this client only attacks).
class RawTls {
public:
  explicit RawTls(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    ssl = SSL_new(Context());
    SSL_set_fd(ssl, fd);
    connected = SSL_connect(ssl) == 1;
  }
  ~RawTls() {
    SSL_free(ssl);
    ::close(fd);
  }
  RawTls(const RawTls&) = delete;
  RawTls& operator=(const RawTls&) = delete;

  bool Send(std::string_view bytes) {
    return connected && SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
  /// Which of `events` (POLLIN, POLLOUT) the connection is ready for within `wait`.
  short Ready(short events, std::chrono::milliseconds wait) {
    if ((events & POLLIN) && SSL_pending(ssl) > 0) return POLLIN;
    pollfd watched{fd, events, 0};
    return ::poll(&watched, 1, static_cast<int>(wait.count())) > 0 ? watched.revents : 0;
  }
  /// True when the server has sent something (or closed) within `wait`.
  bool Readable(std::chrono::milliseconds wait) { return Ready(POLLIN, wait) != 0; }
  /// What the server sends until it closes the connection or 5 s pass without a byte.
  std::string ReadAll() {
    std::string text;
    char buffer[4096];
    for (int got; (got = SSL_read(ssl, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }
  /// True once the server has closed the connection (read end or reset) within `wait`.
  bool ClosedWithin(std::chrono::milliseconds wait) {
    if (!Readable(wait)) return false;
    char byte;
    return SSL_read(ssl, &byte, 1) <= 0;
  }
  bool connected = false;

private:
  static SSL_CTX* Context() {
    // TLS 1.2: a 1.3 server sends its session tickets after the handshake, which would look
    // like the start of an answer.
    static SSL_CTX* context = [] {
      SSL_CTX* made = SSL_CTX_new(TLS_client_method());
      SSL_CTX_set_max_proto_version(made, TLS1_2_VERSION);
      return made;
    }();
    return context;
  }
  int fd = -1;
  SSL* ssl = nullptr;
};

std::string StatusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

TEST(LeaderboardServerLimits, ChunkedBodyOverTheCapIsRefusedWhileItArrives) {
  ReferenceServer reference;
  RawTls client(reference.server->Port());
  ASSERT_TRUE(client.connected);
  ASSERT_TRUE(client.Send("POST /argame2/score?ts=1&sign=00 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // 1 KiB chunks, each sent only while no answer has come: a write into a connection the
  // server has given up on would break the client's side of it.
  const std::string chunk = "400\r\n" + std::string(0x400, ' ') + "\r\n";
  std::size_t sent = 0;
  while (sent < (std::size_t{8} << 20) && !(client.Ready(POLLIN | POLLOUT, std::chrono::seconds(5)) & POLLIN)) {
    ASSERT_TRUE(client.Send(chunk)) << "after " << sent << " bytes";
    sent += chunk.size();
  }
  const std::string response = client.ReadAll();
  EXPECT_EQ(StatusLine(response), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(response.find("Connection: close"), std::string::npos);
  EXPECT_NE(response.find("the body is larger than 65536 bytes"), std::string::npos);
  EXPECT_LT(sent, std::size_t{8} << 20) << "the server answered only after the whole body";
}

TEST(LeaderboardServerLimits, DeclaredLengthsOverTheCapAreAnsweredAtOnce) {
  ReferenceServer reference;
  struct Case {
    const char* method;
    const char* path;
    const char* header;
    const char* status;
  };
  const Case cases[] = {
      {"POST", "/argame2/score?ts=1&sign=00", "Content-Length: 1000000000", "HTTP/1.1 413 Payload Too Large"},
      {"POST", "/argame2/score?ts=1&sign=00", "Content-Length: 18446744073709551616", "HTTP/1.1 413 Payload Too Large"},
      {"POST", "/argame2/score?ts=1&sign=00", "Content-Length: -1", "HTTP/1.1 400 Bad Request"},
      {"POST", "/argame2/score?ts=1&sign=00", "Content-Length: 12abc", "HTTP/1.1 400 Bad Request"},
      {"POST", "/argame2/score?ts=1&sign=00", "Content-Length: 65537", "HTTP/1.1 413 Payload Too Large"},
      {"GET", "/argame2/scores/leaderboard/FreePlay", "Transfer-Encoding: chunked", "HTTP/1.1 413 Payload Too Large"},
  };
  for (const Case& c : cases) {
    RawTls client(reference.server->Port());
    ASSERT_TRUE(client.connected);
    const auto started = Clock::now();
    ASSERT_TRUE(client.Send(std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.header + "\r\n\r\n"));
    const std::string response = client.ReadAll();
    EXPECT_EQ(StatusLine(response), c.status) << c.header;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1)) << c.header;
  }
  // A body within the cap is still read and judged.
  RawTls client(reference.server->Port());
  ASSERT_TRUE(client.Send("POST /argame2/score?ts=1&sign=00 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
                          "Connection: close\r\n\r\n{}"));
  EXPECT_EQ(StatusLine(client.ReadAll()), "HTTP/1.1 400 Bad Request");
}

TEST(LeaderboardServerLimits, TricklingClientsNeitherHoldWorkersNorShutOthersOut) {
  LeaderboardServerOptions options;
  options.requestDeadline = std::chrono::milliseconds(3000);
  ReferenceServer reference(options);
  const int port = reference.server->Port();
  // 200 connections that finish the handshake and then send a request one byte at a time.
  std::vector<std::unique_ptr<RawTls>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<RawTls>(port));
    ASSERT_TRUE(slow.back()->connected) << i;
    ASSERT_TRUE(slow.back()->Send("G"));
  }
  const auto trickleStarted = Clock::now();

  ClientScene scene(reference.server->BaseUrl(), reference.server->CaBundle().string());
  const auto asked = Clock::now();
  ASSERT_TRUE(scene.Download("FreePlay"));
  const auto served = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  RecordProperty("normal_client_ms", static_cast<int>(served.count()));
  EXPECT_LT(served, std::chrono::seconds(1)) << "a normal client waited for the slow ones";
  EXPECT_EQ(LinesContaining("leaderboard download (FreePlay)"), 0u);

  std::this_thread::sleep_until(trickleStarted + std::chrono::seconds(2));
  for (auto& connection : slow) connection->Send("E");
  // Each slow request is cut at its deadline, whatever bytes keep coming.
  const auto cutBy = trickleStarted + std::chrono::milliseconds(3000 + 1500);
  int closed = 0;
  for (auto& connection : slow) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(cutBy - Clock::now());
    closed += connection->ClosedWithin(std::max(left, std::chrono::milliseconds(1))) ? 1 : 0;
  }
  EXPECT_EQ(closed, 200);
}

}  // namespace
