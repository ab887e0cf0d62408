// Leaderboard service over real HTTPS on loopback, each figure in wall time over a fixed
// span (all clients together): signed posts per second from 200 connections, and board
// downloads per second from 100 connections with no posts arriving and while about 2,000
// posts a second arrive from 50 more; each connection kept alive from request to request; for the SQLite store (one process) and PostgreSQL (4 processes,
// --workers 4), each holding 10,000 or 1,000,000 posts. Beside them, in the same run, the
// bare stores' floor: one durable insert per transaction and 64 per transaction, on one
// connection, in a plain table. The PostgreSQL cluster is a throwaway one of the run's own.
#include "services/postgres/leaderboard_migration.hpp"
#include "services/postgres/postgres_leaderboard_store.hpp"
#include "engine/net/signing.hpp"
#include "engine/net/web_request.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/postgres_cluster.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// How long the load is kept up. Report divides by the time really elapsed, which also covers
// requests or transactions still running when the span ends.
constexpr auto kSpan = std::chrono::seconds(3);
// ServiceWith hands this to the server through its environment and NewPost signs with it, so both
// sides must use the same value.
const std::string kSecret = "BenchSecret-0123456789abcdefghijklmnopqr";

std::filesystem::path NewFolder() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/fanar-bench-XXXXXX";
  return ::mkdtemp(pattern);
}

