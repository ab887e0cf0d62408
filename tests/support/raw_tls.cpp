/*
 * Opens a loopback TCP socket, puts an OpenSSL client session on it and lets a test choose the
 * bytes sent and watch for an answer or a close. Send requires connected to be true. ClosedWithin
 * waits through Readable and Ready before it reads.
 */
#include "tests/support/raw_tls.hpp"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

SSL_CTX* ClientContext() {
  // TLS 1.2: a 1.3 server sends its session tickets after the handshake, which would look
  // like the start of an answer.
  static SSL_CTX* context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(made, TLS1_2_VERSION);
    return made;
  }();
  return context;
}

}  // namespace

RawTls::RawTls(int port, bool handshake) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  // Without a connection ssl stays null and connected false, so Send returns false; SSL_free
  // accepts the null.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  ssl = SSL_new(ClientContext());
  SSL_set_fd(ssl, fd);
  connected = !handshake || SSL_connect(ssl) == 1;
}

RawTls::~RawTls() {
  SSL_free(ssl);
  ::close(fd);
}

bool RawTls::Send(std::string_view bytes) {
  return connected && SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

short RawTls::Ready(short events, std::chrono::milliseconds wait) {
  // Bytes already decrypted wait inside OpenSSL, where poll on the socket cannot see them.
  if ((events & POLLIN) && ssl && SSL_pending(ssl) > 0) return POLLIN;
  pollfd watched{fd, events, 0};
  return ::poll(&watched, 1, static_cast<int>(wait.count())) > 0 ? watched.revents : 0;
}

std::string RawTls::ReadAll() {
  std::string text;
  char buffer[4096];
  for (int got; (got = SSL_read(ssl, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

bool RawTls::ClosedWithin(std::chrono::milliseconds wait) {
  if (!Readable(wait)) return false;
  char byte;
  // Data also makes the connection readable, so one byte is read to tell the two apart. If data
  // was waiting, that byte is used up.
  return SSL_read(ssl, &byte, 1) <= 0;
}
