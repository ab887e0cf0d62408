// Asynchronous HTTPS requests: started on the main thread, carried by libcurl's multi
// interface, which the WebClient drives once per frame, and awaited by routines with
// `co_await request`. On the real clock a request finishes in whichever frame its reply has
// come in by (EarlyFrame); on the simulated clock every frame first waits for the requests in
// flight (FrameStart), so a reply always arrives in the frame after its request. Every
// request is bounded by connect, total and low-speed limits. Nothing is retried: each request
// is sent once, on a fresh connection, and a connection lost before the answer fails it. The peer's certificate is always
// verified; only the CA bundle used for that can be chosen. Main thread only; the WebClient
// is an engine service and, when destroyed, waits for the requests still in flight (within
// their limits) and logs one line for each.
#pragma once

#include "engine/core/engine.hpp"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct CurlLibrary;

/// One request as its caller sees it: a cheap handle, shared with the WebClient until the
/// request has finished. Copies see the same request.
class WebRequest {
public:
  /// True once the request has finished or failed.
  bool IsDone() const { return state->done; }
  /// Empty when the exchange succeeded with a status below 400. Otherwise one line: libcurl's
  /// message for a transport failure (connection, certificate, time limit, ...) or
  /// "HTTP <status>" for a status of 400 or more.
  const std::string& Error() const { return state->error; }
  /// The response body received (kept for HTTP error statuses too; empty after a transport
  /// failure or when the body exceeded the size limit).
  const std::string& Text() const { return state->text; }
  /// The HTTP status of the response, 0 when none arrived.
  long StatusCode() const { return state->statusCode; }

private:
  friend class WebClient;
  struct State {
    bool done = false;
    bool tooLarge = false;
    std::string error;
    std::string text;
    long statusCode = 0;
    std::string what;  // method and address without the query, for log lines
  };
  explicit WebRequest(std::shared_ptr<State> state) : state(std::move(state)) {}
  std::shared_ptr<State> state;
};

struct WebClientSettings {
  /// PEM file of the certificate authorities to trust; empty for the system's bundle.
  std::string caBundle;
  /// Largest response body kept, in bytes; a larger one fails the request. 64 MiB keeps a
  /// hostile or broken peer from exhausting memory while leaving room for any real document.
  std::size_t maxResponseBytes = std::size_t{64} << 20;
  /// Longest wait for the connection and the TLS handshake, in milliseconds (positive).
  long connectTimeoutMs = 10'000;
  /// Longest a whole request may take, in milliseconds (positive): a peer that accepts and
  /// never answers fails the request after this long instead of keeping it pending.
  long timeoutMs = 30'000;
  /// A transfer slower than `lowSpeedBytesPerSecond` for `lowSpeedSeconds` in a row fails
  /// (both positive).
  long lowSpeedBytesPerSecond = 16;
  long lowSpeedSeconds = 10;
};

/// At most `limit` bytes of `text` made safe for one log line: printable ASCII as it is, any
/// other byte (line breaks, control characters, UTF-8) as \xNN, and "... (N bytes)" when
/// shortened.
std::string LogExcerpt(std::string_view text, std::size_t limit = 200);

class WebClient final : public Subsystem {
public:
  explicit WebClient(WebClientSettings settings = {});
  ~WebClient() override;
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  /// Starts a GET of `url` (https only) with no header of the caller's own. With `exactBytes`
  /// a successful reply's body must be that long: a Content-Length that says otherwise fails
  /// the request before the body is read, and a body that runs past it or stops short fails too.
  WebRequest Get(const std::string& url, std::optional<std::uint64_t> exactBytes = std::nullopt);
  /// Starts a POST of `body` to `url` (https only) with the one header "Content-Type".
  WebRequest Post(const std::string& url, std::string body, const std::string& contentType);

  /// On the simulated clock: waits until every request in flight has finished.
  void FrameStart(bool simulatedClock) override;
  /// On the real clock (and when driven by hand): moves every transfer on and finishes the
  /// ones that completed.
  void EarlyFrame() override;
  std::size_t InFlight() const { return transfers.size(); }

private:
  struct Transfer;
  /// Starts a request whose method-specific options `prepare` sets; a request that cannot be
  /// started (libcurl cannot be loaded) is done at once with the reason as its error.
  WebRequest Start(const std::string& method, const std::string& url, const std::function<void(Transfer&)>& prepare);
  /// Moves the transfers on and finishes those done; with `wait`, until none is left.
  void Drive(bool wait);
  void Finish(Transfer& transfer, CURLcode result);

  WebClientSettings settings;
  const CurlLibrary* curl = nullptr;  // loaded with the first request
  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers;
  bool lockstep = false;      // the engine runs on the simulated clock
  bool shuttingDown = false;  // in the destructor: each request finishing gets a log line
};

}  // namespace engine
