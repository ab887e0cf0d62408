// A service command started on a port that something already listens on: it says so in one
// line and exits 1, and whatever holds the port goes on answering there.
#include "tests/support/fanar_process.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

// The whole environment of each server started here; FanarProcess passes on none of the test's own
// variables.
const std::string kSecret = "FANAR_SIGNING_SECRET=TestSecret-0123456789abcdefghijklmnopqrs";

// Gives an empty string for a file that cannot be opened, so it can be used in failure messages at
// any time.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// A listening socket of the test's own on 127.0.0.1:`port`, with no option that lets
/// another socket share the port.
class PlainListener {
public:
  // A failure does not throw: it leaves `listening` false, which the test asserts before it goes
  // on.
  explicit PlainListener(int port) : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Listens only after the bind has succeeded, so `listening` means that this socket holds the
    // port.
    listening = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket, 16) == 0;
  }
  ~PlainListener() { ::close(socket); }
  PlainListener(const PlainListener&) = delete;
  PlainListener& operator=(const PlainListener&) = delete;

  /// Whether a connection to the port reaches this socket (within 5 s).
  bool TakesAConnection(int port) const {
    // Client and listener share one thread. That works because the kernel completes the connection
    // into the listen backlog, so connect returns before accept is called.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    pollfd waiting{socket, POLLIN, 0};
    // Polls first so that accept cannot block for good when the connection went to some other
    // socket; a failed connect skips the 5 s wait.
    const int accepted = connected && ::poll(&waiting, 1, 5000) == 1 ? ::accept(socket, nullptr, nullptr) : -1;
    if (accepted >= 0) ::close(accepted);
    ::close(client);
    return accepted >= 0;
  }

  const int socket;
  bool listening = false;
};

/// A service command, how to start it in a folder, and a request it answers 200.
struct Service {
  const char* name;
  // A function and not a fixed list, because the holder and the newcomer run the same command in
  // different folders.
  std::vector<std::string> (*arguments)(const std::filesystem::path& folder, int port);
  const char* path;
};

// Also creates the file behind the request "/file", so the service has something to answer 200
// with.
std::vector<std::string> Content(const std::filesystem::path& folder, int port) {
  std::filesystem::create_directories(folder / "site");
  std::ofstream(folder / "site" / "file") << "served";
  return {"content-server", "--root", (folder / "site").string(), "--data", folder.string(), "--port", std::to_string(port)};
}

std::vector<std::string> Leaderboard(const std::filesystem::path& folder, int port) {
  return {"leaderboard-server", "--data", folder.string(), "--port", std::to_string(port)};
}

std::vector<std::string> LeaderboardWorkers(const std::filesystem::path& folder, int port) {
  std::vector<std::string> arguments = Leaderboard(folder, port);
  arguments.insert(arguments.end(), {"--workers", "2"});
  return arguments;
}

/// True once `service`, started in `folder` on `port`, answers its request 200 (within 30 s).
bool Answers(const Service& service, const std::filesystem::path& folder, int port) {
  // The server writes its CA here while it starts. No request is tried before the file exists,
  // since the request has to trust it.
  const auto ca = folder / "tls" / "ca.pem";
  // The deadline is looked at only between attempts, so a request already under way may run past
  // it.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
    if (std::filesystem::exists(ca) &&
        HttpsGetStatus("https://127.0.0.1:" + std::to_string(port) + service.path, ca.string()) == 200)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(PortInUse, AServiceOnATakenPortSaysSoInOneLineAndExitsOneWhileTheHolderAnswersOn) {
  const Service content{"content-server", Content, "/file"};
  const Service leaderboard{"leaderboard-server", Leaderboard, "/argame2/scores/leaderboard/FreePlay"};
  const Service workers{"leaderboard-server --workers 2", LeaderboardWorkers, "/argame2/scores/leaderboard/FreePlay"};
  // The rows refer to the three services above, which must outlive the loop.
  const struct {
    const Service& service;
    bool heldBySameService;  // else by a plain socket of the test's
  } cases[] = {
      {content, true}, {content, false}, {leaderboard, true}, {leaderboard, false}, {workers, true},
  };
  for (const auto& taken : cases) {
    SCOPED_TRACE(std::string(taken.service.name) + (taken.heldBySameService ? " on its own kind's port" : " on a plain socket's port"));
    // Declared before the processes so that it is destroyed after them: they are killed before
    // their folder goes.
    TempFolder folder;
    const int port = FreeLoopbackPort();
    // Each case fills just one of these two holders, and the check at the end of the loop picks
    // its test by which one it is.
    std::optional<FanarProcess> first;
    std::optional<PlainListener> plain;
    if (taken.heldBySameService) {
      // The holder gets a folder and a log of its own, so the port is the only thing the two
      // servers compete for.
      first.emplace(taken.service.arguments(folder.Path() / "first", port), folder.Path() / "first.log",
                    std::vector<std::string>{kSecret});
      // Waiting for an answer makes sure the port is really taken before the second server starts.
      ASSERT_TRUE(Answers(taken.service, folder.Path() / "first", port)) << ReadText(folder.Path() / "first.log");
    } else {
      plain.emplace(port);
      ASSERT_TRUE(plain->listening);
    }

    FanarProcess second(taken.service.arguments(folder.Path() / "second", port), folder.Path() / "second.log",
                        {kSecret});
    // No status after 15 s means the second server is still running, which counts as a failure;
    // leaving the round then kills it.
    const std::optional<int> status = second.Wait(std::chrono::seconds(15));
    const std::string said = ReadText(folder.Path() / "second.log");
    if (!status) {
      ADD_FAILURE() << "the second server serves on the taken port\n" << said;
      continue;
    }
    // The exit code means something only after a normal exit, so a server ended by a signal fails
    // here too, as does the 127 of a binary that could not be started.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << said;
    // Standard output and error share this log, so a stray line on either one breaks the count.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << said;

    // Asked after the second server has ended, to show that its attempt did not take the port from
    // the holder or stop it.
    if (first) EXPECT_TRUE(Answers(taken.service, folder.Path() / "first", port));
    else EXPECT_TRUE(plain->TakesAConnection(port));
  }
}

}  // namespace
