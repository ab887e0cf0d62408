// Both services under attack on 127.0.0.1, each run bounded in connections, bytes and time:
//  - HeaderFlood: this process's resident memory (it runs the service) at rest, at its peak
//    while 256 connections each send up to 1 MiB of header lines, and 2 s after they end
//    (counters in MB); the wall time of the attack.
//  - NormalClient: one download by a normal client (the board, or a 100 KB bundle; a new
//    TLS connection each time; wall time) with no other client, beside the same while 10,000
//    slow connections are held open (half never start TLS, half send one byte of a request).
// The attackers run in a child process forked before the service starts, so that neither
// side's descriptors pass its limit and the child shares no threads with the service.
#include "services/content_server.hpp"
#include "services/leaderboard_server.hpp"
#include "tests/support/raw_tls.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One of the services, started in a fresh folder, with the path a normal client asks for.
struct Service {
  Service(int which, std::chrono::milliseconds deadline) {
    char pattern[] = "/tmp/fanar-attack-XXXXXX";
    folder = ::mkdtemp(pattern);
    std::string error;
    const auto quiet = [](const std::string&) {};
    if (which == 0) {
      LeaderboardServerOptions options;
      options.dataFolder = folder / "board";
      options.signingSecret = "BenchSecret-0123456789abcdefghijklmnopqr";
      options.requestDeadline = deadline;
      options.log = quiet;
      leaderboard = LeaderboardServer::Start(std::move(options), error);
      port = leaderboard ? leaderboard->Port() : 0;
      path = "/argame2/scores/leaderboard/FreePlay";
    } else {
      std::filesystem::create_directories(folder / "site/Android");
      std::ofstream(folder / "site/Android/bundle", std::ios::binary) << std::string(100'000, 'b');
      ContentServerOptions options;
      options.root = folder / "site";
      options.tlsFolder = folder / "tls";
      options.limits.requestDeadline = deadline;
      options.log = quiet;
      content = ContentServer::Start(std::move(options), error);
      port = content ? content->Port() : 0;
      path = "/Android/bundle";
    }
    if (port == 0) std::fprintf(stderr, "%s\n", error.c_str());
  }
  ~Service() {
    leaderboard.reset();
    content.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path folder;
  std::unique_ptr<LeaderboardServer> leaderboard;
  std::unique_ptr<ContentServer> content;
  int port = 0;
  std::string path;
};

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// The attacking child: reads the service's port from `in`, attacks, writes the number of its
// connections to `out` once the attack is under way (the crowd is held) or over (the flood is
// sent), then waits for `in` to close and exits.
void Attack(bool flood, int in, int out) {
  int port = 0;
  if (::read(in, &port, sizeof port) != sizeof port) _exit(1);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  std::vector<std::unique_ptr<RawTls>> connections;
  const int count = flood ? 256 : 10'000;
  for (int i = 0; i < count; ++i) {
    const bool handshake = flood || i % 2 == 0;
    auto connection = std::make_unique<RawTls>(port, handshake);
    if (connection->connected && (!handshake || connection->Send("G"))) connections.push_back(std::move(connection));
  }
  if (flood) {
    // Round after round, each connection sends 4 KiB more of header lines, up to 1 MiB,
    // until the service answers or closes it.
    std::string piece = "ET / HTTP/1.1\r\n";
    while (piece.size() < 4096) piece += "X-Flood-" + std::to_string(piece.size()) + ": aaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    std::vector<bool> done(connections.size(), false);
    for (std::size_t sent = 0; sent < (std::size_t{1} << 20); sent += piece.size())
      for (std::size_t i = 0; i < connections.size(); ++i)
        if (!done[i]) done[i] = !connections[i]->Send(piece);
  }
  const int held = static_cast<int>(connections.size());
  if (::write(out, &held, sizeof held) != sizeof held) _exit(1);
  char ignored;
  while (::read(in, &ignored, 1) > 0) {
  }
  connections.clear();
  _exit(0);
}

// A child attacking the service that will be started; Start hands it the port.
struct Attacker {
  explicit Attacker(bool flood) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    child = ::fork();
    if (child == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      Attack(flood, toChild[0], fromChild[1]);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in = fromChild[0];
    out = toChild[1];
  }
  /// Starts the attack on `port` and waits until it is under way or over; the attacker's
  /// connections (0 when it failed).
  int Start(int port) {
    int held = 0;
    return ::write(out, &port, sizeof port) == sizeof port && ::read(in, &held, sizeof held) == sizeof held ? held : 0;
  }
  ~Attacker() {
    ::close(out);
    ::close(in);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  pid_t child = -1;
  int in = -1;
  int out = -1;
};

bool Download(const Service& service) {
  httplib::SSLClient client("127.0.0.1", service.port);
  client.enable_server_certificate_verification(false);
  const auto result = client.Get(service.path.c_str());
  return result && result->status == 200;
}

void HeaderFlood(benchmark::State& state) {
  for (auto _ : state) {
    Attacker attacker(true);
    Service service(static_cast<int>(state.range(0)), std::chrono::milliseconds(10'000));
    const double atRest = ResidentMegabytes();
    std::atomic<bool> sampling = true;
    double peak = atRest;
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak, ResidentMegabytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const auto started = Clock::now();
    const int attacking = attacker.Start(service.port);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sampling = false;
    sampler.join();
    if (attacking == 0) state.SkipWithError("the attack did not start");
    state.counters["connections"] = attacking;
    state.counters["rest_MB"] = atRest;
    state.counters["peak_MB"] = peak;
    state.counters["after_MB"] = ResidentMegabytes();
    state.counters["normal_client_ok"] = Download(service);
  }
}

void NormalClient(benchmark::State& state) {
  const bool crowd = state.range(1) != 0;
  std::unique_ptr<Attacker> attacker = crowd ? std::make_unique<Attacker>(false) : nullptr;
  // Deadlines long enough for the whole crowd to be connected and the downloads timed.
  Service service(static_cast<int>(state.range(0)), std::chrono::milliseconds(120'000));
  const int held = attacker ? attacker->Start(service.port) : 0;
  if (attacker && held == 0) state.SkipWithError("the crowd did not gather");
  for (auto _ : state) {
    const auto started = Clock::now();
    if (!Download(service)) state.SkipWithError("the download failed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
  state.counters["slow_connections"] = held;
}

// Argument 0: the leaderboard, 1: the content service.
BENCHMARK(HeaderFlood)->ArgName("service")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NormalClient)
    ->ArgNames({"service", "crowd"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
