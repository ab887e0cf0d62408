// Asynchronous HTTPS requests: started on the main thread, carried by libcurl's multi
// interface, which the WebClient drives once per frame (EarlyFrame), and awaited by routines
// with `co_await request`. The peer's certificate is always verified; only the CA bundle
// used for that can be chosen. Main thread only; the WebClient is an engine service and ends
// every request still in flight when it is destroyed.
#pragma once

#include "engine/core/engine.hpp"

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine {

/// One request as its caller sees it: a cheap handle, shared with the WebClient until the
/// request has finished. Copies see the same request.
class WebRequest {
public:
  /// True once the request has finished, failed or been ended by the client's shutdown.
  bool IsDone() const { return state->done; }
  /// Empty when the exchange succeeded with a status below 400. Otherwise one line: libcurl's
  /// message for a transport failure (connection, certificate, ...), "HTTP <status>" for a
  /// status of 400 or more, or the reason the client ended the request.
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
};

class WebClient final : public Subsystem {
public:
  explicit WebClient(WebClientSettings settings = {});
  ~WebClient() override;
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  /// Starts a GET of `url` (https only) with no header of the caller's own.
  WebRequest Get(const std::string& url);
  /// Starts a POST of `body` to `url` (https only) with the one header "Content-Type".
  WebRequest Post(const std::string& url, std::string body, const std::string& contentType);

  /// Moves every transfer on and finishes the ones that completed.
  void EarlyFrame() override;
  std::size_t InFlight() const { return transfers.size(); }

private:
  struct Transfer;
  WebRequest Start(std::unique_ptr<Transfer> transfer, const std::string& url);
  void Finish(Transfer& transfer, CURLcode result);

  WebClientSettings settings;
  CURLM* multi;
  std::vector<std::unique_ptr<Transfer>> transfers;
};

}  // namespace engine
