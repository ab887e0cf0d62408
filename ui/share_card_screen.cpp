#include "ui/share_card_screen.hpp"

#include "engine/ui/graphic.hpp"

#include <nlohmann/json.hpp>
#include <string>

void ShareCardScreen::Start() {
  SetShareCard += [this](const ShareCardModel& model) { OnSetShareCard(model); };
}

void ShareCardScreen::OnSetShareCard(const ShareCardModel& model) {
  score->text = std::to_string(model.Score);
  bestStreak->text = std::to_string(model.BestStreak);
  highScore->text = std::to_string(model.HighScore);
}

void ShareCardScreen::Dump(nlohmann::json& fields) const {
  fields["score"] = score->text;
  fields["bestStreak"] = bestStreak->text;
  fields["highScore"] = highScore->text;
}
