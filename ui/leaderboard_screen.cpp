#include "ui/leaderboard_screen.hpp"

#include "engine/render/sprite.hpp"
#include "engine/ui/graphic.hpp"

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
}

void LeaderBoardScreen::ToggleScore() {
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
