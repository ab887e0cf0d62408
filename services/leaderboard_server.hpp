// The reference leaderboard service: HTTPS on 127.0.0.1, scores in a LeaderboardStore (an
// SQLite file, or PostgreSQL shared by several such processes). It takes signed
// score posts (POST /argame2/score?ts=…&sign=…) and serves each mode's board
// (GET /argame2/scores/leaderboard/{TimeAttack|FreePlay}). It is the peer of the client's
// tests and the default service of a module run by itself, and runs as the
// `fanar leaderboard-server` command. Requests are served on the server's own threads;
// Start, Stop and the accessors belong to the thread that owns the object.
//
// A post is accepted when
//   - its body is the score post's JSON and nothing after it (user.userName, userEmail,
//     phoneNumber, postalCode, sessionId as strings; user.score.score a 32-bit integer;
//     user.score.targetName a string), no string holding a NUL character (a store could not
//     keep it whole),
//   - its targetName is a board's mode (TimeAttack, FreePlay) or empty (a game without one),
//   - `sign` equals SHA-512 of the ASCII form of userName, userEmail, sessionId, score,
//     targetName, the signing secret and `ts` (as sent), compared in constant time,
//   - `ts` lies within the configured window of the server's clock,
//   - no earlier post used the same sessionId, and
//   - no earlier accepted post carried the same signature: the signed text joins its values
//     without separators, so moving characters between the name, e-mail address and session
//     id keeps the signature; a signature is remembered while its `ts` is inside the window.
// Rejections: 400 malformed, 403 bad signature or timestamp, 409 replayed session id or
// signature, 503 when the store could not keep the post, 413 a body over 64 KiB (chunked or not: refused as soon as it is seen, without
// reading on); the body says which ({"error": "..."}). Each request's headers and body must
// arrive within the request deadline.
//
// A board lists each player once (a player is the e-mail address, ASCII letters compared
// without case), with the best score of that player in that mode, best first. Equal scores
// rank by who reached them first (the earlier stored post). Posts with the empty targetName
// are stored but on no board. A post is answered once it is durable in the store; boards are
// served from memory (LeaderboardBoards), never waiting for a post being stored.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "services/leaderboard_store.hpp"

/// Reads a score post's body: user.userName, userEmail, phoneNumber, postalCode and sessionId
/// as strings, user.score.score a 32-bit integer, user.score.targetName a string, no string
/// holding a NUL. Nothing when the body is anything else, or has anything after the document.
/// Any thread; a plain function of the text.
std::optional<ScorePost> ReadScorePost(std::string_view body);

class BoundedHttpsServer;
class LeaderboardBoards;

struct LeaderboardServerOptions {
  /// Holds scores.sqlite (unless `store` names another store) and, without a certificate of
  /// its own, tls/ with the local CA.
  std::filesystem::path dataFolder;
  /// The store: empty for `dataFolder`/scores.sqlite, or a postgresql:// address (see
  /// OpenLeaderboardStore). Shown and logged only without its password.
  std::string store;
  /// TCP port on 127.0.0.1; 0 takes a free one (see LeaderboardServer::Port).
  int port = 0;
  /// A socket bound and listening already (shared with other service processes) to serve
  /// instead of binding `port`; -1 for none.
  int listeningSocket = -1;
  /// The secret shared with the clients. Never logged.
  std::string signingSecret;
  /// PEM certificate and key to present instead of the local CA's; both or neither.
  std::filesystem::path certificate;
  std::filesystem::path privateKey;
  /// Largest difference, in seconds, between a post's `ts` and the server's clock.
  int timestampWindowSeconds = 300;
  /// Most players listed on one board.
  int boardSize = 100;
  /// Longest time for one request's headers and body (and for the TLS handshake).
  std::chrono::milliseconds requestDeadline{10'000};
  /// Connections served at once; while all are taken by stalled clients, the next waits for
  /// one of them to reach its deadline.
  std::size_t workers = 256;
  /// Threads of the event loop that reads and writes the connections, and whether the
  /// certificate loads with the first connection (see BoundedHttpsLimits).
  unsigned eventThreads = 8;
  bool certificateOnFirstConnection = false;
  /// Receives one line per request and the start line, from the server's threads; null for
  /// standard error.
  std::function<void(const std::string&)> log;
};

class LeaderboardServer {
public:
  /// Opens the store, loads or makes the certificate and starts listening. On failure
  /// returns null and sets `error` to one line.
  static std::unique_ptr<LeaderboardServer> Start(LeaderboardServerOptions options, std::string& error);
  /// Stops serving (see Stop).
  ~LeaderboardServer();
  LeaderboardServer(const LeaderboardServer&) = delete;
  LeaderboardServer& operator=(const LeaderboardServer&) = delete;

  /// Stops accepting, lets running requests end and joins the server's threads.
  void Stop();
  int Port() const { return port; }
  /// "https://127.0.0.1:PORT".
  std::string BaseUrl() const;
  /// The CA that signed the server's certificate; empty when a certificate was given.
  const std::filesystem::path& CaBundle() const { return caBundle; }
  const std::string& SigningSecret() const { return options.signingSecret; }

private:
  explicit LeaderboardServer(LeaderboardServerOptions options);
  void Log(const std::string& line) const;
  void Route();

  LeaderboardServerOptions options;
  std::unique_ptr<LeaderboardStore> store;
  std::unique_ptr<LeaderboardBoards> boards;
  std::unique_ptr<BoundedHttpsServer> server;
  std::filesystem::path caBundle;
  int port = 0;
  std::thread listener;
};

/// Starts the service that a module run by itself talks to when no leaderboard address is
/// configured: data in `dataFolder`, a free port, and the signing secret kept in
/// `dataFolder`/signing-secret (40 hexadecimal digits from the system's random source, made on
/// first start, readable by the owner only), served by one event-loop thread and two workers,
/// which start, and load the local CA's certificate, with the first connection.
std::unique_ptr<LeaderboardServer> StartEmbeddedLeaderboard(const std::filesystem::path& dataFolder,
                                                            std::string& error);

/// `fanar leaderboard-server`: serves with `options` and the secret in FANAR_SIGNING_SECRET
/// (and, without a store in `options`, the store FANAR_LEADERBOARD_STORE names) until SIGINT
/// or SIGTERM. Returns the process's exit status: 0 once stopped, 2 when the
/// secret is missing or unusable, 1 when the service cannot start.
/// With `processes` above 1, that many processes serve one listening socket on one store (a
/// process that dies is replaced), after the local CA and the store's tables are made once.
int ServeLeaderboard(LeaderboardServerOptions options, int processes = 1);

