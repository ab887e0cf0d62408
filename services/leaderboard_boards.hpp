// Each mode's board as the leaderboard service sends it: the top rows, kept in memory, and
// their document, made once per change. A reader takes the current document and never waits
// for a writer or a store. A post this process stored is merged in before its answer is
// sent; every 250 ms each board is read again from the store, so that posts stored by other
// processes show within that time.
#pragma once

#include "services/leaderboard_store.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LeaderboardBoards {
public:
  /// How often each board is read again from the store.
  static constexpr std::chrono::milliseconds kRefreshPeriod{250};

  /// Reads the boards of `modes` (at most `size` players each) from `store`, which must
  /// outlive this, and keeps them fresh on a thread of its own.
  LeaderboardBoards(LeaderboardStore& store, const std::vector<std::string>& modes, int size);
  ~LeaderboardBoards();
  LeaderboardBoards(const LeaderboardBoards&) = delete;
  LeaderboardBoards& operator=(const LeaderboardBoards&) = delete;

  /// The board document of `mode`, one of the modes given. Any thread.
  std::shared_ptr<const std::string> Document(const std::string& mode) const;
  /// Takes in a post just stored in `mode` (any mode): the board changes when the post beats
  /// its player's place or the last place. Any thread.
  void Merge(const std::string& mode, const BoardRow& row);

private:
  struct Board {
    std::string mode;
    std::mutex writing;  // the rows: held by Merge and by a refresh while it reads the store
    std::vector<BoardRow> rows;
    mutable std::mutex publishing;  // the document: held only to swap or copy the pointer
    std::shared_ptr<const std::string> document;
  };
  void Refresh(Board& board);
  void Publish(Board& board);

  LeaderboardStore& store;
  const int size;
  std::map<std::string, Board, std::less<>> boards;
  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stopping = false;
  std::thread refresher;
};
