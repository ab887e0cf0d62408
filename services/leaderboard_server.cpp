#include "services/leaderboard_server.hpp"

#include "engine/net/signing.hpp"
#include "services/bounded_https_server.hpp"
#include "services/local_ca.hpp"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

using nlohmann::json;

std::optional<ScorePost> ReadScorePost(std::string_view body) {
  // The parser takes a NUL byte for the end of its input; no JSON text holds one raw.
  if (body.find('\0') != std::string_view::npos) return std::nullopt;
  const json document = json::parse(body, nullptr, false);
  if (!document.is_object() || !document.contains("user") || !document["user"].is_object()) return std::nullopt;
  const json& user = document["user"];
  ScorePost post;
  for (auto [key, field] : {std::pair{"userName", &post.userName}, {"userEmail", &post.userEmail},
                            {"phoneNumber", &post.phoneNumber}, {"postalCode", &post.postalCode},
                            {"sessionId", &post.sessionId}}) {
    if (!user.contains(key) || !user[key].is_string()) return std::nullopt;
    *field = user[key].get<std::string>();
    if (field->find('\0') != std::string::npos) return std::nullopt;
  }
  if (!user.contains("score") || !user["score"].is_object()) return std::nullopt;
  const json& score = user["score"];
  if (!score.contains("score") || !score["score"].is_number_integer() || !score.contains("targetName") ||
      !score["targetName"].is_string()) {
    return std::nullopt;
  }
  // The library keeps non-negative numbers unsigned: compare in the type it holds.
  const json& points = score["score"];
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
  if (points.is_number_unsigned() ? points.get<std::uint64_t>() > static_cast<std::uint64_t>(kMax)
                                  : (points.get<std::int64_t>() < kMin || points.get<std::int64_t>() > kMax)) {
    return std::nullopt;
  }
  post.score = points.get<std::int32_t>();
  post.targetName = score["targetName"].get<std::string>();
  if (post.targetName.find('\0') != std::string::npos) return std::nullopt;
  return post;
}

namespace {

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string IsoTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A request path as one log line: control characters (which percent-decoding can produce)
// would otherwise split or forge lines.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// The modes the module posts: those of the boards, and the empty one of a game without a mode.
bool PostedMode(std::string_view mode) { return mode == "TimeAttack" || mode == "FreePlay" || mode.empty(); }

void Reject(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(json{{"error", reason}}.dump(), "application/json");
}

// The largest body taken, chunked or not.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// Refuses a request whose body will not be read (too large, or of unknown length) and closes
// the connection after the answer: the unread rest is not a request.
void RejectAndClose(httplib::Response& response, int status, const std::string& reason) {
  Reject(response, status, reason);
  response.set_header("Connection", "close");
  BoundedHttpsServer::CloseAfterResponse();
}

// Checks a request's body framing before any of the body is read; true when it was refused.
// A Content-Length must be decimal digits no larger than the cap; a chunked body is only
// taken by the score post, which reads it under the cap itself.
bool RefuseBodyUpFront(const httplib::Request& request, httplib::Response& response) {
  if (request.has_header("Content-Length")) {
    const std::string& length = request.get_header_value("Content-Length");
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
      RejectAndClose(response, 400, "Content-Length is not a length");
      return true;
    }
    if (length.size() > 19 || std::stoull(length) > kMaxBodyBytes) {
      RejectAndClose(response, 413, "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
      return true;
    }
  }
  if (request.has_header("Transfer-Encoding") && !(request.method == "POST" && request.path == "/argame2/score")) {
    RejectAndClose(response, 413, "no body is taken here");
    return true;
  }
  return false;
}

}  // namespace

// The scores table, each player's best score per mode (kept up to date as posts are stored)
// and the signatures accepted within the timestamp window, behind one connection that the
// request threads take turns on.
struct LeaderboardServer::Store {
  enum class Added { Stored, ReplayedSession, ReplayedSignature, Failed };

