// The reference service when things go wrong under load, and what only a shared store does:
// a service process killed outright, PostgreSQL stopped and started again, a full disk under
// the SQLite store, two processes on one PostgreSQL database. Whatever happens, no post that
// was answered 200 is lost.
#include "leaderboard_fixture.hpp"

#include "tests/support/fanar_process.hpp"
#include "tests/support/store_cases.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;

// The longest one post of the load may take to be answered (its connection and its request
// alike). With posts in flight all along, a span this long with none stored means the service
// stopped storing them, however slowly a loaded machine runs.
constexpr auto kPostLimit = std::chrono::seconds(30);
// The longest a service process may take to start serving, or to end after a signal: the
// service promises no figure here, so this only keeps a broken one from hanging the test.
constexpr auto kProcessLimit = std::chrono::seconds(120);

/// Polls `done` every 20 ms until it holds (true) or `limit` has passed (false).
bool PollUntil(const std::function<bool()>& done, Clock::duration limit) {
  for (const auto until = Clock::now() + limit; !done();) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// `fanar leaderboard-server` as a process of its own, its output in `data`/service.log.
class ServiceProcess {
public:
  ServiceProcess(const std::filesystem::path& data, const std::string& store, const std::vector<std::string>& extra = {})
      : data(data), port(FreeLoopbackPort()), process(Arguments(data, store, port, extra), Log(data), {"FANAR_SIGNING_SECRET=" + kSecret}) {}

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }
  pid_t Pid() const { return process.Pid(); }
  std::string CaBundle() const { return (data / "tls" / "ca.pem").string(); }
  /// True once a board download is answered 200; false when the process ended first.
  bool WaitUntilServing() {
    bool ended = false;
    return PollUntil(
               [&] {
                 ended = process.Wait(std::chrono::milliseconds(0)).has_value();
                 return ended || (std::filesystem::exists(CaBundle()) &&
                                  HttpsGetStatus(BaseUrl() + "/argame2/scores/leaderboard/TimeAttack", CaBundle()) == 200);
               },
               kProcessLimit) &&
           !ended;
  }
  /// Sends `signal` and waits for the process to end; its wait status.
  int Signal(int signal) { return process.Signal(signal); }

private:
  static std::vector<std::string> Arguments(const std::filesystem::path& data, const std::string& store, int port,
                                            const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"leaderboard-server", "--data", data.string(), "--port", std::to_string(port)};
    if (!store.empty()) arguments.insert(arguments.end(), {"--store", store});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }
  static std::filesystem::path Log(const std::filesystem::path& data) {
    std::filesystem::create_directories(data);
    return data / "service.log";
  }

  std::filesystem::path data;
  int port;
  FanarProcess process;
};

/// Posts of new players, `clients` of them in flight at once, each answer kept.
class Load {
public:
  Load(std::string baseUrl, const std::string& caBundle, std::size_t clients)
      : baseUrl(std::move(baseUrl)),
        web({caBundle, std::size_t{1} << 20, std::chrono::milliseconds(kPostLimit).count(),
             std::chrono::milliseconds(kPostLimit).count()}),
        clients(clients) {}

  /// Keeps the posts going for `time`.
  void Run(std::chrono::milliseconds time) {
    for (const auto until = Clock::now() + time; Clock::now() < until;) Step();
  }
  /// Keeps the posts going until `count` reaches `target`; false once a whole post limit
  /// passes without it growing.
  bool RunUntil(const std::function<std::size_t()>& count, std::size_t target) {
    for (auto [reached, grew] = std::pair(count(), Clock::now()); reached < target; Step()) {
      if (count() > reached) {
        reached = count();
        grew = Clock::now();
      } else if (Clock::now() - grew > kPostLimit) {
        return false;
      }
    }
    return true;
  }
  std::size_t Acknowledged() const { return acknowledged.size(); }
  std::size_t Answered(long status) const {
    const auto found = statuses.find(status);
    return found == statuses.end() ? 0 : static_cast<std::size_t>(found->second);
  }
  /// Lets the posts in flight end.
  void Finish() {
    while (!inFlight.empty()) Harvest();
  }

