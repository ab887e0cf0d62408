/*
 * Takes signed score posts over HTTPS, stores them and serves each mode's ranking. Start opens the
 * store first, then the boards that read it, then the certificate and the routes, and listens
 * last. A post passes the framing check, the capped read, parsing, the signature and the time
 * window before it reaches the store, and only a stored post is merged into the boards that
 * downloads are answered from. The two functions at the end run the service inside a module with a
 * secret kept on disk, or as a command with one or several processes sharing a socket.
 */
#include "services/leaderboard_server.hpp"

#include "engine/net/signing.hpp"
#include "services/bounded_https_server.hpp"
#include "services/leaderboard_boards.hpp"
#include "services/local_ca.hpp"
#include "services/service_processes.hpp"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <optional>
#include <unistd.h>

using nlohmann::json;

// Every field is required and must have the right JSON type; one that is missing or mistyped
// refuses the whole post, while unknown fields are ignored.
std::optional<ScorePost> ReadScorePost(std::string_view body) {
  // The parser takes a NUL byte for the end of its input; no JSON text holds one raw.
  if (body.find('\0') != std::string_view::npos) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which is no object, so the
  // next test refuses it too.
  const json document = json::parse(body, nullptr, false);
  // Indexing a const json object by a missing key is undefined behaviour, so here and below each
  // lookup comes after a contains test.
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
  // Only integers pass: 250 does, 250.0 and "250" do not.
  if (!score.contains("score") || !score["score"].is_number_integer() || !score.contains("targetName") ||
      !score["targetName"].is_string()) {
    return std::nullopt;
  }
  // The library keeps non-negative numbers unsigned: compare in the type it holds.
  const json& points = score["score"];
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
  // Reading a large unsigned number as signed could wrap it into range: 18446744073709551615 would
  // become -1. So 2147483648 is refused by the unsigned comparison and -2147483649 by the signed
  // one.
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

// The whole text must be one decimal number: "-5" is taken, while "", "+5", " 5", "5x" and values
// beyond 64 bits give nullopt.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whole seconds since the Unix epoch from the wall clock, since it is compared with the time a
// client put in its post.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A request path as one log line: control characters (which percent-decoding can produce)
// would otherwise split or forge lines.
std::string Printable(std::string text) {
  // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 letters, would
  // count as negative and be replaced as well.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// The modes the module posts: those of the boards, and the empty one of a game without a mode.
bool PostedMode(std::string_view mode) { return mode == "TimeAttack" || mode == "FreePlay" || mode.empty(); }

// The reason also ends up in the log, because the logger appends the body of answers with status
// 400 or above.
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
    // Signs, spaces and an empty value are refused here, so the conversion below only sees digits
    // and cannot throw for want of a number.
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
      RejectAndClose(response, 400, "Content-Length is not a length");
      return true;
    }
    // Any 19-digit number fits in 64 bits, so the size test, made first, keeps stoull from
    // throwing on overflow. 65536 passes and 65537 gets 413; a longer run of digits gets 413 even
    // if it is mostly leading zeros.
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

LeaderboardServer::LeaderboardServer(LeaderboardServerOptions options) : options(std::move(options)) {}

// A std::thread destroyed while joinable ends the program, so the listener is joined here. For an
// object that Start gave up on before listening, Stop does nothing.
LeaderboardServer::~LeaderboardServer() { Stop(); }

std::unique_ptr<LeaderboardServer> LeaderboardServer::Start(LeaderboardServerOptions options, std::string& error) {
  if (options.signingSecret.empty()) {
    error = "leaderboard server: no signing secret";
    return nullptr;
  }
  // True when exactly one of the two is given; with neither, a certificate of the local CA is used
  // further down.
  if (options.certificate.empty() != options.privateKey.empty()) {
    error = "leaderboard server: a certificate needs its key and a key its certificate";
    return nullptr;
  }
  std::unique_ptr<LeaderboardServer> self(new LeaderboardServer(std::move(options)));
  // The parameter has been moved from, so everything below reads the settings from the object.
  const LeaderboardServerOptions& settings = self->options;
  std::error_code failure;
  std::filesystem::create_directories(settings.dataFolder, failure);
  if (failure) {
    error = "leaderboard server: cannot create " + settings.dataFolder.string() + ": " + failure.message();
    return nullptr;
  }
  self->store = OpenLeaderboardStore(settings.store, settings.dataFolder, settings.timestampWindowSeconds, error);
  if (!self->store) {
    error = "leaderboard server: " + error;
    return nullptr;
  }
  // The boards read the store in their constructor and keep a reference to it, so the store must
  // be open by now and outlive them. These names must cover those the download route matches,
  // because Document looks a mode up without checking that it exists.
  self->boards = std::make_unique<LeaderboardBoards>(*self->store, std::vector<std::string>{"TimeAttack", "FreePlay"},
                                                     settings.boardSize);

  std::filesystem::path certificate = settings.certificate, privateKey = settings.privateKey;
  if (certificate.empty()) {
    const auto files = EnsureLocalCertificate(settings.dataFolder / "tls", error);
    if (!files) return nullptr;
    certificate = files->certificate;
    privateKey = files->privateKey;
    // Set only when the local CA signed the certificate; ServeLeaderboard prints the CA path only
    // when there is one.
    self->caBundle = files->caCertificate;
  }
  BoundedHttpsLimits limits;
  limits.requestDeadline = settings.requestDeadline;
  limits.workers = settings.workers;
  limits.eventThreads = settings.eventThreads;
  limits.certificateOnFirstConnection = settings.certificateOnFirstConnection;
  // A board download hands out the document in memory and never waits.
  limits.getsOnEventLoop = true;
  self->server = std::make_unique<BoundedHttpsServer>(certificate, privateKey, limits);
  if (!self->server->is_valid()) {
    error = "leaderboard server: cannot load the certificate " + certificate.string() + " with its key";
    return nullptr;
  }
  // Handlers are in place before the server listens, so the first connection already finds them.
  self->Route();
  // A socket number of 0 or more is one opened beforehand and shared between processes; otherwise
  // the server opens the port itself. Both return the port in use, which BaseUrl needs.
  self->port = settings.listeningSocket >= 0 ? self->server->ServeOnSocket(settings.listeningSocket, self->listener, error)
                                             : self->server->ServeOnLoopback(settings.port, self->listener, error);
  if (self->port <= 0) {
    error = "leaderboard server: " + error;
    return nullptr;
  }
  self->Log("leaderboard server: listening on " + self->BaseUrl() + ", scores in " +
            (settings.store.empty() ? (settings.dataFolder / "scores.sqlite").string() : ShownStoreAddress(settings.store)));
  return self;
}

// Does nothing when the server never listened or was already stopped, so the destructor may follow
// an explicit call. The server is told to stop before the join, which would otherwise wait for a
// listener still serving.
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

// The handlers keep a pointer to this object and run on the server's threads, so it must stay
// alive until Stop has joined the listener.
void LeaderboardServer::Route() {
  server->set_payload_max_length(kMaxBodyBytes);
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    std::string line = "leaderboard server: " + request.method + " " + Printable(request.path) + " " +
                       std::to_string(response.status);
    // Refusals carry their reason into the log, as in: POST /argame2/score 403 {"error":"bad
    // signature"}. Bodies of successful answers are left out.
    if (response.status >= 400 && !response.body.empty()) line += " " + response.body;
    Log(line);
  });

  // Handled ends the request with the refusal already set; Unhandled lets it go on to the routes.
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
      // The body never grows past the cap, so the subtraction cannot wrap. With 65000 bytes held
      // 536 are left: a piece of 600 is not appended, and returning false stops the reading.
      tooLarge = size > kMaxBodyBytes - body.size();
      if (!tooLarge) body.append(data, size);
      return !tooLarge;
    });
    // Tested before the read result, which is also false when the callback stopped the reading, so
    // that an oversized body gets 413 and not 400.
    if (tooLarge) return RejectAndClose(response, 413, "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
    if (!read) return RejectAndClose(response, 400, "the body could not be read");

    // Kept as text because the signature covers the characters sent, not the number. A missing
    // parameter reads as empty and is refused as no number.
    const std::string& ts = request.get_param_value("ts");
    const std::optional<std::int64_t> sentAt = ParseInteger(ts);
    if (!sentAt) return Reject(response, 400, "ts is not a whole number");
    const std::optional<ScorePost> post = ReadScorePost(body);
    if (!post) return Reject(response, 400, "the body is not a score post");
    if (!PostedMode(post->targetName)) return Reject(response, 400, "no board takes this targetName");

    // The client must join the same parts in the same order, without separators. User "A", email
    // "a@b", session "s1", score 250, mode "FreePlay" and ts 1700000000 give "Aa@bs1250FreePlay",
    // then the secret, then "1700000000".
    std::string signingText = post->userName + post->userEmail + post->sessionId + std::to_string(post->score) +
                              post->targetName + options.signingSecret + ts;
    const std::string expected = engine::AsciiSha512Hex(signingText);
    // The text contains the secret, and freeing a string does not clear its memory.
    OPENSSL_cleanse(signingText.data(), signingText.size());
    const std::string& sign = request.get_param_value("sign");
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // tell how much of a guess was right. It reads the same number of bytes from both sides, hence
    // the length test first.
    if (sign.size() != expected.size() || CRYPTO_memcmp(sign.data(), expected.data(), expected.size()) != 0) {
      return Reject(response, 403, "bad signature");
    }
    const std::int64_t now = Now();
    // Both ends are included: with a window of 300 and now at 1000, 700 to 1300 is taken. The sums
    // are made on the server's time, so an extreme ts cannot overflow them.
    if (*sentAt < now - options.timestampWindowSeconds || *sentAt > now + options.timestampWindowSeconds) {
      return Reject(response, 403, "ts outside the accepted window");
    }
    const PostToStore stored{*post, sign, *sentAt, now};
    std::int64_t scoreId = 0;
    switch (store->Add(stored, scoreId)) {
      case LeaderboardStore::Added::Stored:
        // Merge returns once the board's document holds the row, so a client that downloads the
        // board after this answer finds its post if it ranks. A post with the empty mode is stored
        // but has no board, and Merge ignores it.
        boards->Merge(post->targetName, {PlayerOf(post->userEmail), post->userName, post->sessionId, post->score, scoreId, now});
        response.set_content(R"({"result":"stored"})", "application/json");
        return;
      case LeaderboardStore::Added::ReplayedSession: return Reject(response, 409, "session id already used");
      case LeaderboardStore::Added::ReplayedSignature: return Reject(response, 409, "signature already used");
      case LeaderboardStore::Added::Failed: return Reject(response, 503, "the score could not be stored");
    }
  });

  // The pattern admits only modes that Start made boards for. A new mode has to be added in both
  // places and in PostedMode.
  server->Get(R"(/argame2/scores/leaderboard/(TimeAttack|FreePlay))",
              [this](const httplib::Request& request, httplib::Response& response) {
                // The returned pointer keeps this document alive until the statement ends, even if
                // a newer one is published while the text is copied into the response.
                response.set_content(*boards->Document(request.matches[1].str()), "application/json");
              });
}

