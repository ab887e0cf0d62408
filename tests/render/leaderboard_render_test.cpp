// The leaderboard screen drawn with a board of 100 rows from a service of the test's own:
// every row comes into the list's view by dragging and is drawn there, inked inside its own
// rectangle, and a name holding tags is drawn as those characters without spilling out of
// its row.
#include "engine/render/render_system.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"
#include "engine/ui/scroll_rect.hpp"
#include "tests/support/graphics_api.hpp"
#include "tests/support/https_stub.hpp"
#include "tests/ui/kicking_flow_fixture.hpp"
#include "ui/leaderboard_screen.hpp"

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

#include <set>

namespace {

constexpr int kRows = 100;
// Read as markup, this would be a single W at size 300, far larger than a row; shown literally it
// is 18 ordinary characters. Only row 0 carries it.
const std::string kTaggedName = "<size=300>W</size>";

// The reply nests the users in the only entry of a "scores" array. Scores fall by one per row,
// from 1000 for the tagged name down to 901 for "Player 100", so no two rows tie.
std::string HundredRowBoard() {
  nlohmann::json users = nlohmann::json::array();
  for (int i = 0; i < kRows; ++i)
    users.push_back({{"userName", i == 0 ? kTaggedName : "Player " + std::to_string(i + 1)},
                     {"score", {{"score", 1000 - i}}}});
  return nlohmann::json{{"scores", {{{"users", users}}}}}.dump();
}

// Straight-line distance between the two colours, limit included; alpha is ignored.
bool Near(glm::vec4 a, glm::vec4 b, float tolerance) { return glm::distance(glm::vec3(a), glm::vec3(b)) <= tolerance; }

// WithParamInterface adds only the parameter, so the test base itself has to come through
// KickingFlow.
class LeaderboardPicture : public KickingFlow, public ::testing::WithParamInterface<engine::GraphicsApi> {};

TEST_P(LeaderboardPicture, EveryRowOfAHundredIsDrawnInTheListAfterScrolling) {
  TempFolder tls;
  // The handler ignores the request and gives the same board to whatever is asked.
  HttpsStub board(tls.Path(), [](const HttpsStub::Received&) { return HttpsStub::Reply{200, HundredRowBoard()}; });
  Open(
      [&](ModuleServices& services) {
        services.configuration.leaderboardUrl = board.BaseUrl();
        services.configuration.signingSecret = std::string(40, 's');
        services.configuration.caBundle = board.CaBundle().string();
      },
      [](engine::PreferenceStore& prefs) {
        // With these four details stored beforehand, the test goes from the splash straight to the
        // mode button without typing anything.
        for (const char* key : {"username", "email", "number", "postal"}) prefs.SetString(key, "stored");
      });
  std::string error;
  auto opened = engine::RenderSystem::Open(*engine, OffscreenOn(GetParam()), &error);
  ASSERT_TRUE(opened) << error;
  engine::RenderSystem& renderer = engine->Provide(std::move(opened));
  PassTheSplash();
  Tap("TimeAttackButton");
  Ui().OnLeave();
  Run(0.6);
  Tap("LeaderBoardButton");
  const auto& rows = Object("LeaderBoardRows").transform.Children();
  // The rows arrive with the service's reply, so the count is polled for up to 5 seconds; the
  // loops below index all kRows of them.
  ASSERT_TRUE(RunUntil([&] { return rows.size() == kRows; }, 5.0));
  Run(0.6);

  const engine::Rect view = Object("LeaderBoardView").GetComponent<engine::RectTransform>()->ScreenRect();
  auto& scroll = Component<engine::ScrollRect>("LeaderBoardView");
  // Neighbouring pictures can show the same row, and a set counts it once.
  std::set<int> drawn;
  // The limit of 30 turns a list that never reaches its end into a failed expectation after the
  // loop instead of an endless run.
  for (int picture = 0; picture < 30; ++picture) {
    renderer.Draw();
    const auto screen = renderer.ReadScreen();
    for (int i = 0; i < kRows; ++i) {
      const auto& row = *rows[i]->gameObject().GetComponent<LeaderBoardRow>();
      const engine::Rect rect = rows[i]->gameObject().GetComponent<engine::RectTransform>()->ScreenRect();
      // A row cut by the view's edge is passed over here and has to be whole in another picture to
      // count.
      if (rect.min.y < view.min.y || rect.max.y > view.max.y) continue;
      // The name's own colour inside its label.
      const engine::Rect name = row.UserName->gameObject().GetComponent<engine::RectTransform>()->ScreenRect();
      int inked = 0;
      for (int y = static_cast<int>(name.min.y); y < static_cast<int>(name.max.y); ++y)
        for (int x = static_cast<int>(name.min.x); x < static_cast<int>(name.max.x); ++x)
          inked += Near(screen->GetPixel(x, y), row.UserName->color, 0.1f);
      // More than 50 matching pixels are required, so a few stray ones don't pass for a name.
      if (inked > 50) drawn.insert(i);
      if (i != 0) continue;
      EXPECT_EQ(row.UserName->text, kTaggedName);
      // Nothing of the first name is drawn in the gap below its row.
      const int gapY = static_cast<int>(rect.min.y) - 4;
      // The reference colour comes from the same pixel line, 2 pixels inside the view's left edge.
      const glm::vec4 gap = screen->GetPixel(static_cast<int>(view.min.x) + 2, gapY);
      for (int x = static_cast<int>(name.min.x); x < static_cast<int>(name.max.x); ++x)
        ASSERT_TRUE(Near(screen->GetPixel(x, gapY), gap, 0.05f)) << "ink below the first row at x " << x;
    }
    // Tested after the rows are examined, so the picture at the end of the list still counts.
    if (scroll.NormalizedPosition().y >= 1.0f) break;
    // Drag the list up by 1000 pixels, from its lower part.
    engine->input.QueuePointer(engine::PointerPhase::Down, {540, view.min.y + 100});
    engine->input.QueuePointer(engine::PointerPhase::Move, {540, view.min.y + 600});
    // Two moves of 500 pixels make the 1000: with the view's bottom at 400, the pointer goes from
    // 500 to 1000 to 1500. All four events are queued before the single frame that follows.
    engine->input.QueuePointer(engine::PointerPhase::Move, {540, view.min.y + 1100});
    engine->input.QueuePointer(engine::PointerPhase::Up, {540, view.min.y + 1100});
    engine->Frame();
  }
  EXPECT_FLOAT_EQ(scroll.NormalizedPosition().y, 1.0f);
  EXPECT_EQ(drawn.size(), static_cast<std::size_t>(kRows));
  EXPECT_TRUE(drawn.contains(0) && drawn.contains(kRows - 1));
  EXPECT_EQ(TakeGlError(), 0u) << "a GL call the API refuses";
}

INSTANTIATE_TEST_SUITE_P(Apis, LeaderboardPicture, kGraphicsApis, GraphicsApiTestName);

}  // namespace