  sqlite3* db = nullptr;
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const std::string>> boards;  // by mode; emptied by each stored post

  ~Store() { sqlite3_close(db); }

  bool Open(const std::filesystem::path& file, std::string& error) {
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL;"
                     "PRAGMA busy_timeout=2000;"
                     "CREATE TABLE IF NOT EXISTS scores ("
                     "  id INTEGER PRIMARY KEY,"
                     "  session_id TEXT NOT NULL UNIQUE,"
                     "  player TEXT NOT NULL,"
                     "  user_name TEXT NOT NULL,"
                     "  user_email TEXT NOT NULL,"
                     "  phone_number TEXT NOT NULL,"
                     "  postal_code TEXT NOT NULL,"
                     "  target_name TEXT NOT NULL,"
                     "  score INTEGER NOT NULL,"
                     "  received_at INTEGER NOT NULL);"
                     "CREATE INDEX IF NOT EXISTS scores_by_board ON scores (target_name, player, score);"
                     "CREATE TABLE IF NOT EXISTS accepted_signatures ("
                     "  sign TEXT PRIMARY KEY,"
                     "  ts INTEGER NOT NULL) WITHOUT ROWID;"
                     "CREATE INDEX IF NOT EXISTS accepted_signatures_by_ts ON accepted_signatures (ts);",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        !KeepBestScores()) {
      error = "cannot open " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
      return false;
    }
    return true;
  }

  // Makes the best-score table, filled from the posts of a store that had none (user_version 0).
  bool KeepBestScores() {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    const bool made = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) >= 1;
    sqlite3_finalize(statement);
    if (made) return true;
    return sqlite3_exec(db,
                        "BEGIN IMMEDIATE;"
                        "CREATE TABLE best_scores ("
                        "  target_name TEXT NOT NULL,"
                        "  player TEXT NOT NULL,"
                        "  score INTEGER NOT NULL,"
                        "  score_id INTEGER NOT NULL,"
                        "  user_name TEXT NOT NULL,"
                        "  session_id TEXT NOT NULL,"
                        "  received_at INTEGER NOT NULL,"
                        "  PRIMARY KEY (target_name, player)) WITHOUT ROWID;"
                        "CREATE INDEX best_scores_ranked ON best_scores (target_name, score DESC, score_id);"
                        "INSERT INTO best_scores SELECT target_name, player, score, id, user_name, session_id, received_at"
                        "  FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY target_name, player ORDER BY score DESC, id)"
                        "        AS place FROM scores) WHERE place = 1;"
                        "PRAGMA user_version = 1;"
                        "COMMIT;",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // Runs `sql` with `bind` filling its parameters; the step's result and extended error code.
  template <class Bind>
  std::pair<int, int> Run(const char* sql, Bind bind) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    bind(statement);
    const int result = sqlite3_step(statement);
    const int extended = sqlite3_extended_errcode(db);
    sqlite3_finalize(statement);
    return {result, extended};
  }

  // Stores `post`, signed with `sign` at `sentAt`, unless its session id or its signature was
  // taken before; signatures whose `ts` is older than `oldestTs` are forgotten (their posts
  // are refused by the window anyway).
  Added Add(const ScorePost& post, const std::string& sign, std::int64_t sentAt, std::int64_t oldestTs, std::int64_t receivedAt) {
    std::lock_guard lock(mutex);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Added::Failed;
    const Added added = AddInTransaction(post, sign, sentAt, oldestTs, receivedAt);
    const bool kept = added == Added::Stored && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!kept) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (kept) boards.clear();
    return added == Added::Stored && !kept ? Added::Failed : added;
  }

  Added AddInTransaction(const ScorePost& post, const std::string& sign, std::int64_t sentAt, std::int64_t oldestTs,
                         std::int64_t receivedAt) {
    const auto text = [](sqlite3_stmt* statement, int column, const std::string& value) {
      sqlite3_bind_text(statement, column, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    };
    const std::string player = AsciiLower(post.userEmail);
    auto [stored, storeError] = Run(
        "INSERT INTO scores (session_id, player, user_name, user_email, phone_number, postal_code,"
        " target_name, score, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [&](sqlite3_stmt* statement) {
          int column = 0;
          for (const std::string* value : {&post.sessionId, &player, &post.userName, &post.userEmail,
                                           &post.phoneNumber, &post.postalCode, &post.targetName}) {
            text(statement, ++column, *value);
          }
          sqlite3_bind_int(statement, ++column, post.score);
          sqlite3_bind_int64(statement, ++column, receivedAt);
        });
    if (stored != SQLITE_DONE) return storeError == SQLITE_CONSTRAINT_UNIQUE ? Added::ReplayedSession : Added::Failed;
    const std::int64_t scoreId = sqlite3_last_insert_rowid(db);

    if (Run("DELETE FROM accepted_signatures WHERE ts < ?",
            [&](sqlite3_stmt* statement) { sqlite3_bind_int64(statement, 1, oldestTs); }).first != SQLITE_DONE) {
      return Added::Failed;
    }
    auto [remembered, signError] = Run("INSERT INTO accepted_signatures (sign, ts) VALUES (?, ?)", [&](sqlite3_stmt* statement) {
      text(statement, 1, sign);
      sqlite3_bind_int64(statement, 2, sentAt);
    });
    if (remembered != SQLITE_DONE) return signError == SQLITE_CONSTRAINT_PRIMARYKEY ? Added::ReplayedSignature : Added::Failed;

    // Only a higher score replaces a player's best: on a tie the earlier post keeps its place.
    const int best = Run(
        "INSERT INTO best_scores (target_name, player, score, score_id, user_name, session_id, received_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (target_name, player) DO UPDATE SET"
        " score = excluded.score, score_id = excluded.score_id, user_name = excluded.user_name,"
        " session_id = excluded.session_id, received_at = excluded.received_at"
        " WHERE excluded.score > best_scores.score",
        [&](sqlite3_stmt* statement) {
          text(statement, 1, post.targetName);
          text(statement, 2, player);
          sqlite3_bind_int(statement, 3, post.score);
          sqlite3_bind_int64(statement, 4, scoreId);
          text(statement, 5, post.userName);
          text(statement, 6, post.sessionId);
          sqlite3_bind_int64(statement, 7, receivedAt);
        }).first;
    return best == SQLITE_DONE ? Added::Stored : Added::Failed;
  }

  // The board document of `mode` as sent: each player's best score, best first, earlier first
  // on a tie. Made once after each change of the store and then served as it is.
  std::shared_ptr<const std::string> Board(const std::string& mode, int size) {
    std::lock_guard lock(mutex);
    auto& cached = boards[mode];
    if (!cached) cached = std::make_shared<const std::string>(MakeBoard(mode, size).dump(-1, ' ', false, json::error_handler_t::replace));
    return cached;
  }

  json MakeBoard(const std::string& mode, int size) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT user_name, session_id, score, received_at FROM best_scores"
                       " WHERE target_name = ? ORDER BY score DESC, score_id LIMIT ?",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, mode.data(), static_cast<int>(mode.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, size);
    json users = json::array();
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))); };
      const std::int64_t received = sqlite3_column_int64(statement, 3);
      first = std::min(first, received);
      last = std::max(last, received);
      const std::string when = IsoTime(received);
      users.push_back({{"userName", text(0)},
                       {"sessionID", text(1)},
                       {"score",
                        {{"targetName", mode},
                         {"score", sqlite3_column_int(statement, 2)},
                         {"sessionId", text(1)},
                         {"sessionStart", when},
                         {"sessionEnd", when}}}});
    }
    sqlite3_finalize(statement);
    // The board's own score is the number of players on it, its session span that of their scores.
    const bool empty = users.empty();
    return {{"scores",
             json::array({{{"targetName", mode},
                           {"score", users.size()},
                           {"sessionStart", empty ? "" : IsoTime(first)},
                           {"sessionEnd", empty ? "" : IsoTime(last)},
                           {"users", std::move(users)}}})}};
  }
};

LeaderboardServer::LeaderboardServer(LeaderboardServerOptions options)
    : options(std::move(options)), store(std::make_unique<Store>()) {}

LeaderboardServer::~LeaderboardServer() { Stop(); }

std::unique_ptr<LeaderboardServer> LeaderboardServer::Start(LeaderboardServerOptions options, std::string& error) {
  if (options.signingSecret.empty()) {
    error = "leaderboard server: no signing secret";
    return nullptr;
  }
  if (options.certificate.empty() != options.privateKey.empty()) {
    error = "leaderboard server: a certificate needs its key and a key its certificate";
    return nullptr;
  }
  std::unique_ptr<LeaderboardServer> self(new LeaderboardServer(std::move(options)));
  const LeaderboardServerOptions& settings = self->options;
  std::error_code failure;
  std::filesystem::create_directories(settings.dataFolder, failure);
  if (failure) {
    error = "leaderboard server: cannot create " + settings.dataFolder.string() + ": " + failure.message();
    return nullptr;
  }
  if (!self->store->Open(settings.dataFolder / "scores.sqlite", error)) return nullptr;

  std::filesystem::path certificate = settings.certificate, privateKey = settings.privateKey;
  if (certificate.empty()) {
    const auto files = EnsureLocalCertificate(settings.dataFolder / "tls", error);
    if (!files) return nullptr;
    certificate = files->certificate;
    privateKey = files->privateKey;
    self->caBundle = files->caCertificate;
  }
  BoundedHttpsLimits limits;
  limits.requestDeadline = settings.requestDeadline;
  limits.workers = settings.workers;
  self->server = std::make_unique<BoundedHttpsServer>(certificate, privateKey, limits);
  if (!self->server->is_valid()) {
    error = "leaderboard server: cannot load the certificate " + certificate.string() + " with its key";
    return nullptr;
  }
  self->Route();
  self->port = self->server->ServeOnLoopback(settings.port, self->listener, error);
  if (self->port <= 0) {
    error = "leaderboard server: " + error;
    return nullptr;
  }
  self->Log("leaderboard server: listening on " + self->BaseUrl());
  return self;
}

void LeaderboardServer::Stop() {
  if (!listener.joinable()) return;
  server->stop();
  listener.join();
  Log("leaderboard server: stopped");
}

std::string LeaderboardServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }

void LeaderboardServer::Log(const std::string& line) const {
  if (options.log) {
    options.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void LeaderboardServer::Route() {
  server->set_payload_max_length(kMaxBodyBytes);
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    std::string line = "leaderboard server: " + request.method + " " + Printable(request.path) + " " +
                       std::to_string(response.status);
    if (response.status >= 400 && !response.body.empty()) line += " " + response.body;
    Log(line);
  });

  server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    return RefuseBodyUpFront(request, response) ? httplib::Server::HandlerResponse::Handled
                                                : httplib::Server::HandlerResponse::Unhandled;
  });

  server->Post("/argame2/score", [this](const httplib::Request& request, httplib::Response& response,
                                        const httplib::ContentReader& readBody) {
    // The body is read here, so that a chunked one is held to the cap as it arrives.
    std::string body;
    bool tooLarge = false;
    const bool read = readBody([&](const char* data, std::size_t size) {
      tooLarge = size > kMaxBodyBytes - body.size();
      if (!tooLarge) body.append(data, size);
      return !tooLarge;
    });
    if (tooLarge) return RejectAndClose(response, 413, "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    if (!read) return RejectAndClose(response, 400, "the body could not be read");

    const std::string& ts = request.get_param_value("ts");
    const std::optional<std::int64_t> sentAt = ParseInteger(ts);
    if (!sentAt) return Reject(response, 400, "ts is not a whole number");
    const std::optional<ScorePost> post = ReadScorePost(body);
    if (!post) return Reject(response, 400, "the body is not a score post");
    if (!PostedMode(post->targetName)) return Reject(response, 400, "no board takes this targetName");

    std::string signingText = post->userName + post->userEmail + post->sessionId + std::to_string(post->score) +
                              post->targetName + options.signingSecret + ts;
    const std::string expected = engine::AsciiSha512Hex(signingText);
    OPENSSL_cleanse(signingText.data(), signingText.size());
    const std::string& sign = request.get_param_value("sign");
    if (sign.size() != expected.size() || CRYPTO_memcmp(sign.data(), expected.data(), expected.size()) != 0) {
      return Reject(response, 403, "bad signature");
    }
    const std::int64_t now = Now();
    if (*sentAt < now - options.timestampWindowSeconds || *sentAt > now + options.timestampWindowSeconds) {
      return Reject(response, 403, "ts outside the accepted window");
    }
    switch (store->Add(*post, sign, *sentAt, now - options.timestampWindowSeconds, now)) {
      case Store::Added::Stored: response.set_content(R"({"result":"stored"})", "application/json"); return;
      case Store::Added::ReplayedSession: return Reject(response, 409, "session id already used");
      case Store::Added::ReplayedSignature: return Reject(response, 409, "signature already used");
      case Store::Added::Failed: return Reject(response, 500, "the score could not be stored");
    }
  });

  server->Get(R"(/argame2/scores/leaderboard/(TimeAttack|FreePlay))",
              [this](const httplib::Request& request, httplib::Response& response) {
                response.set_content(*store->Board(request.matches[1].str(), options.boardSize), "application/json");
              });
}

namespace {

// The secret kept in `file`, made there on first use from the system's random source.
std::optional<std::string> LoadOrCreateSecret(const std::filesystem::path& file, std::string& error) {
  if (std::ifstream stream{file}) {
    std::string secret;
    std::getline(stream, secret);
    if (secret.size() == 40) return secret;
    error = "leaderboard server: " + file.string() + " does not hold a 40-character secret";
    return std::nullopt;
  }
  unsigned char bytes[20];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    error = "leaderboard server: the random source failed";
    return std::nullopt;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char byte : bytes) {
    secret += kDigits[byte >> 4];
    secret += kDigits[byte & 0x0F];
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  std::error_code failure;
  std::filesystem::create_directories(file.parent_path(), failure);
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const bool written = descriptor >= 0 && ::write(descriptor, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  if (descriptor >= 0) ::close(descriptor);
  if (!written) {
    error = "leaderboard server: cannot write " + file.string();
    return std::nullopt;
  }
  return secret;
}

}  // namespace

std::unique_ptr<LeaderboardServer> StartEmbeddedLeaderboard(const std::filesystem::path& dataFolder, std::string& error) {
  LeaderboardServerOptions options;
  options.dataFolder = dataFolder;
  // Its only client is the module in the same process: a few workers, not a public service's.
  options.workers = 8;
  const auto secret = LoadOrCreateSecret(dataFolder / "signing-secret", error);
  if (!secret) return nullptr;
  options.signingSecret = *secret;
  return LeaderboardServer::Start(std::move(options), error);
}

int ServeLeaderboard(LeaderboardServerOptions options) {
  const char* secret = std::getenv("FANAR_SIGNING_SECRET");
  const std::string problem = secret ? engine::SigningSecretProblem(secret) : "it is not set";
  if (!problem.empty()) {
    std::fprintf(stderr, "fanar: FANAR_SIGNING_SECRET: %s\n", problem.c_str());
    return 2;
  }
  options.signingSecret = secret;

  return ServeUntilStopSignal([&options](std::string& error) -> std::function<void()> {
    std::shared_ptr<LeaderboardServer> server = LeaderboardServer::Start(std::move(options), error);
    if (!server) return nullptr;
    if (!server->CaBundle().empty()) std::fprintf(stderr, "leaderboard server: CA %s\n", server->CaBundle().c_str());
    return [server] { server->Stop(); };
  });
}