namespace {

// The secret kept in `file`, made there on first use from the system's random source.
std::optional<std::string> LoadOrCreateSecret(const std::filesystem::path& file, std::string& error) {
  if (std::ifstream stream{file}) {
    std::string secret;
    std::getline(stream, secret);
    // 40 characters are 20 random bytes at two hex digits each. Only the first line counts, and a
    // file with anything else is reported and left as it is, not replaced.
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
    // High half first: the byte 0xA7 becomes "a7".
    secret += kDigits[byte >> 4];
    secret += kDigits[byte & 0x0F];
  }
  OPENSSL_cleanse(bytes, sizeof bytes);
  std::error_code failure;
  std::filesystem::create_directories(file.parent_path(), failure);
  // O_EXCL makes the open fail if the file has appeared since it was looked for, so an existing
  // secret is never overwritten; 0600 lets only the owner read it. A folder that could not be
  // created shows up as a failure here.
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
  // Its only client is the module in the same process, which sends a request or two at a
  // time: a thread for the connections and a couple of workers, not a public service's.
  options.workers = 2;
  options.eventThreads = 1;
  options.certificateOnFirstConnection = true;
  const auto secret = LoadOrCreateSecret(dataFolder / "signing-secret", error);
  if (!secret) return nullptr;
  options.signingSecret = *secret;
  return LeaderboardServer::Start(std::move(options), error);
}

// Returns 2 when the secret is missing or unfit, and 1 when the shared set-up for several
// processes fails.
int ServeLeaderboard(LeaderboardServerOptions options, int processes) {
  const char* secret = std::getenv("FANAR_SIGNING_SECRET");
  const std::string problem = secret ? engine::SigningSecretProblem(secret) : "it is not set";
  if (!problem.empty()) {
    std::fprintf(stderr, "fanar: FANAR_SIGNING_SECRET: %s\n", problem.c_str());
    return 2;
  }
  options.signingSecret = secret;
  // A store given in the options wins over the environment.
  if (const char* store = std::getenv("FANAR_LEADERBOARD_STORE"); store && options.store.empty()) options.store = store;

  // Holds the options by reference, so the certificate and socket filled in further down are seen
  // when it runs.
  const auto serve = [&options] {
    return ServeUntilStopSignal([&options](std::string& error) -> std::function<void()> {
      // Shared rather than unique because the returned std::function must be copyable; its copy
      // keeps the server alive until it is stopped.
      std::shared_ptr<LeaderboardServer> server = LeaderboardServer::Start(options, error);
      if (!server) return nullptr;
      if (!server->CaBundle().empty()) std::fprintf(stderr, "leaderboard server: CA %s\n", server->CaBundle().c_str());
      return [server] { server->Stop(); };
    });
  };
  if (processes <= 1) return serve();

  // What the processes share is made once, before they start: the socket, the local CA and
  // the tables. A port in use is found first, before anything is said or made.
  const int listening = ListenOnLoopback(options.port);
  if (listening < 0) {
    std::fprintf(stderr, "leaderboard server: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  const auto fail = [listening](const std::string& error) {
    std::fprintf(stderr, "leaderboard server: %s\n", error.c_str());
    ::close(listening);
    return 1;
  };
  std::string error;
  // With the certificate filled in, Start in each process skips making one and leaves its CA path
  // unset, so the CA line is printed once, here.
  if (options.certificate.empty()) {
    const auto files = EnsureLocalCertificate(options.dataFolder / "tls", error);
    if (!files) return fail(error);
    options.certificate = files->certificate;
    options.privateKey = files->privateKey;
    std::fprintf(stderr, "leaderboard server: CA %s\n", files->caCertificate.c_str());
  }
  // Opened only to prepare the store and to find a failure early; it is closed again at once, and
  // each process opens its own in Start.
  if (!OpenLeaderboardStore(options.store, options.dataFolder, options.timestampWindowSeconds, error)) return fail(error);
  return ServeInProcesses(listening, processes, [&](int listeningSocket) {
    // A socket set here makes Start serve on it instead of binding the port, which is already
    // taken by this very socket.
    options.listeningSocket = listeningSocket;
    return serve();
  });
}
