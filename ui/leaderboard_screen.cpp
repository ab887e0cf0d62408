/*
 * Rebuilds the list of rows from each board it is handed and asks for the other board when the
 * toggle is pressed. A request leaves as GetLeaderBoardGameMode and the answer comes back through
 * SetLeaderBoardScreen, so the rows and the toggle's picture change only on arrival.
 * currentLeaderBoardGameMode links the two: a press changes it at once and an arrival overwrites
 * it.
 */
#include "ui/leaderboard_screen.hpp"

#include "engine/render/sprite.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/scroll_rect.hpp"

#include <nlohmann/json.hpp>
#include <string>

void LeaderBoardRow::Dump(nlohmann::json& fields) const {
  fields["Rank"] = Rank->text;
  fields["UserName"] = UserName->text;
  fields["Score"] = Score->text;
}

void LeaderBoardScreen::Start() {
  leaderDatas.clear();
  SetLeaderBoardScreen += [this](const LeaderBoardModel& model) { OnSetLeaderBoardScreen(model); };
}

void LeaderBoardScreen::Update() {
  // One row and its spacing in the scene's list.
  constexpr float kRowStep = 98;
  // Hiding only fades the screen and leaves its object active, so the touch flag, which goes off
  // as soon as a hide begins, is what stops the keys from scrolling an unseen list.
  if (!screenCG || !screenCG->blocksRaycasts || !scrollView) return;
  const auto& input = engine().input;
  if (input.GetKeyDown(engine::Key::Down)) scrollView->ScrollBy(kRowStep);
  if (input.GetKeyDown(engine::Key::Up)) scrollView->ScrollBy(-kRowStep);
}

// The old rows are walked through a copy of the child list, because they leave the parent as they
// are destroyed and would change the list during the loop.
void LeaderBoardScreen::OnSetLeaderBoardScreen(const LeaderBoardModel& model) {
  currentLeaderBoardGameMode = model.CurrentGameMode;
  gameModeToggle->sprite =
      model.CurrentGameMode == LeaderBoardGameMode::FreePlay ? freePlayButton : timeAttackButton;
  leaderDatas = model.LeaderDatas;
  // Rows leave at once; the engine frees them at the end of the frame.
  for (engine::Transform* row : std::vector<engine::Transform*>(leaderBoardRowParent->Children()))
    engine().Destroy(row->gameObject());
  for (const LeaderData& entry : leaderDatas) {
    LeaderBoardRow& row = leaderBoardRow(*leaderBoardRowParent);
    row.Rank->text = std::to_string(entry.Rank) + ". ";
    row.UserName->text = entry.Name;
    row.Score->text = std::to_string(entry.Score);
  }
  if (scrollView) scrollView->SetNormalizedPosition({0, 0});
  if (emptyBoard) emptyBoard->SetActive(leaderDatas.empty());
}

void LeaderBoardScreen::ToggleScore() {
  // The choice flips before the board arrives. From FreePlay, one press asks for TimeAttack and a
  // second asks for FreePlay again, even if neither board has come yet.
  switch (currentLeaderBoardGameMode) {
    case LeaderBoardGameMode::FreePlay: currentLeaderBoardGameMode = LeaderBoardGameMode::TimeAttack; break;
    case LeaderBoardGameMode::TimeAttack: currentLeaderBoardGameMode = LeaderBoardGameMode::FreePlay; break;
    default: return;
  }
  if (GetLeaderBoardGameMode.HasSubscribers()) GetLeaderBoardGameMode.Invoke(currentLeaderBoardGameMode);
}

void LeaderBoardScreen::OnClickBack() {
  if (Back.HasSubscribers()) Back.Invoke();
}

void LeaderBoardScreen::Dump(nlohmann::json& fields) const {
  GameScreen::Dump(fields);
  fields["currentLeaderBoardGameMode"] =
      currentLeaderBoardGameMode == LeaderBoardGameMode::FreePlay ? "FreePlay" : "TimeAttack";
  fields["toggleImage"] = gameModeToggle->sprite ? gameModeToggle->sprite->name : "";
  fields["rows"] = leaderDatas.size();
}
