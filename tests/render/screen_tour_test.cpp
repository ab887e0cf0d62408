// The kicking game's tour (docs/screenshots/tour.txt, what scripts/screenshots plays) run by the
// fanar binary headless at two screen sizes, each screen's picture checked by structure against
// the run's dump: a plain image's colour inside its rectangle, a text's rectangle inked in the
// text's colour (Greek and Arabic names on the leaderboard), a control that a panel covers, the
// ball in flight drawn where the AR camera projects it; and the back camera's picture behind the
// AR goal.
#include "engine/render/texture.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/temp_folder.hpp"

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const std::filesystem::path kTour = std::filesystem::path(FANAR_SOURCE_DIR) / "docs/screenshots/tour.txt";
// The still the tour's back camera shows, as scripts/screenshots plays it.
const std::string kTourCamera = " --camera " + (std::filesystem::path(FANAR_SOURCE_DIR) / "docs/screenshots/camera.png").string();
// The AR camera looks this many degrees down (the field's layout); the tour holds the phone
// upright, so the gyroscope leaves the camera as it is.
constexpr float kArCameraPitchDegrees = 10.0f;
// The play picture comes from a run that ends there, so that its dump has the ball in flight.
constexpr const char* kPlayScreen = "play";

enum class Look {
  Fill,     // the element's own opaque colour, inside its rectangle by its left edge
  Ink,      // a text: its colour inside its rectangle; other elements: unlike the corner
  Covered,  // a text that another panel hides: none of its colour inside its rectangle
};

struct Check {
  const char* screen;
  const char* element;  // the end of an object's path, or a text it shows
  Look look;
  float shiftY = 0;  // screen pixels the element has moved since the picture (the open menu)
};

// The slider menu is open by 210 units in its picture; the dump holds it closed. Both screen
// sizes are 1080 wide, one unit to a pixel.
constexpr float kMenuOpen = -210;

const Check kChecks[] = {
    {"splash", "InstructionScreen1", Look::Ink},
    {"instructions", "InstructionText", Look::Ink},
    {"instructions", "InstructionNextButton", Look::Fill},
    {"instructions", "DownloadMarkerButton/Text", Look::Ink},
    {"details", "UsernameScreen", Look::Fill},
    {"details", "UsernameInput", Look::Fill},
    {"details", "UsernameInput/Text", Look::Ink},
    {"details", "EmailInput/Text", Look::Ink},
    {"details", "Checkmark", Look::Fill},
    {"details", "DetailsNextButton", Look::Fill},
    {"details", "SliderMenuHandle/Text", Look::Covered},
    {"modes", "GameModeSelectionScreen", Look::Fill},
    {"modes", "GameModeTitle", Look::Ink},
    {"modes", "TimeAttackButton", Look::Fill},
    {"modes", "FreePlayButton/Text", Look::Ink},
    {"modes", "SliderMenuHandle/Text", Look::Covered},
    {"play", "Timer", Look::Ink},
    {"play", "ScoreTitle", Look::Ink},
    {"play", "WindTitle", Look::Ink},
    {"play", "SliderMenuHandle/Text", Look::Ink},
    {"menu", "SliderMenuEntries", Look::Fill, kMenuOpen},
    {"menu", "MenuTimeAttack/Text", Look::Ink, kMenuOpen},
    {"menu", "MenuLeave/Text", Look::Ink, kMenuOpen},
    {"crosshair", "CrossHairH", Look::Fill},
    {"crosshair", "CrossHairText", Look::Ink},
    {"crosshair", "ResetTyres", Look::Fill},
    {"crosshair", "ResetTyres/Text", Look::Ink},
    {"gameover", "GameOverScreen", Look::Fill},
    {"gameover", "GameOverTitle", Look::Ink},
    {"gameover", "TotalScore", Look::Ink},
    {"gameover", "RestartButton", Look::Fill},
    {"gameover", "SliderMenuHandle/Text", Look::Covered},
    {"leaderboard", "LeaderBoardScreen", Look::Fill},
    {"leaderboard", "LeaderBoardTitle", Look::Ink},
    {"leaderboard", "Ελένη Παπαδοπούλου", Look::Ink},
    {"leaderboard", "ليلى", Look::Ink},
    {"leaderboard", "LeaderBoardBackButton", Look::Fill},
};

struct Picture {
  std::string time;
  std::string name;
};

/// The tour's "# picture T NAME ..." lines.
std::vector<Picture> TourPictures() {
  std::vector<Picture> pictures;
  std::ifstream tour(kTour);
  for (std::string line; std::getline(tour, line);) {
    std::istringstream words(line);
    std::string hash, keyword;
    Picture picture;
    if (words >> hash >> keyword >> picture.time >> picture.name && hash == "#" && keyword == "picture")
      pictures.push_back(picture);
  }
  return pictures;
}

bool Near(glm::vec4 a, glm::vec3 b, float tolerance) {
  return glm::all(glm::lessThanEqual(glm::abs(glm::vec3(a) - b), glm::vec3(tolerance)));
}

glm::vec3 Colour(const nlohmann::json& rgba) { return {rgba[0].get<float>(), rgba[1].get<float>(), rgba[2].get<float>()}; }

/// The first object whose path ends with "/element" (or is it), or whose text is `element`.
const nlohmann::json* Find(const nlohmann::json& dump, const std::string& element) {
  for (const auto& object : dump["objects"]) {
    const std::string path = object["path"];
    const auto& components = object["components"];
    const bool named = path == element || (path.size() > element.size() && path.ends_with("/" + element));
    if (named || (components.contains("Text") && components["Text"]["text"] == element)) return &object;
  }
  return nullptr;
}

class ScreenTour : public ::testing::TestWithParam<const char*> {
protected:
  /// Plays the tour at the screen size `GetParam()` and loads its pictures and dumps.
  void SetUp() override {
    const auto pictures = TourPictures();
    ASSERT_EQ(pictures.size(), 9u) << "the tour names its screens in '# picture' lines";
    ASSERT_EQ(RunFanar("host --data " + folder.Path().string() + " set scene_id 1").exitCode, 0);
    std::string shots, playTime;
    for (const Picture& picture : pictures) {
      const std::string request = " --screenshot " + picture.time + ":" + (folder.Path() / picture.name).string() + ".png";
      if (picture.name == kPlayScreen) playTime = picture.time;
      else shots += request;
      files[picture.name] = folder.Path() / (picture.name + ".png");
    }
    ASSERT_FALSE(playTime.empty());
    // The play picture's run stops there and leaves the data folder for the whole tour.
    TempFolder early;
    ASSERT_EQ(RunFanar("host --data " + early.Path().string() + " set scene_id 1").exitCode, 0);
    const FanarResult play = RunFanar("--headless --data " + early.Path().string() + " --screen " + GetParam() +
                                          " --script " + kTour.string() + kTourCamera + " --seconds " + playTime + " --screenshot " +
                                          playTime + ":" + files[kPlayScreen].string() + " --dump " +
                                          (early.Path() / "dump.json").string(),
                                      "SDL_VIDEODRIVER=offscreen");
    ASSERT_EQ(play.exitCode, 0) << play.output;
    const FanarResult tour = RunFanar("--headless --data " + folder.Path().string() + " --screen " + GetParam() +
                                          " --script " + kTour.string() + kTourCamera + " --seconds 36.5" + shots + " --dump " +
                                          (folder.Path() / "dump.json").string(),
                                      "SDL_VIDEODRIVER=offscreen");
    ASSERT_EQ(tour.exitCode, 0) << tour.output;
    ASSERT_NE(tour.output.find("GET /argame2/scores/leaderboard/TimeAttack 200"), std::string::npos) << tour.output;
    playDump = nlohmann::json::parse(std::ifstream(early.Path() / "dump.json"));
    dump = nlohmann::json::parse(std::ifstream(folder.Path() / "dump.json"));
  }

  TempFolder folder;
  std::map<std::string, std::filesystem::path> files;
  nlohmann::json dump, playDump;
};