  std::string baseUrl;
  std::vector<Signed> acknowledged;
  std::map<long, int> statuses;  // HTTP status (0: no answer) → how many
  Clock::time_point lastStored{};

private:
  void Step() {
    while (inFlight.size() < clients) {
      Signed post;
      post.name = "Player " + std::to_string(next);
      post.email = "player" + std::to_string(next) + "@example.com";
      post.session = "load-" + std::to_string(next) + "-" + std::to_string(::getpid());
      post.score = next % 5000;
      ++next;
      inFlight.emplace_back(post, web.Post(baseUrl + "/argame2/score?ts=" + std::to_string(post.ts) + "&sign=" + Signature(post),
                                           Body(post), "application/json"));
    }
    Harvest();
  }
  void Harvest() {
    web.EarlyFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::erase_if(inFlight, [&](const std::pair<Signed, engine::WebRequest>& posted) {
      if (!posted.second.IsDone()) return false;
      ++statuses[posted.second.StatusCode()];
      if (posted.second.StatusCode() == 200) {
        acknowledged.push_back(posted.first);
        lastStored = Clock::now();
      }
      return true;
    });
  }

  engine::WebClient web;
  std::size_t clients;
  std::vector<std::pair<Signed, engine::WebRequest>> inFlight;
  int next = 0;
};

/// How many of `posts` the store `address` (none: `data`/scores.sqlite) holds: each is offered
/// again and must be refused for its session id.
std::size_t StoredOf(const std::vector<Signed>& posts, const std::string& address, const std::filesystem::path& data) {
  std::string error;
  const auto store = OpenLeaderboardStore(address, data, 300, error);
  EXPECT_TRUE(store) << error;
  if (!store) return 0;
  std::vector<std::thread> threads;
  std::atomic<std::size_t> stored = 0;
  constexpr std::size_t kThreads = 32;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < posts.size(); i += kThreads) {
        PostToStore again;
        again.post.sessionId = posts[i].session;
        again.post.userEmail = posts[i].email;
        again.sign = "check-" + posts[i].session;
        std::int64_t id = 0;
        if (store->Add(again, id) == LeaderboardStore::Added::ReplayedSession) ++stored;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return stored;
}

class ServiceFaults : public ::testing::TestWithParam<std::string> {
protected:
  static std::string NewStore() { return NewStoreAddress(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Stores, ServiceFaults, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(ServiceFaults, KillNineUnderTwoHundredClientsLosesNothingAcknowledged) {
  TempFolder folder;
  const std::string store = NewStore();
  ServiceProcess service(folder.Path(), store);
  ASSERT_TRUE(service.WaitUntilServing());
  Load load(service.BaseUrl(), service.CaBundle(), 200);
  ASSERT_TRUE(load.RunUntil([&] { return load.Acknowledged(); }, 500)) << "posts were not being stored";
  service.Signal(SIGKILL);
  load.Finish();
  EXPECT_EQ(StoredOf(load.acknowledged, store, folder.Path()), load.acknowledged.size());
}

// The children `parent` started, from the kernel's list.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

TEST_P(ServiceFaults, FourWorkersShareThePortAndOneKilledUnderLoadIsReplacedLosingNothingAcknowledged) {
  TempFolder folder;
  const std::string store = NewStore();
  ServiceProcess service(folder.Path(), store, {"--workers", "4"});
  ASSERT_TRUE(service.WaitUntilServing());
  std::vector<pid_t> workers;
  PollUntil([&] { return (workers = ChildrenOf(service.Pid())).size() >= 4; }, kProcessLimit);
  ASSERT_EQ(workers.size(), 4u);
  Load load(service.BaseUrl(), service.CaBundle(), 200);
  ASSERT_TRUE(load.RunUntil([&] { return load.Acknowledged(); }, 500)) << "posts were not being stored";
  ::kill(workers[1], SIGKILL);
  const std::size_t before = load.acknowledged.size();
  ASSERT_TRUE(load.RunUntil([&] { return load.Acknowledged(); }, before + 500)) << "the other workers went on serving";
  load.Finish();
  std::vector<pid_t> now;
  PollUntil(
      [&] {
        now = ChildrenOf(service.Pid());
        return now.size() == 4u && std::find(now.begin(), now.end(), workers[1]) == now.end();
      },
      kProcessLimit);
  EXPECT_EQ(now.size(), 4u) << "the killed worker was replaced";
  const int status = service.Signal(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(StoredOf(load.acknowledged, store, folder.Path()), load.acknowledged.size());

  // The workers end with their parent, even one killed outright.
  ServiceProcess again(folder.Path(), store, {"--workers", "2"});
  ASSERT_TRUE(again.WaitUntilServing());
  std::vector<pid_t> orphans;
  PollUntil([&] { return (orphans = ChildrenOf(again.Pid())).size() >= 2; }, kProcessLimit);
  ASSERT_EQ(orphans.size(), 2u);
  again.Signal(SIGKILL);
  for (const pid_t orphan : orphans) {
    const bool ended = PollUntil(
        [&] {
          // Gone, or a zombie waiting for whoever adopted it.
          std::ifstream stat("/proc/" + std::to_string(orphan) + "/stat");
          std::string pid, name, state;
          return !(stat >> pid >> name >> state) || state == "Z";
        },
        kProcessLimit);
    EXPECT_TRUE(ended) << "worker " << orphan << " outlived its parent";
  }
}

TEST(ServiceFaults, TwoProcessesOnOnePostgresStoreTakeEachSignatureOnceAndShareTheBoard) {
  PostgresCluster& cluster = SharedPostgresCluster();
  ASSERT_EQ(cluster.Error(), "");
  TempFolder folder;
  const std::string store = cluster.NewDatabase();
  ServiceProcess first(folder.Path(), store);
  ASSERT_TRUE(first.WaitUntilServing());
  ServiceProcess second(folder.Path(), store);  // the same data folder: the same local CA
  ASSERT_TRUE(second.WaitUntilServing());

  engine::WebClient web({first.CaBundle()});
  constexpr int kPosts = 40;
  std::vector<std::pair<engine::WebRequest, engine::WebRequest>> answers;
  for (int i = 0; i < kPosts; ++i) {
    Signed post;
    post.name = "Twin " + std::to_string(i);
    post.email = "twin" + std::to_string(i) + "@example.com";
    post.session = "twin-" + std::to_string(i);
    post.score = 100 + i;
    const std::string query = "/argame2/score?ts=" + std::to_string(post.ts) + "&sign=" + Signature(post);
    // The same signed post to both processes at the same moment.
    answers.emplace_back(web.Post(first.BaseUrl() + query, Body(post), "application/json"),
                         web.Post(second.BaseUrl() + query, Body(post), "application/json"));
  }
  while (web.InFlight() > 0) {
    web.EarlyFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const auto& [a, b] : answers) {
    EXPECT_EQ(std::multiset<long>({a.StatusCode(), b.StatusCode()}), (std::multiset<long>{200, 409})) << a.Text() << " " << b.Text();
  }
  // Each process's board shows all of them, stored by either, within its refresh period.
  for (const ServiceProcess* service : {&first, &second}) {
    std::size_t shown = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until && shown != kPosts;) {
      engine::WebRequest request = web.Get(service->BaseUrl() + "/argame2/scores/leaderboard/TimeAttack");
      while (!request.IsDone()) {
        web.EarlyFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      LeaderBoardData board;
      MapLeaderBoardData(request.Text(), board);
      shown = board.scores.empty() ? 0 : board.scores[0].users.size();
    }
    EXPECT_EQ(shown, static_cast<std::size_t>(kPosts));
  }
}

TEST(ServiceFaults, PostgresStoppedAndStartedUnderLoadRefusesWith503AndServesAgainWithinTwoSeconds) {
  PostgresCluster& cluster = SharedPostgresCluster();
  ASSERT_EQ(cluster.Error(), "");
  LeaderboardServerOptions options;
  options.store = cluster.NewDatabase();
  ReferenceServer reference(options);
  ASSERT_TRUE(reference.server);
  Load load(reference.server->BaseUrl(), reference.server->CaBundle().string(), 50);
  ASSERT_TRUE(load.RunUntil([&] { return load.Acknowledged(); }, 200)) << "posts were not being stored";
  const std::size_t linesBefore = ServerLog::Lines().size();

  ASSERT_TRUE(cluster.Stop());
  const std::size_t acknowledgedWhileUp = load.acknowledged.size();
  // Refused while the store is down, each of many posts, for 1.5 s at least.
  const auto stopped = Clock::now();
  EXPECT_TRUE(load.RunUntil([&] { return load.Answered(503); }, 200)) << "posts were not refused";
  load.Run(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::milliseconds(1500) - (Clock::now() - stopped)));
  EXPECT_LE(load.acknowledged.size() - acknowledgedWhileUp, 200u) << "only posts already in flight may still succeed";

  ASSERT_TRUE(cluster.Start());
  const auto back = Clock::now();
  const std::size_t acknowledgedWhileDown = load.acknowledged.size();
  ASSERT_TRUE(load.RunUntil([&] { return load.Acknowledged(); }, acknowledgedWhileDown + 1));
  EXPECT_LT(Clock::now() - back, std::chrono::seconds(2)) << "served again within 2 s of the store's return";
  load.Run(std::chrono::milliseconds(300));
  load.Finish();
  EXPECT_EQ(load.statuses[0], 0) << "every post got an answer";

  // One line for each refused post, and no other line about the outage.
  const auto lines = ServerLog::Lines();
  const std::vector<std::string> since(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end());
  EXPECT_EQ(std::count(since.begin(), since.end(),
                       std::string(R"(leaderboard server: POST /argame2/score 503 {"error":"the score could not be stored"})")),
            load.statuses[503]);
  for (const std::string& line : since) EXPECT_TRUE(line.starts_with("leaderboard server: POST /argame2/score ")) << line;
  for (const std::string& line : since) EXPECT_EQ(line.find(cluster.Password()), std::string::npos) << line;
  EXPECT_EQ(StoredOf(load.acknowledged, options.store, {}), load.acknowledged.size());
}

TEST(ServiceFaults, AFullDiskUnderTheSqliteStoreRefusesPostsAndLosesNothingAcknowledged) {
  ReferenceServer reference;
  ASSERT_TRUE(reference.server);
  Load load(reference.server->BaseUrl(), reference.server->CaBundle().string(), 20);
  ASSERT_TRUE(load.RunUntil([&] { return load.Acknowledged(); }, 100)) << "posts were not being stored";

  // No file of this process may grow any more: the store's next write that needs room fails
  // as on a full disk (the signal the kernel would send instead is ignored).
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit full{0, limit.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &full);
  const bool refused = load.RunUntil([&] { return load.Answered(503); }, load.Answered(503) + 20);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(refused) << "posts were still stored with no room to grow";

  // Room again: posts are stored again, and every acknowledged one is there.
  const std::size_t before = load.acknowledged.size();
  EXPECT_TRUE(load.RunUntil([&] { return load.Acknowledged(); }, before + 51));
  load.Finish();
  EXPECT_EQ(load.statuses[0], 0);
  reference.server.reset();
  EXPECT_EQ(StoredOf(load.acknowledged, "", reference.folder.Path()), load.acknowledged.size());
}

}  // namespace
