// Each mode's board as the leaderboard service sends it: the top rows, kept in memory, and
// their document. A reader takes the current document and never waits for a writer or a
// store. A post this process stored is merged in, and is in the document, before its answer
// is sent; one thread at a time makes the document, from every row merged until then, so
// posts arriving together cost one document rather than one each. Every 250 ms each board
// is read again from the store, so that posts stored by other processes show within that time.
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
    std::mutex writing;  // the rows and the counts below: held by Merge and by a refresh while it reads the store
    std::vector<BoardRow> rows;
    std::vector<std::string> users;  // each row's entry in the document, made once
    std::uint64_t changes = 0;    // how often the rows changed
    std::uint64_t published = 0;  // the changes the document holds
    bool making = false;          // a thread is making the document
    std::condition_variable madeOne;
    mutable std::mutex publishing;  // the document: held only to swap or copy the pointer
    std::shared_ptr<const std::string> document;
  };
  void Refresh(Board& board);
  /// Returns once the document holds the rows as they were when called (`lock` holds `writing`).
  void Publish(Board& board, std::unique_lock<std::mutex>& lock);

  LeaderboardStore& store;
  const int size;
  std::map<std::string, Board, std::less<>> boards;
  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stopping = false;
  std::thread refresher;
};
