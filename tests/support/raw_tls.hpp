// A client's TLS connection to 127.0.0.1 that sends exactly the bytes it is given, for tests
// that play hostile clients (the server's certificate is not checked: this client only
// attacks). Sends and reads block for at most 5 s each. One thread at a time.
#pragma once

#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>

struct ssl_st;

class RawTls {
public:
  /// Connects and, unless `handshake` is false, completes the TLS handshake.
  explicit RawTls(int port, bool handshake = true);
  ~RawTls();
  RawTls(const RawTls&) = delete;
  RawTls& operator=(const RawTls&) = delete;

  bool Send(std::string_view bytes);
  /// Which of `events` (POLLIN, POLLOUT) the connection is ready for within `wait`.
  short Ready(short events, std::chrono::milliseconds wait);
  /// True when the server has sent something (or closed) within `wait`.
  bool Readable(std::chrono::milliseconds wait) { return Ready(POLLIN, wait) != 0; }
  /// What the server sends until it closes the connection or 5 s pass without a byte.
  std::string ReadAll();
  /// True once the server has closed the connection (read end or reset) within `wait`.
  bool ClosedWithin(std::chrono::milliseconds wait);

  bool connected = false;

private:
  int fd = -1;
  ssl_st* ssl = nullptr;
};

/// The status line of a raw `response`.
inline std::string StatusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }
