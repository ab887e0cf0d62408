/*
 * Takes signed score posts over HTTPS on the loopback address, keeps them in an SQLite file and
 * serves a ranking per mode. Start opens the store, finds or makes a certificate, registers the
 * routes, binds the port and runs the listening loop on a thread of its own, which Stop ends and
 * joins. A post passes through parsing, signature, time window and storage in that order, and each
 * failure has its own status. Request threads share the Store, whose mutex lets one at a time use
 * the connection. ServeLeaderboard runs the server until a signal, StartEmbeddedLeaderboard inside
 * another program.
 */
#include "tools/leaderboard_server.hpp"

#include "engine/net/signing.hpp"
#include "tools/local_ca.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <httplib.h>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

using nlohmann::json;

// Holds the texts exactly as they were sent, since the signature is computed over them;
// lower-casing happens only on the way into the table.
struct Post {
  std::string userName;
  std::string userEmail;
  std::string phoneNumber;
  std::string postalCode;
  std::string sessionId;
  std::int32_t score = 0;
  std::string targetName;
};

// The post's values, or nothing when the body is not the score post's JSON.
std::optional<Post> ReadPost(const std::string& body) {
  // With exceptions switched off, a malformed body gives a discarded value, which is not an object
  // and so fails the next test.
  const json document = json::parse(body, nullptr, false);
  if (!document.is_object() || !document.contains("user") || !document["user"].is_object()) return std::nullopt;
  const json& user = document["user"];
  Post post;
  // Each key is paired with a pointer to the member it fills. A missing or non-string value
  // refuses the whole post, while an empty string is accepted.
  for (auto [key, field] : {std::pair{"userName", &post.userName}, {"userEmail", &post.userEmail},
                            {"phoneNumber", &post.phoneNumber}, {"postalCode", &post.postalCode},
                            {"sessionId", &post.sessionId}}) {
    if (!user.contains(key) || !user[key].is_string()) return std::nullopt;
    *field = user[key].get<std::string>();
  }
  if (!user.contains("score") || !user["score"].is_object()) return std::nullopt;
  const json& score = user["score"];
  // A score written as 12.0 is a floating-point number to the library and is refused.
  if (!score.contains("score") || !score["score"].is_number_integer() || !score.contains("targetName") ||
      !score["targetName"].is_string()) {
    return std::nullopt;
  }
  // The library keeps non-negative numbers unsigned: compare in the type it holds.
  const json& points = score["score"];
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
  // Read as a signed value, 18446744073709551615 would turn into -1 and slip through the range
  // check. 2147483647 is the largest score accepted.
  if (points.is_number_unsigned() ? points.get<std::uint64_t>() > static_cast<std::uint64_t>(kMax)
                                  : (points.get<std::int64_t>() < kMin || points.get<std::int64_t>() > kMax)) {
    return std::nullopt;
  }
  post.score = points.get<std::int32_t>();
  post.targetName = score["targetName"].get<std::string>();
  return post;
}

// The whole text must be used up: "12a", " 12" and "+12" give nothing, and so does a value too
// large for 64 bits, while "-5" is accepted.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// gmtime_r writes into the caller's struct, where gmtime would share one between the request
// threads. 0 gives 1970-01-01T00:00:00Z, whose 20 characters fit the buffer with room to spare.
std::string IsoTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Only A to Z change, whatever the locale, so the bytes of UTF-8 letters stay intact.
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

// Returns void, which lets a handler refuse and leave in a single return statement.
void Reject(httplib::Response& response, int status, const char* reason) {
  response.status = status;
  response.set_content(json{{"error", reason}}.dump(), "application/json");
}

}  // namespace

// The scores table, behind one connection that the request threads take turns on.
struct LeaderboardServer::Store {
  // Replayed is kept apart from Failed because the caller answers them differently, with 409 for a
  // used session id and 500 for a storage error.
  enum class Added { Stored, Replayed, Failed };

  sqlite3* db = nullptr;
  std::mutex mutex;

  // SQLite usually hands out a connection even when opening fails, and it has to be closed all the
  // same; closing a null one does nothing.
  ~Store() { sqlite3_close(db); }

  // Creates the table and index only when they are missing, so scores survive a restart. The
  // UNIQUE on session_id is what Add relies on to notice a repeated post.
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
                     "CREATE INDEX IF NOT EXISTS scores_by_board ON scores (target_name, player, score);",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      // The handle is null only when there was no memory to create it, and then there is no
      // connection to ask for a message.
      error = "cannot open " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
      return false;
    }
    return true;
  }

  Added Add(const Post& post, std::int64_t receivedAt) {
    // Held until the function returns, because the error code read below belongs to the
    // connection, and another thread's statement could change it in between.
    std::lock_guard lock(mutex);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO scores (session_id, player, user_name, user_email, phone_number, postal_code,"
                       " target_name, score, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &statement, nullptr);
    const std::string player = AsciiLower(post.userEmail);
    int column = 0;
    // The order must match the column list of the INSERT. Parameters count from 1, so the seven
    // texts take 1 to 7, the score 8 and the time 9.
    for (const std::string* text : {&post.sessionId, &player, &post.userName, &post.userEmail, &post.phoneNumber,
                                    &post.postalCode, &post.targetName}) {
      sqlite3_bind_text(statement, ++column, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int(statement, ++column, post.score);
    sqlite3_bind_int64(statement, ++column, receivedAt);
    const int result = sqlite3_step(statement);
    const int extended = sqlite3_extended_errcode(db);
    sqlite3_finalize(statement);
    if (result == SQLITE_DONE) return Added::Stored;
    // Besides the row id, which has an error code of its own, session_id is the only unique
    // column, so this code means that the session was posted before.
    return extended == SQLITE_CONSTRAINT_UNIQUE ? Added::Replayed : Added::Failed;
  }

  // The board document of `mode`: each player's best score, best first, earlier first on a tie.
  json Board(const std::string& mode, int size) {
    std::lock_guard lock(mutex);
    sqlite3_stmt* statement = nullptr;
    // The inner query numbers each player's rows from best to worst, and the outer one keeps
    // number 1. For scores of 50, 80 and 80 with ids 1, 2 and 3 it is row 2 that stands, as the
    // lower id came first. The name shown is the one sent with that row, not the latest.
    sqlite3_prepare_v2(db,
                       "SELECT user_name, session_id, score, received_at FROM ("
                       "  SELECT user_name, session_id, score, received_at, id,"
                       "    ROW_NUMBER() OVER (PARTITION BY player ORDER BY score DESC, id) AS place"
                       "  FROM scores WHERE target_name = ?)"
                       " WHERE place = 1 ORDER BY score DESC, id LIMIT ?",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, mode.data(), static_cast<int>(mode.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, size);
    json users = json::array();
    // The starting values lie at the far ends, so the first row sets both; on an empty board they
    // are not shown.
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // SQLite's text pointer lasts only until the next step, so it is copied into a string at
      // once. The columns read this way are declared NOT NULL.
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
    // Values inside braces are evaluated from left to right, so the size is taken before the array
    // is moved away. Putting users ahead of score would break that.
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

// Destroying a std::thread that is still joinable ends the program, so the loop is stopped and
// joined first.
LeaderboardServer::~LeaderboardServer() { Stop(); }

// Each failure fills error and returns null; the half-built object then goes out of scope and
// closes what it had opened.
std::unique_ptr<LeaderboardServer> LeaderboardServer::Start(LeaderboardServerOptions options, std::string& error) {
  if (options.signingSecret.empty()) {
    error = "leaderboard server: no signing secret";
    return nullptr;
  }
  // The two sides differ when exactly one of the paths is given; both or neither is accepted.
  if (options.certificate.empty() != options.privateKey.empty()) {
    error = "leaderboard server: a certificate needs its key and a key its certificate";
    return nullptr;
  }
  std::unique_ptr<LeaderboardServer> self(new LeaderboardServer(std::move(options)));
  // The parameter has been moved from, so from here on the settings are read from the object's own
  // copy.
  const LeaderboardServerOptions& settings = self->options;
  std::error_code failure;
  std::filesystem::create_directories(settings.dataFolder, failure);
  if (failure) {
    error = "leaderboard server: cannot create " + settings.dataFolder.string() + ": " + failure.message();
    return nullptr;
  }
  if (!self->store->Open(settings.dataFolder / "scores.sqlite", error)) return nullptr;

  std::filesystem::path certificate = settings.certificate, privateKey = settings.privateKey;
  // Without a configured certificate a local one is used, and only then is caBundle set, which
  // tells clients what to trust.
  if (certificate.empty()) {
    const auto files = EnsureLocalCertificate(settings.dataFolder / "tls", error);
    if (!files) return nullptr;
    certificate = files->certificate;
    privateKey = files->privateKey;
    self->caBundle = files->caCertificate;
  }
  self->server = std::make_unique<httplib::SSLServer>(certificate.c_str(), privateKey.c_str());
  if (!self->server->is_valid()) {
    error = "leaderboard server: cannot load the certificate " + certificate.string() + " with its key";
    return nullptr;
  }
  // The handlers must be registered before the loop starts, so that the first request already
  // finds them.
  self->Route();
  httplib::SSLServer& server = *self->server;
  // Port 0 lets the system choose a free port and returns its number. A fixed port yields itself
  // or -1, so one test below covers both ways.
  self->port = settings.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                  : (server.bind_to_port("127.0.0.1", settings.port) ? settings.port : -1);
  if (self->port <= 0) {
    error = "leaderboard server: cannot listen on 127.0.0.1:" + std::to_string(settings.port);
    return nullptr;
  }
  // Stop only takes effect on a running server: wait until the loop has started (or failed).
  // The flag outlives this call (the loop ends at Stop), so the thread shares ownership of it.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  self->listener = std::thread([&server, ended] {
    server.listen_after_bind();
    *ended = true;
  });
  while (!server.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (*ended) {
    // Once joined, the thread is no longer joinable, so the destructor's Stop returns at once and
    // logs nothing.
    self->listener.join();
    error = "leaderboard server: the listening loop ended at once";
    return nullptr;
  }
  self->Log("leaderboard server: listening on " + self->BaseUrl());
  return self;
}

// May be called more than once: after the first call there is no thread left to join. Stopping the
// server makes the listening call return, and without that the join would wait forever.
void LeaderboardServer::Stop() {
  if (!listener.joinable()) return;
  server->stop();
  listener.join();
  Log("leaderboard server: stopped");
}

std::string LeaderboardServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }

// Also reached from the server's logger while requests are being handled, so a log function given
// in the options is not called from the starting thread alone.
void LeaderboardServer::Log(const std::string& line) const {
  if (options.log) {
    options.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void LeaderboardServer::Route() {
  // Bodies over 65536 bytes are turned away by the library before a handler sees them.
  server->set_payload_max_length(64 * 1024);
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    std::string line = "leaderboard server: " + request.method + " " + Printable(request.path) + " " +
                       std::to_string(response.status);
    // For a refusal the body is the short JSON reason, so the log says why and not only that it
    // happened.
    if (response.status >= 400 && !response.body.empty()) line += " " + response.body;
    Log(line);
  });

  server->Post("/argame2/score", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string& ts = request.get_param_value("ts");
    const std::optional<std::int64_t> sentAt = ParseInteger(ts);
    if (!sentAt) return Reject(response, 400, "ts is not a whole number");
    const std::optional<Post> post = ReadPost(request.body);
    if (!post) return Reject(response, 400, "the body is not a score post");

    // The parts are joined without separators in an order the client must share. The score is
    // written anew in plain decimal, while ts goes in as received, so "0100" is signed as "0100"
    // and not as "100".
    std::string signingText = post->userName + post->userEmail + post->sessionId + std::to_string(post->score) +
                              post->targetName + options.signingSecret + ts;
    const std::string expected = engine::AsciiSha512Hex(signingText);
    // The joined text contains the secret, so it is overwritten as soon as the hash is taken; the
    // compiler may not leave this call out.
    OPENSSL_cleanse(signingText.data(), signingText.size());
    const std::string& sign = request.get_param_value("sign");
    // The lengths are compared first because CRYPTO_memcmp reads the full expected length from
    // both sides. Its running time does not depend on where the texts differ.
    if (sign.size() != expected.size() || CRYPTO_memcmp(sign.data(), expected.data(), expected.size()) != 0) {
      return Reject(response, 403, "bad signature");
    }
    // Read once, so the window check and the stored time of receipt use the same moment.
    const std::int64_t now = Now();
    // The window is open to both sides, which allows for a client clock that runs ahead. With 300
    // seconds and a current time of 1000, 700 to 1300 are accepted, both ends included.
    if (*sentAt < now - options.timestampWindowSeconds || *sentAt > now + options.timestampWindowSeconds) {
      return Reject(response, 403, "ts outside the accepted window");
    }
    switch (store->Add(*post, now)) {
      case Store::Added::Stored: response.set_content(R"({"result":"stored"})", "application/json"); return;
      case Store::Added::Replayed: return Reject(response, 409, "session id already used");
      case Store::Added::Failed: return Reject(response, 500, "the score could not be stored");
    }
  });

  // The pattern admits just these two modes, and the captured group is the name the board is
  // looked up by.
  server->Get(R"(/argame2/scores/leaderboard/(TimeAttack|FreePlay))",
              [this](const httplib::Request& request, httplib::Response& response) {
                const json board = store->Board(request.matches[1].str(), options.boardSize);
                // By default dump throws on text that is not valid UTF-8; with replace such bytes
                // become the replacement character and the board is still served.
                response.set_content(board.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
              });
}

namespace {

// The secret kept in `file`, made there on first use from the system's random source.
std::optional<std::string> LoadOrCreateSecret(const std::filesystem::path& file, std::string& error) {
  // A file that is there is never overwritten: when its first line has the wrong length, that is
  // an error and not a reason to make a new secret.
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
  // Each byte gives two hex digits, 0xA7 becoming "a7", so 20 random bytes make the 40 characters
  // that the reading branch expects.
  for (unsigned char byte : bytes) {
    secret += kDigits[byte >> 4];
    secret += kDigits[byte & 0x0F];
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  std::error_code failure;
  std::filesystem::create_directories(file.parent_path(), failure);
  // O_EXCL makes the call fail if the file has appeared in the meantime, so a secret written by
  // another process is not replaced. Mode 0600 leaves it readable by its owner only. A parent
  // folder that could not be made also shows here as a failed open.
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

// The secret lives in the data folder beside the scores, so a later start with the same folder
// signs with the same secret.
std::unique_ptr<LeaderboardServer> StartEmbeddedLeaderboard(const std::filesystem::path& dataFolder, std::string& error) {
  LeaderboardServerOptions options;
  options.dataFolder = dataFolder;
  const auto secret = LoadOrCreateSecret(dataFolder / "signing-secret", error);
  if (!secret) return nullptr;
  options.signingSecret = *secret;
  return LeaderboardServer::Start(std::move(options), error);
}

// The secret comes from the environment alone and replaces whatever the options hold. Returns 2
// for a missing or unusable secret, 1 when the server does not start and 0 after a stop by signal.
int ServeLeaderboard(LeaderboardServerOptions options) {
  const char* secret = std::getenv("FANAR_SIGNING_SECRET");
  // An unset variable also yields a non-empty problem, so the null pointer never reaches the
  // assignment below.
  const std::string problem = secret ? engine::SigningSecretProblem(secret) : "it is not set";
  if (!problem.empty()) {
    std::fprintf(stderr, "fanar: FANAR_SIGNING_SECRET: %s\n", problem.c_str());
    return 2;
  }
  options.signingSecret = secret;

  // The signals are taken by sigwait below: blocked before the server's threads start, so
  // that they inherit the mask and none of them is interrupted instead.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

  std::string error;
  auto server = LeaderboardServer::Start(std::move(options), error);
  int status = 0;
  if (!server) {
    std::fprintf(stderr, "%s\n", error.c_str());
    status = 1;
  } else {
    if (!server->CaBundle().empty()) std::fprintf(stderr, "leaderboard server: CA %s\n", server->CaBundle().c_str());
    int received = 0;
    // Blocks this thread until SIGINT or SIGTERM arrives; requests are meanwhile handled on the
    // server's own threads.
    sigwait(&stopSignals, &received);
    server->Stop();
  }
  // Gives the calling thread its old signal mask back, after a failed start as well.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

// Tests the shape of the body only, by the same parser the score route uses; signature and time
// play no part.
bool IsScorePostBody(std::string_view body) { return ReadPost(std::string(body)).has_value(); }