TEST_P(ScreenTour, EveryScreenShowsItsElements) {
  std::map<std::string, std::shared_ptr<engine::Texture>> pictures;
  for (const auto& [name, file] : files) {
    pictures[name] = engine::Texture::Load(file);
    ASSERT_TRUE(pictures[name]) << file;
  }
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(GetParam(), "%dx%d", &width, &height), 2);
  for (const Check& check : kChecks) {
    SCOPED_TRACE(std::string(check.screen) + ": " + check.element);
    const engine::Texture& picture = *pictures.at(check.screen);
    ASSERT_EQ(picture.Width(), width);
    ASSERT_EQ(picture.Height(), height);
    const nlohmann::json* object = Find(dump, check.element);
    ASSERT_TRUE(object) << "not in the dump";
    const auto& components = (*object)["components"];
    const auto& r = components["RectTransform"]["rect"];
    // The rectangle's part on the screen (a full-screen panel lowered on a tall screen reaches
    // past its edge), 2 px in from its edges.
    const int left = std::max(static_cast<int>(r[0].get<float>()), 0) + 2;
    const int right = std::min(static_cast<int>(r[2].get<float>()), width) - 2;
    const int bottom = std::max(static_cast<int>(r[1].get<float>() + check.shiftY), 0) + 2;
    const int top = std::min(static_cast<int>(r[3].get<float>() + check.shiftY), height) - 2;
    ASSERT_TRUE(left < right && bottom < top) << "on screen";
    if (check.look == Look::Fill) {
      const auto& image = components["Image"];
      ASSERT_TRUE(image["sprite"].is_null() && image["color"][3] == 1.0f) << "a plain opaque image";
      const glm::vec4 seen = picture.GetPixel(left + 3, (bottom + top) / 2);
      EXPECT_TRUE(Near(seen, Colour(image["color"]), 0.03f))
          << seen.r << " " << seen.g << " " << seen.b << " against " << image["color"];
      continue;
    }
    const bool isText = components.contains("Text");
    const glm::vec3 ink = isText ? Colour(components["Text"]["color"]) : glm::vec3(0);
    const glm::vec4 corner = picture.GetPixel(left, bottom);
    int inked = 0, unlikeCorner = 0, all = 0;
    for (int y = bottom; y < top; ++y)
      for (int x = left; x < right; ++x, ++all) {
        const glm::vec4 pixel = picture.GetPixel(x, y);
        inked += isText && Near(pixel, ink, 0.15f);
        unlikeCorner += !Near(pixel, glm::vec3(corner), 0.1f);
      }
    if (check.look == Look::Covered) {
      EXPECT_EQ(inked, 0);
      continue;
    }
    EXPECT_GT(static_cast<float>(unlikeCorner) / all, 0.005f);
    if (isText) {
      EXPECT_GE(inked, 30) << "drawn in its own colour";
    }
  }

  // The ball in flight, where the AR camera (vertical field of view from the dump) sees it.
  const nlohmann::json* ball = Find(playDump, "FootBall");
  const nlohmann::json* camera = Find(playDump, "ARCameraRig/ARCamera");
  ASSERT_TRUE(ball && camera);
  const auto position = [](const nlohmann::json& object) { return Colour(object["position"]); };
  const glm::vec3 offset = position(*ball) - position(*camera);
  ASSERT_GT(offset.z, 1.0f) << "the ball has left the tee towards the goal";
  const float pitch = glm::radians(kArCameraPitchDegrees);
  const float depth = offset.z * std::cos(pitch) - offset.y * std::sin(pitch);
  const float up = offset.y * std::cos(pitch) + offset.z * std::sin(pitch);
  const float focal = height / 2.0f / std::tan(glm::radians((*camera)["components"]["Camera"]["fieldOfView"].get<float>()) / 2);
  const int x = static_cast<int>(width / 2.0f + focal * offset.x / depth);
  const int y = static_cast<int>(height / 2.0f + focal * up / depth);
  const engine::Texture& play = *pictures.at(kPlayScreen);
  const glm::vec4 sky = play.GetPixel(12, height / 2), seen = play.GetPixel(x, y);
  EXPECT_FALSE(Near(seen, glm::vec3(sky), 0.15f)) << "at (" << x << ", " << y << ")";
}

// With a back camera, its picture fills the AR view behind the goal; the goal and the user
// interface are drawn over it.
TEST(ScreenTourCamera, TheBackCameraPictureIsBehindTheGoal) {
  TempFolder folder;
  const glm::vec4 upper{0.8f, 0.2f, 0.1f, 1}, lower{0.1f, 0.8f, 0.2f, 1};
  engine::Texture still(64, 36);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) still.SetPixel(x, y, y < 18 ? lower : upper);
  ASSERT_TRUE(still.WritePNG(folder.Path() / "camera.png"));
  ASSERT_EQ(RunFanar("host --data " + folder.Path().string() + " set scene_id 1").exitCode, 0);
  const auto file = folder.Path() / "play.png";
  const FanarResult run = RunFanar("--headless --data " + folder.Path().string() + " --offline --script " +
                                       kTour.string() + " --seconds 9.3 --camera " + (folder.Path() / "camera.png").string() +
                                       " --screenshot 9.3:" + file.string(),
                                   "SDL_VIDEODRIVER=offscreen");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto picture = engine::Texture::Load(file);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(Near(picture->GetPixel(12, 1300), glm::vec3(upper), 0.03f)) << "the camera's upper half";
  EXPECT_TRUE(Near(picture->GetPixel(12, 400), glm::vec3(lower), 0.03f)) << "its lower half";
  int goal = 0;  // the tyres' dark rubber, over the picture in the middle of the upper half
  for (int y = 1150; y < 1500; ++y)
    for (int x = 400; x < 680; ++x) goal += Near(picture->GetPixel(x, y), glm::vec3(0.1f), 0.1f);
  EXPECT_GT(goal, 1000);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenTour, ::testing::Values("1080x1920", "1080x2160"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
