#include "services/leaderboard_boards.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <limits>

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

// The board document of `mode` as sent: its players' best scores in ranking order.
std::string MakeDocument(const std::string& mode, const std::vector<BoardRow>& rows) {
  json users = json::array();
  std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = 0;
  for (const BoardRow& row : rows) {
    first = std::min(first, row.receivedAt);
    last = std::max(last, row.receivedAt);
    const std::string when = IsoTime(row.receivedAt);
    users.push_back({{"userName", row.userName},
                     {"sessionID", row.sessionId},
                     {"score",
                      {{"targetName", mode},
                       {"score", row.score},
                       {"sessionId", row.sessionId},
                       {"sessionStart", when},
                       {"sessionEnd", when}}}});
  }
  // The board's own score is the number of players on it, its session span that of their scores.
  const bool empty = users.empty();
  const json document = {{"scores",
                          json::array({{{"targetName", mode},
                                        {"score", users.size()},
                                        {"sessionStart", empty ? "" : IsoTime(first)},
                                        {"sessionEnd", empty ? "" : IsoTime(last)},
                                        {"users", std::move(users)}}})}};
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

LeaderboardBoards::LeaderboardBoards(LeaderboardStore& store, const std::vector<std::string>& modes, int size)
    : store(store), size(size) {
  for (const std::string& mode : modes) {
    Board& board = boards[mode];
    board.mode = mode;
    Publish(board);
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
  std::lock_guard lock(board.writing);
  std::vector<BoardRow>& rows = board.rows;
  // A player's best only rises, so a beaten row moves up and nobody else moves down past it.
  const auto same = std::find_if(rows.begin(), rows.end(), [&](const BoardRow& kept) { return kept.player == row.player; });
  if (same != rows.end()) {
    if (row.score <= same->score) return;
    rows.erase(same);
  }
  const auto place = std::lower_bound(rows.begin(), rows.end(), row, RanksBefore);
  if (place - rows.begin() >= size) return;
  rows.insert(place, row);
  if (rows.size() > static_cast<std::size_t>(size)) rows.pop_back();
  Publish(board);
}

void LeaderboardBoards::Refresh(Board& board) {
  // The rows stay locked while the store is read: a post merged meanwhile is merged into what
  // the store returned, not overwritten by it.
  std::lock_guard lock(board.writing);
  std::optional<std::vector<BoardRow>> rows = store.Board(board.mode, size);
  if (!rows || *rows == board.rows) return;
  board.rows = std::move(*rows);
  Publish(board);
}

void LeaderboardBoards::Publish(Board& board) {
  auto document = std::make_shared<const std::string>(MakeDocument(board.mode, board.rows));
  std::lock_guard lock(board.publishing);
  board.document = std::move(document);
}
