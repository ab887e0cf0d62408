// The reference service under hostile clients, over raw TLS connections of the test's own:
// bodies over the cap (chunked or declared) are refused while or before they are read, and
// clients that trickle their requests neither hold a worker past the request deadline nor
// keep a normal client from being served.
#include "leaderboard_fixture.hpp"
#include "tests/support/raw_tls.hpp"

#include <poll.h>

#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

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
