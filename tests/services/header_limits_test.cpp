// Request heads over the caps on both services: a client that sends header lines without
// end, or a head too large in one line, is answered 431 and cut off once the cap is passed;
// a head within the caps is still served.
#include "tests/services/services_fixture.hpp"
#include "tests/support/raw_tls.hpp"

namespace {

std::string Get(const std::string& path, const std::string& headers) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
}

std::string Lines(int count, std::size_t valueBytes) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-Flood-" + std::to_string(i) + ": " + std::string(valueBytes, 'a') + "\r\n";
  return lines;
}

TEST(HeaderLimits, FloodsAreAnswered431AndClosedOnceTheCapIsPassed) {
  BothServices services;
  for (const auto& target : services.Targets()) {
    SCOPED_TRACE(target.name);
    // Header lines sent 1 KiB at a time, each only while no answer has come, for up to 8 MiB.
    RawTls flood(target.port);
    ASSERT_TRUE(flood.connected);
    ASSERT_TRUE(flood.Send(Get(target.path, "")));
    const std::string piece = Lines(16, 50);
    std::size_t sent = 0;
    while (sent < (std::size_t{8} << 20) && !(flood.Ready(POLLIN | POLLOUT, std::chrono::seconds(5)) & POLLIN)) {
      ASSERT_TRUE(flood.Send(piece)) << "after " << sent << " bytes";
      sent += piece.size();
    }
    const std::string response = flood.ReadAll();
    EXPECT_EQ(StatusLine(response), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_NE(response.find("Connection: close"), std::string::npos);
    EXPECT_LT(sent, std::size_t{8} << 20) << "answered only after the flood";

    const struct {
      const char* what;
      std::string head;
      const char* status;
    } cases[] = {
        {"101 lines", Get(target.path, Lines(100, 1) + "\r\n"), "HTTP/1.1 431 Request Header Fields Too Large"},
        {"one 40 KiB line", Get(target.path, Lines(1, 40 << 10) + "\r\n"), "HTTP/1.1 431 Request Header Fields Too Large"},
        {"100 lines, 30 KiB", Get(target.path, Lines(98, 300) + "Connection: close\r\n\r\n"), "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      RawTls client(target.port);
      ASSERT_TRUE(client.Send(c.head));
      const std::string answer = client.ReadAll();
      EXPECT_EQ(StatusLine(answer), c.status);
    }
  }
}

}  // namespace
