// The leaderboard screen: the ranked players of one board (rank, name, points) in a list
// that scrolls (drag, mouse wheel, the Up and Down keys) and starts at the top with each
// board, a line of its own for an empty board, a toggle between the Time Attack and Free
// Play boards and a back button. Names are shown as plain text, whatever tags they hold. It never talks to the
// network: the game flow controller asks for boards and hands each arrival over.
// Main thread only; owned by its GameObject (with the screen's CanvasGroup).
#pragma once

#include "leaderboard/leaderboard_records.hpp"
#include "ui/game_screen.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace engine {
class GameObject;
class Image;
class ScrollRect;
class Text;
struct Sprite;
}  // namespace engine

/// One row of the board; its three labels are set by the screen.
class LeaderBoardRow : public engine::Component {
public:
  engine::Text* Rank = nullptr;
  engine::Text* UserName = nullptr;
  engine::Text* Score = nullptr;
  void Dump(nlohmann::json& fields) const override;
};

class LeaderBoardScreen : public GameScreen {
public:
  engine::Event<> Back;
  /// Raised by the controller when a board has arrived.
  engine::Event<const LeaderBoardModel&> SetLeaderBoardScreen;
  /// Raised by the toggle with the board it asks for.
  engine::Event<LeaderBoardGameMode> GetLeaderBoardGameMode;

  /// The entries of the last board received.
  std::vector<LeaderData> leaderDatas;
  /// The row template: makes one row under the given parent at the template's local placement.
  std::function<LeaderBoardRow&(engine::Transform& parent)> leaderBoardRow;
  engine::Transform* leaderBoardRowParent = nullptr;
  /// The scroll view around the rows.
  engine::ScrollRect* scrollView = nullptr;
  /// Shown instead of the rows while the board has none.
  engine::GameObject* emptyBoard = nullptr;
  engine::Image* gameModeToggle = nullptr;
  std::shared_ptr<engine::Sprite> timeAttackButton;
  std::shared_ptr<engine::Sprite> freePlayButton;
  /// The board shown or last asked for.
  LeaderBoardGameMode currentLeaderBoardGameMode = LeaderBoardGameMode::FreePlay;

  void Start() override;
  /// While the screen is shown, the Up and Down keys scroll the list by a row.
  void Update() override;
  void OnSetLeaderBoardScreen(const LeaderBoardModel& model);
  /// Bound to the toggle: asks for the other board.
  void ToggleScore();
  /// Bound to the back button.
  void OnClickBack();
  void Dump(nlohmann::json& fields) const override;
};
