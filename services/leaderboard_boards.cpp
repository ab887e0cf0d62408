#include "services/leaderboard_boards.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string_view>

using nlohmann::json;

namespace {

std::string IsoTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// One player's entry on the board of `mode`, as sent.
std::string UserDocument(const std::string& mode, const BoardRow& row) {
  const std::string when = IsoTime(row.receivedAt);
  const json user = {{"userName", row.userName},
                     {"sessionID", row.sessionId},
                     {"score",
                      {{"targetName", mode},
                       {"score", row.score},
                       {"sessionId", row.sessionId},
                       {"sessionStart", when},
                       {"sessionEnd", when}}}};
  return user.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The board document of `mode` as sent: its players' entries (`users`, made once per row) in
// ranking order, joined under the board's own fields.
std::string MakeDocument(const std::string& mode, const std::vector<BoardRow>& rows, const std::vector<std::string>& users) {
  std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = 0;
  for (const BoardRow& row : rows) {
    first = std::min(first, row.receivedAt);
    last = std::max(last, row.receivedAt);
  }
  // The board's own score is the number of players on it, its session span that of their scores.
  const bool empty = rows.empty();
  const json board = {{"scores",
                       json::array({{{"targetName", mode},
                                     {"score", rows.size()},
                                     {"sessionStart", empty ? "" : IsoTime(first)},
                                     {"sessionEnd", empty ? "" : IsoTime(last)},
                                     {"users", json::array()}}})}};
  // Keys are written in order, "users" last: the entries go between its brackets.
  std::string document = board.dump(-1, ' ', false, json::error_handler_t::replace);
  constexpr std::string_view kEnd = "]}]}";
  document.resize(document.size() - kEnd.size());
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (i > 0) document += ',';
    document += users[i];
  }
  return document += kEnd;
}

}  // namespace

LeaderboardBoards::LeaderboardBoards(LeaderboardStore& store, const std::vector<std::string>& modes, int size)
    : store(store), size(size) {
  for (const std::string& mode : modes) {
    Board& board = boards[mode];
    board.mode = mode;
    board.document = std::make_shared<const std::string>(MakeDocument(mode, {}, {}));
    Refresh(board);
  }
  refresher = std::thread([this] {
    std::unique_lock lock(stopMutex);
    while (!stopSignal.wait_for(lock, kRefreshPeriod, [this] { return stopping; })) {
      lock.unlock();
      for (auto& [mode, board] : boards) Refresh(board);
      lock.lock();
    }
  });
}

LeaderboardBoards::~LeaderboardBoards() {
  {
    std::lock_guard lock(stopMutex);
    stopping = true;
  }
  stopSignal.notify_all();
  refresher.join();
}

std::shared_ptr<const std::string> LeaderboardBoards::Document(const std::string& mode) const {
  const Board& board = boards.find(mode)->second;
  std::lock_guard lock(board.publishing);
  return board.document;
}

void LeaderboardBoards::Merge(const std::string& mode, const BoardRow& row) {
  const auto found = boards.find(mode);
  if (found == boards.end()) return;
  Board& board = found->second;
  std::unique_lock lock(board.writing);
  std::vector<BoardRow>& rows = board.rows;
  // A player's best only rises, so a beaten row moves up and nobody else moves down past it.
  const auto same = std::find_if(rows.begin(), rows.end(), [&](const BoardRow& kept) { return kept.player == row.player; });
  if (same != rows.end()) {
    if (row.score <= same->score) return;
    board.users.erase(board.users.begin() + (same - rows.begin()));
    rows.erase(same);
  }
  const auto place = std::lower_bound(rows.begin(), rows.end(), row, RanksBefore);
  if (place - rows.begin() >= size) return;
  board.users.insert(board.users.begin() + (place - rows.begin()), UserDocument(mode, row));
  rows.insert(place, row);
  if (rows.size() > static_cast<std::size_t>(size)) {
    rows.pop_back();
    board.users.pop_back();
  }
  Publish(board, lock);
}

void LeaderboardBoards::Refresh(Board& board) {
  // The rows stay locked while the store is read: a post merged meanwhile is merged into what
  // the store returned, not overwritten by it.
  std::unique_lock lock(board.writing);
  std::optional<std::vector<BoardRow>> rows = store.Board(board.mode, size);
  if (!rows || *rows == board.rows) return;
  // An entry already made is kept: the same stored post reads the same.
  std::vector<std::string> users;
  for (const BoardRow& row : *rows) {
    const auto kept = std::find_if(board.rows.begin(), board.rows.end(), [&](const BoardRow& old) { return old == row; });
    users.push_back(kept != board.rows.end() ? board.users[static_cast<std::size_t>(kept - board.rows.begin())]
                                              : UserDocument(board.mode, row));
  }
  board.rows = std::move(*rows);
  board.users = std::move(users);
  Publish(board, lock);
}

void LeaderboardBoards::Publish(Board& board, std::unique_lock<std::mutex>& lock) {
  const std::uint64_t wanted = ++board.changes;
  while (board.published < wanted) {
    if (board.making) {
      board.madeOne.wait(lock);
      continue;
    }
    // The rows are copied and the document made unlocked: merges go on meanwhile, and the
    // next document takes them all in.
    board.making = true;
    const std::vector<BoardRow> rows = board.rows;
    const std::vector<std::string> users = board.users;
    const std::uint64_t holds = board.changes;
    lock.unlock();
    auto document = std::make_shared<const std::string>(MakeDocument(board.mode, rows, users));
    {
      std::lock_guard swap(board.publishing);
      board.document = std::move(document);
    }
    lock.lock();
    board.making = false;
    board.published = holds;
    board.madeOne.notify_all();
  }
}