// `posts` posts of posts/4 players over both modes, in one transaction, as the service's
// first version wrote them (opening the store builds the best scores).
bool FillSqlite(const std::filesystem::path& file, int posts) {
  sqlite3* db = nullptr;
  // `filled` carries the first failure through the rest: every later step is skipped once it is
  // false, while the finalize and close at the end still run.
  bool filled = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db,
                             "CREATE TABLE scores (id INTEGER PRIMARY KEY, session_id TEXT NOT NULL UNIQUE,"
                             " player TEXT NOT NULL, user_name TEXT NOT NULL, user_email TEXT NOT NULL,"
                             " phone_number TEXT NOT NULL, postal_code TEXT NOT NULL, target_name TEXT NOT NULL,"
                             " score INTEGER NOT NULL, received_at INTEGER NOT NULL);"
                             "BEGIN;",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  filled = filled && sqlite3_prepare_v2(db, "INSERT INTO scores VALUES (NULL, ?, ?, ?, ?, '', '', ?, ?, ?)", -1, &insert,
                                        nullptr) == SQLITE_OK;
  // With 10,000 posts there are 2,500 players of four posts each: posts 1, 2501, 5001 and 7501
  // belong to player 1. As 2,500 is even, those four also share one mode. `posts` must be at least
  // 4, or the remainder divides by zero.
  for (int i = 0; filled && i < posts; ++i) {
    const std::string session = "session-" + std::to_string(i);
    const std::string email = "player" + std::to_string(i % (posts / 4)) + "@example.com";
    const std::string name = "Player " + std::to_string(i % (posts / 4));
    // SQLITE_TRANSIENT makes SQLite copy the text, since these strings die at the end of each
    // turn; the mode below is a literal and can be bound as SQLITE_STATIC.
    sqlite3_bind_text(insert, 1, session.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    // The email is bound twice, as the player's key and as the address shown for the user.
    sqlite3_bind_text(insert, 4, email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, i % 2 ? "FreePlay" : "TimeAttack", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 6, (i * 7919) % 100000);
    sqlite3_bind_int64(insert, 7, 1700000000 + i);
    // A statement must be reset before it can be bound and stepped again. A constraint error, such
    // as a repeated session id, ends the loop here.
    filled = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  // Finalizing comes before closing, because sqlite3_close refuses a connection with live
  // statements. A null statement is a harmless no-op.
  sqlite3_finalize(insert);
  // After a failure the commit is skipped, and closing the connection rolls the open transaction
  // back.
  filled = filled && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return filled;
}

// `fanar leaderboard-server` serving a store, run as the operator runs it.
struct Service {
  // Holds the store, the log and the TLS files of one service, and is deleted with it.
  std::filesystem::path folder;
  int port = 0;
  // Stays at -1 until the fork; ServiceWith and the destructor both take a value above 0 to mean
  // that a child was started.
  pid_t pid = -1;
  std::string baseUrl;
  std::string caBundle;
  ~Service() {
    // The guard matters: kill with -1 would signal every process this user may signal. The child
    // is waited for before its folder goes, so it isn't still using the files.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

bool WaitUntilServing(const Service& service) {
  for (const auto until = Clock::now() + std::chrono::seconds(120); Clock::now() < until;) {
    // The CA file is the first sign of life: without it the client has nothing to verify the
    // server's certificate against, so no request is tried before it exists.
    if (std::filesystem::exists(service.caBundle)) {
      engine::WebClient web({service.caBundle});
      engine::WebRequest request = web.Get(service.baseUrl + "/argame2/scores/leaderboard/TimeAttack");
      // The request is polled, not blocking: EarlyFrame is called by hand here, as no engine frame
      // loop runs in this process to do it.
      while (!request.IsDone()) {
        web.EarlyFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Only a 200 from the leaderboard itself counts as ready, so the store must be open and
      // answering, not just the port.
      if (request.StatusCode() == 200) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The service over a store of `posts` posts: "sqlite" in one process, "postgresql" in 4.
// Made on first use and kept for the run.
Service* ServiceWith(const std::string& store, int posts) {
  // Being static, the map keeps the services until the process exits; their destructors then stop
  // the children and remove the folders.
  static std::map<std::pair<std::string, int>, std::unique_ptr<Service>> services;
  auto& made = services[{store, posts}];
  // An earlier try that gave up before the fork left pid at -1 and is answered with null at once,
  // so a failed setup isn't repeated by each benchmark that asks for it.
  if (made) return made->pid > 0 ? made.get() : nullptr;
  made = std::make_unique<Service>();
  Service& service = *made;
  service.folder = NewFolder();
  // Both stores begin as this SQLite file; for PostgreSQL it is then migrated, so the two hold the
  // same posts.
  if (!FillSqlite(service.folder / "scores.sqlite", posts)) return nullptr;
  std::vector<std::string> arguments = {"fanar", "leaderboard-server", "--data", service.folder.string(), "--port"};
  service.port = FreeLoopbackPort();
  arguments.push_back(std::to_string(service.port));
  if (store == "postgresql") {
    PostgresCluster& cluster = SharedPostgresCluster();
    if (!cluster.Error().empty()) return nullptr;
    // A database of its own for each post count, so the 10,000 and 1,000,000 post stores don't mix
    // in the shared cluster.
    const std::string address = cluster.NewDatabase();
    if (MigrateLeaderboard(service.folder / "scores.sqlite", address) != 0) return nullptr;
    std::filesystem::remove(service.folder / "scores.sqlite");
    arguments.insert(arguments.end(), {"--store", address, "--workers", "4"});
  }
  // These pointers lead into the strings of `arguments`, so that vector must be complete by now: a
  // later insertion could move the strings and leave them dangling. execve needs the closing null.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::string secret = "FANAR_SIGNING_SECRET=" + kSecret;
  // This is the child's whole environment; nothing from the benchmark's own is passed on.
  char* environment[] = {secret.data(), nullptr};
  const int output = ::open((service.folder / "service.log").c_str(), O_WRONLY | O_CREAT, 0600);
  // Everything the child needs is prepared before the fork, leaving it only dup2, execve and
  // _exit, which are allowed even if other threads existed. _exit, unlike exit, keeps a failed
  // exec from running the parent's exit handlers and static destructors.
  service.pid = ::fork();
  if (service.pid == 0) {
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::execve(FANAR_BINARY, argv.data(), environment);
    ::_exit(127);
  }
  ::close(output);
  service.baseUrl = "https://127.0.0.1:" + std::to_string(service.port);
  service.caBundle = (service.folder / "tls" / "ca.pem").string();
  return WaitUntilServing(service) ? &service : nullptr;
}

// Shared by all posting threads and never reset, so no two posts of a run get the same number,
// whichever benchmark sends them.
std::atomic<long> nextPost{0};

// A new signed post of a new session: the query and the body.
std::pair<std::string, std::string> NewPost() {
  const long n = nextPost++;
  // Players repeat after 50,000 posts: n = 50,001 is "Bench 1" again, under a new session.
  const std::string name = "Bench " + std::to_string(n % 50000), email = "bench" + std::to_string(n % 50000) + "@example.com";
  // The process id keeps session ids of one run apart from those of another, and n keeps them
  // apart within the run.
  const std::string session = "bench-" + std::to_string(::getpid()) + "-" + std::to_string(n);
  // Spreads scores over 0 to 99,999 in a repeatable way: n = 13 gives 102,947, so 2,947.
  const int score = static_cast<int>((n * 7919) % 100000);
  const std::string mode = n % 2 ? "FreePlay" : "TimeAttack";
  // Read once and used in both the signature and the query, since two readings could fall in
  // different seconds and disagree.
  const std::string ts = std::to_string(std::time(nullptr));
  // The fields are joined without separators in a fixed order, the score as decimal text. Phone
  // number and postal code are sent in the body but are not part of the signature.
  const std::string sign = engine::AsciiSha512Hex(name + email + session + std::to_string(score) + mode + kSecret + ts);
  const nlohmann::json body = {{"user",
                                {{"userName", name},
                                 {"userEmail", email},
                                 {"phoneNumber", "NumberIsNotDefined"},
                                 {"postalCode", "PostalIsNotDefined"},
                                 {"sessionId", session},
                                 {"score", {{"score", score}, {"targetName", mode}}}}}};
  return {"/argame2/score?ts=" + ts + "&sign=" + sign, body.dump()};
}

// Atomic because every connection's thread adds to the same pair.
struct Counts {
  std::atomic<long> answered{0};
  std::atomic<long> failed{0};
};

// `connections` kept-alive HTTPS connections (each on a thread of its own, as many app clients
// each keep theirs), each sending one request after another until `until`; with `perSecond`,
// all together send about that many a second, each connection at its own steady pace (sleeping
// in between). 200 answers are counted as answered, others failed.
void Drive(const Service& service, int connections, Clock::time_point until, bool posts, Counts& counts,
           double perSecond = 0) {
  std::vector<std::thread> drivers;
  // The time between two requests of one connection when a rate is given: 50 connections at 2,000
  // a second each send every 25 ms.
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(connections / std::max(perSecond, 1e-9)));
  for (int c = 0; c < connections; ++c) {
    // c is captured by value because the loop goes on changing it; the rest can be references, as
    // Drive joins every thread before it returns.
    drivers.emplace_back([&, c] {
      // Staggers the paced connections evenly over one period, so they don't all send at once:
      // with 50 connections and 25 ms, connection 10 begins 5 ms in.
      auto next = Clock::now() + period * c / connections;
      httplib::SSLClient client("127.0.0.1", service.port);
      client.set_ca_cert_path(service.caBundle);
      client.enable_server_certificate_verification(true);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      // The deadline is checked only between requests, so one begun just before it still finishes
      // and is counted.
      while (Clock::now() < until) {
        if (perSecond > 0) {
          std::this_thread::sleep_until(next);
          // The next time is counted from the planned one, not from now, so a connection that fell
          // behind sends without sleeping until it has caught up and the average rate holds.
          next += period;
        }
        const auto [query, body] = posts ? NewPost() : std::pair<std::string, std::string>();
        const httplib::Result result = posts ? client.Post(query, body, "application/json")
                                             : client.Get("/argame2/scores/leaderboard/TimeAttack");
        // The result is tested first because it holds no response when the connection itself
        // failed; that counts as failed, like any status other than 200.
        ++(result && result->status == 200 ? counts.answered : counts.failed);
      }
    });
  }
  for (std::thread& driver : drivers) driver.join();
}

void Report(benchmark::State& state, const char* name, double count, Clock::time_point start, long failed) {
  // Measured when Report is called, after the drivers are joined, so the tail past the span is in
  // the divisor: 31,000 answers in 3.1 s report 10,000 a second.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetIterationTime(seconds);
  state.counters[name] = count / seconds;
  // The counter appears only when something failed.
  if (failed > 0) state.counters["failed"] = static_cast<double>(failed);
}

void ServicePosts(benchmark::State& state, const std::string& store) {
  // Starting and filling the service happens before the timed loop, and only for the first
  // benchmark that asks for this store and size.
  const Service* service = ServiceWith(store, static_cast<int>(state.range(0)));
  if (!service) return state.SkipWithError("the service could not be started");
  for (auto _ : state) {
    Counts counts;
    const auto start = Clock::now();
    Drive(*service, 200, start + kSpan, true, counts);
    Report(state, "posts_per_s", static_cast<double>(counts.answered), start, counts.failed);
  }
}

// GETs from 100 connections; with `arriving`, posts keep arriving at about 2,000 a second.
void ServiceGets(benchmark::State& state, const std::string& store) {
  const Service* service = ServiceWith(store, static_cast<int>(state.range(0)));
  if (!service) return state.SkipWithError("the service could not be started");
  const bool arriving = state.range(1) != 0;
  for (auto _ : state) {
    // Counted apart, so the arriving posts never add to the download rate.
    Counts gets, posts;
    const auto start = Clock::now();
    std::thread poster;
    // Drive blocks until its connections are done, so the posts need a thread of their own to
    // overlap the downloads; both stop at the same moment.
    if (arriving) poster = std::thread([&] { Drive(*service, 50, start + kSpan, true, posts, 2000); });
    Drive(*service, 100, start + kSpan, false, gets);
    // Joined before `posts` is read and before the thread object is destroyed, which would end the
    // process if it were still joinable.
    if (poster.joinable()) poster.join();
    Report(state, "gets_per_s", static_cast<double>(gets.answered), start, gets.failed + posts.failed);
    // Uses the nominal 3 s of the span: 6,000 answered posts show as 2,000 a second.
    if (arriving) state.counters["posts_per_s"] = static_cast<double>(posts.answered) / kSpan.count();
  }
}

// The floor: `perTransaction` plain inserts per durable transaction on one connection.
void BareSqlite(benchmark::State& state) {
  const std::filesystem::path folder = NewFolder();
  sqlite3* db = nullptr;
  sqlite3_open((folder / "bare.sqlite").c_str(), &db);
  // In WAL mode, synchronous=FULL syncs the log at every commit, which is what makes each
  // transaction durable; NORMAL would leave that sync out and raise the figure.
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE posts (id INTEGER PRIMARY KEY, session_id TEXT NOT NULL UNIQUE, score INTEGER NOT NULL)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO posts (session_id, score) VALUES (?, ?)", -1, &insert, nullptr);
  const int perTransaction = static_cast<int>(state.range(0));
  // Both the total reported and the source of session ids, so it keeps counting across
  // transactions and the UNIQUE column never meets a repeat.
  long inserted = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Checked only between transactions, so a started batch of 64 is always completed and
    // committed.
    while (Clock::now() < start + kSpan) {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (int i = 0; i < perTransaction; ++i, ++inserted) {
        const std::string session = "bare-" + std::to_string(inserted);
        sqlite3_bind_text(insert, 1, session.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, static_cast<int>(inserted % 100000));
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    Report(state, "inserts_per_s", static_cast<double>(inserted), start, 0);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
}

void BarePostgres(benchmark::State& state) {
  PostgresCluster& cluster = SharedPostgresCluster();
  if (!cluster.Error().empty()) return state.SkipWithError(cluster.Error().c_str());
  std::string error;
  PGconn* connection = ConnectPostgres(cluster.NewDatabase(), error);
  if (!connection) return state.SkipWithError(error.c_str());
  // Each result has to be freed with PQclear, even when nobody reads it.
  PQclear(PQexec(connection, "CREATE TABLE posts (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                             " session_id TEXT NOT NULL UNIQUE, score INTEGER NOT NULL)"));
  // Prepared once so that parsing isn't paid per insert; with no parameter types given, the server
  // infers them from the columns.
  PQclear(PQprepare(connection, "insert", "INSERT INTO posts (session_id, score) VALUES ($1, $2)", 0, nullptr));
  const int perTransaction = static_cast<int>(state.range(0));
  long inserted = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    while (Clock::now() < start + kSpan) {
      PQclear(PQexec(connection, "BEGIN"));
      for (int i = 0; i < perTransaction; ++i, ++inserted) {
        const std::string session = "bare-" + std::to_string(inserted), score = std::to_string(inserted % 100000);
        // Parameters go as null-terminated text, hence the null lengths and formats below; the two
        // strings must outlive the call.
        const char* values[] = {session.c_str(), score.c_str()};
        PQclear(PQexecPrepared(connection, "insert", 2, values, nullptr, nullptr, 0));
      }
      PQclear(PQexec(connection, "COMMIT"));
    }
    Report(state, "inserts_per_s", static_cast<double>(inserted), start, 0);
  }
  PQfinish(connection);
}

void Configure(benchmark::internal::Benchmark* benchmark) {
  // One iteration is already a whole span, and the time comes from Report through
  // SetIterationTime, as the work is done by other threads and processes whose CPU time the
  // library wouldn't see.
  benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BareSqlite)->Arg(1)->Arg(64)->Apply(Configure);
BENCHMARK(BarePostgres)->Arg(1)->Arg(64)->Apply(Configure);
BENCHMARK_CAPTURE(ServicePosts, sqlite, "sqlite")->Arg(10'000)->Arg(1'000'000)->Apply(Configure);
BENCHMARK_CAPTURE(ServicePosts, postgresql, "postgresql")->Arg(10'000)->Arg(1'000'000)->Apply(Configure);
// The second argument chooses whether posts arrive during the downloads. The services are shared
// with ServicePosts, so in a full run the boards also hold what was posted earlier.
BENCHMARK_CAPTURE(ServiceGets, sqlite, "sqlite")->Args({10'000, 0})->Args({10'000, 1})->Args({1'000'000, 0})->Args({1'000'000, 1})->Apply(Configure);
BENCHMARK_CAPTURE(ServiceGets, postgresql, "postgresql")->Args({10'000, 0})->Args({10'000, 1})->Args({1'000'000, 0})->Args({1'000'000, 1})->Apply(Configure);

}  // namespace
