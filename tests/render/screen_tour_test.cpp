// The kicking game's tour (docs/screenshots/tour.txt, what scripts/screenshots plays) run by the
// fanar binary headless at three screen shapes, each screen's picture checked by structure
// against the run's dump: a plain image's colour inside its rectangle, a text's rectangle inked
// in the text's colour (the splash's title; Greek and Arabic names on the leaderboard), a
// control that a panel covers, no text of the play, menu and cross-hair screens under another
// element, no control within 2 % of an edge, the ball in flight drawn where the AR camera
// projects it, and in the field view the ball's shadow on the grass below it; and the back
// camera's picture behind the AR goal in its own shape, or the AR view's own ground while the
// camera shows none.
#include "engine/render/texture.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/graphics_api.hpp"
#include "tests/support/temp_folder.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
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
// The play and field pictures come from runs that end there, so that their dumps have the
// ball in flight.
constexpr const char* kPlayScreen = "play";
constexpr const char* kFieldScreen = "field";

enum class Look {
  Fill,     // the element's own opaque colour, inside its rectangle by its left edge
  Ink,      // a text: its colour inside its rectangle; other elements: unlike the corner
  Covered,  // a text that another panel hides: none of its colour inside its rectangle
};

struct Check {
  const char* screen;
  const char* element;  // the end of an object's path, or a text it shows
  Look look;
  float shiftY = 0;  // canvas units the element has moved since the picture (the open menu)
};

// The slider menu is open by 210 units in its picture; the dump holds it closed.
constexpr float kMenuOpen = -210;

const Check kChecks[] = {
    {"splash", "InstructionScreen1", Look::Ink},
    {"splash", "SplashTitle", Look::Ink},
    {"splash", "SplashEmblem", Look::Ink},
    {"instructions", "InstructionText", Look::Ink},
    {"instructions", "InstructionPicture", Look::Ink},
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
    {"play", "WindDirection", Look::Ink},
    {"play", "SliderMenuHandle/Text", Look::Ink},
    {"field", "Timer", Look::Ink},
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

// What each picture shows: the panels drawn there (the slider menu open in "menu"). Their
// texts must not lie under another of their elements where `texts` says so, and their
// controls keep clear of the screen's edges.
struct Shown {
  const char* screen;
  std::vector<std::string> panels;
  bool texts = false;
};

const std::vector<Shown> kShown = {
    {"instructions", {"InstructionScreen2"}},
    {"details", {"UsernameScreen"}},
    {"modes", {"GameModeSelectionScreen"}},
    {"play", {"ScoreBoardScreen", "WindIndicatorScreen", "SliderGameSelectionMenu"}, true},
    {"field", {"ScoreBoardScreen", "WindIndicatorScreen", "SliderGameSelectionMenu"}, true},
    {"menu", {"ScoreBoardScreen", "WindIndicatorScreen", "SliderGameSelectionMenu"}, true},
    {"crosshair", {"CrossHairScreen", "SliderGameSelectionMenu"}, true},
    {"gameover", {"GameOverScreen"}},
    {"leaderboard", {"LeaderBoardScreen"}},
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

glm::vec4 Vector4(const nlohmann::json& values) {
  return {values[0].get<float>(), values[1].get<float>(), values[2].get<float>(), values[3].get<float>()};
}

/// Where `point` (metres, world) lands on a `width` x `height` picture of `camera` (a dump
/// object): pixels from the bottom-left corner.
glm::vec2 Project(const nlohmann::json& camera, glm::vec3 point, int width, int height) {
  const glm::vec4 q = Vector4(camera["rotation"]);
  const glm::quat rotation(q.w, q.x, q.y, q.z);
  const glm::vec3 seen = glm::inverse(rotation) * (point - Colour(camera["position"]));
  const float fieldOfView = glm::radians(camera["components"]["Camera"]["fieldOfView"].get<float>());
  const float focal = height / 2.0f / std::tan(fieldOfView / 2);
  return {width / 2.0f + focal * seen.x / seen.z, height / 2.0f + focal * seen.y / seen.z};
}

float Brightness(glm::vec4 pixel) { return (pixel.r + pixel.g + pixel.b) / 3; }

bool Grass(glm::vec4 pixel) { return pixel.g > pixel.r * 1.2f && pixel.g > pixel.b * 1.2f; }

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

// The tour's screen size and the API it is drawn with.
class ScreenTour : public ::testing::TestWithParam<std::tuple<const char*, engine::GraphicsApi>> {
protected:
  /// Plays the tour at the screen size of the parameter and loads its pictures and dumps.
  void SetUp() override {
    const std::string size = std::get<0>(GetParam()), api = GraphicsApiArguments(std::get<1>(GetParam()));
    ASSERT_EQ(std::sscanf(size.c_str(), "%dx%d", &width, &height), 2);
    const auto pictures = TourPictures();
    ASSERT_EQ(pictures.size(), 10u) << "the tour names its screens in '# picture' lines";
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
    const FanarResult play = RunFanar("--headless --data " + early.Path().string() + " --screen " + size + api +
                                          " --script " + kTour.string() + kTourCamera + " --seconds " + playTime + " --screenshot " +
                                          playTime + ":" + files[kPlayScreen].string() + " --dump " +
                                          (early.Path() / "dump.json").string(),
                                      "SDL_VIDEODRIVER=offscreen");
    ASSERT_EQ(play.exitCode, 0) << play.output;
    const FanarResult tour = RunFanar("--headless --data " + folder.Path().string() + " --screen " + size + api +
                                          " --script " + kTour.string() + kTourCamera + " --seconds 36.5" + shots + " --dump " +
                                          (folder.Path() / "dump.json").string(),
                                      "SDL_VIDEODRIVER=offscreen");
    ASSERT_EQ(tour.exitCode, 0) << tour.output;
    ASSERT_NE(tour.output.find("GET /argame2/scores/leaderboard/TimeAttack 200"), std::string::npos) << tour.output;
    playDump = nlohmann::json::parse(std::ifstream(early.Path() / "dump.json"));
    dump = nlohmann::json::parse(std::ifstream(folder.Path() / "dump.json"));
  }

  /// The pictures, loaded; fails the test when one is missing or of the wrong size.
  std::map<std::string, std::shared_ptr<engine::Texture>> Pictures() {
    std::map<std::string, std::shared_ptr<engine::Texture>> pictures;
    for (const auto& [name, file] : files) {
      pictures[name] = engine::Texture::Load(file);
      EXPECT_TRUE(pictures[name] && pictures[name]->Width() == width && pictures[name]->Height() == height) << file;
    }
    return pictures;
  }

  /// Whether `upper` is drawn after `lower` and is neither its ancestor nor its descendant:
  /// of the two siblings under their nearest common ancestor, its side was made later (the
  /// dump lists objects in the order they were made, and later siblings draw above).
  bool DrawnAbove(const std::string& upper, const std::string& lower) const {
    if (upper == lower || lower.starts_with(upper + "/") || upper.starts_with(lower + "/")) return false;
    std::size_t common = 0;  // the length of the shared "a/b/" prefix
    for (std::size_t i = 0; i < std::min(upper.size(), lower.size()) && upper[i] == lower[i]; ++i)
      if (upper[i] == '/') common = i + 1;
    const auto sibling = [&](const std::string& path) { return path.substr(0, path.find('/', common)); };
    return MadeAt(sibling(upper)) > MadeAt(sibling(lower));
  }

  std::size_t MadeAt(const std::string& path) const {
    for (std::size_t i = 0; i < dump["objects"].size(); ++i)
      if (dump["objects"][i]["path"] == path) return i;
    return dump["objects"].size();
  }

  /// Screen pixels per canvas unit of the kicking game's canvas.
  float Scale() const { return (*Find(dump, "KickingCanvas"))["components"]["Canvas"]["scaleFactor"].get<float>(); }

  TempFolder folder;
  std::map<std::string, std::filesystem::path> files;
  nlohmann::json dump, playDump;
  int width = 0, height = 0;
};

/// An object's rectangle on the screen (pixels from the bottom-left), moved up by `shiftY` pixels.
struct Area {
  glm::vec2 min, max;
  bool Overlaps(const Area& other) const { return glm::all(glm::lessThan(min, other.max)) && glm::all(glm::lessThan(other.min, max)); }
};

Area AreaOf(const nlohmann::json& object, float shiftY) {
  const auto& r = object["components"]["RectTransform"]["rect"];
  return {{r[0].get<float>(), r[1].get<float>() + shiftY}, {r[2].get<float>(), r[3].get<float>() + shiftY}};
}

/// Whether `text` shows in its own colour inside its rectangle (at least 30 pixels of it).
bool Inked(const engine::Texture& picture, const nlohmann::json& text, float shiftY) {
  const Area area = AreaOf(text, shiftY);
  const glm::vec3 ink = Colour(text["components"]["Text"]["color"]);
  int inked = 0;
  for (int y = std::max(int(area.min.y) + 2, 0); y < std::min(int(area.max.y) - 2, picture.Height()); ++y)
    for (int x = std::max(int(area.min.x) + 2, 0); x < std::min(int(area.max.x) - 2, picture.Width()); ++x)
      inked += Near(picture.GetPixel(x, y), ink, 0.15f);
  return inked >= 30;
}

TEST_P(ScreenTour, EveryScreenShowsItsElements) {
  const auto pictures = Pictures();
  ASSERT_FALSE(HasFailure());
  for (const Check& check : kChecks) {
    SCOPED_TRACE(std::string(check.screen) + ": " + check.element);
    const engine::Texture& picture = *pictures.at(check.screen);
    const nlohmann::json* object = Find(dump, check.element);
    ASSERT_TRUE(object) << "not in the dump";
    const auto& components = (*object)["components"];
    const auto& r = components["RectTransform"]["rect"];
    // The rectangle's part on the screen (a full-screen panel lowered on a tall screen reaches
    // past its edge), 2 px in from its edges.
    const int left = std::max(static_cast<int>(r[0].get<float>()), 0) + 2;
    const int right = std::min(static_cast<int>(r[2].get<float>()), width) - 2;
    const float shiftY = check.shiftY * Scale();
    const int bottom = std::max(static_cast<int>(r[1].get<float>() + shiftY), 0) + 2;
    const int top = std::min(static_cast<int>(r[3].get<float>() + shiftY), height) - 2;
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

  // The ball in flight, where the AR camera sees it.
  const nlohmann::json* ball = Find(playDump, "FootBall");
  const nlohmann::json* camera = Find(playDump, "ARCameraRig/ARCamera");
  ASSERT_TRUE(ball && camera);
  ASSERT_GT(Colour((*ball)["position"]).z - Colour((*camera)["position"]).z, 1.0f) << "the ball has left the tee towards the goal";
  const glm::ivec2 at(Project(*camera, Colour((*ball)["position"]), width, height));
  const engine::Texture& play = *pictures.at(kPlayScreen);
  const glm::vec4 beside = play.GetPixel(at.x + width / 4, at.y), seen = play.GetPixel(at.x, at.y);
  EXPECT_FALSE(Near(seen, glm::vec3(beside), 0.15f)) << "at (" << at.x << ", " << at.y << ")";
}

// In the play, menu and cross-hair pictures no text lies under another element drawn there
// (its own backgrounds aside), and in every picture the controls keep 2 % of the screen's
// width and height from its edges.
TEST_P(ScreenTour, TextsStayUncoveredAndControlsClearOfTheEdges) {
  const auto pictures = Pictures();
  ASSERT_FALSE(HasFailure());
  const Area screen{{0, 0}, {float(width), float(height)}};
  const glm::vec2 margin = 0.02f * glm::vec2(width, height);
  for (const Shown& shown : kShown) {
    SCOPED_TRACE(shown.screen);
    const float menuShift = shown.screen == std::string("menu") ? kMenuOpen * Scale() : 0.0f;
    struct Element {
      std::string path;
      const nlohmann::json* object;
      Area area;
    };
    std::vector<Element> drawn, texts, controls;
    for (const auto& object : dump["objects"]) {
      const std::string path = object["path"];
      const auto& components = object["components"];
      const auto panel = std::find_if(shown.panels.begin(), shown.panels.end(), [&](const std::string& name) {
        return path.find("/" + name + "/") != std::string::npos || path.ends_with("/" + name);
      });
      if (panel == shown.panels.end() || !components.contains("RectTransform")) continue;
      const Area area = AreaOf(object, *panel == "SliderGameSelectionMenu" ? menuShift : 0.0f);
      if (!area.Overlaps(screen)) continue;
      if (components.contains("Button") || components.contains("Toggle") || components.contains("InputField"))
        controls.push_back({path, &object, area});
      if (!object["active"]) continue;
      const bool text = components.contains("Text") && !components["Text"]["text"].get<std::string>().empty();
      const bool image = (components.contains("Image") && components["Image"]["color"][3] > 0) || components.contains("RawImage");
      if (text || image) drawn.push_back({path, &object, area});
      if (text) texts.push_back({path, &object, area});
    }
    EXPECT_FALSE(drawn.empty());
    for (const Element& control : controls) {
      SCOPED_TRACE(control.path);
      EXPECT_GE(control.area.min.x, margin.x);
      EXPECT_GE(control.area.min.y, margin.y);
      EXPECT_LE(control.area.max.x, width - margin.x);
      EXPECT_LE(control.area.max.y, height - margin.y);
    }
    if (!shown.texts) continue;
    for (const Element& text : texts) {
      SCOPED_TRACE(text.path);
      EXPECT_TRUE(Inked(*pictures.at(shown.screen), *text.object, text.area.min.y - AreaOf(*text.object, 0).min.y));
      for (const Element& other : drawn)
        EXPECT_FALSE(DrawnAbove(other.path, text.path) && text.area.Overlaps(other.area)) << "under " << other.path;
    }
  }
}

// In the field view the ball in flight casts its shadow on the grass straight below it: on
// the picture, below the ball and darker than the grass beside it.
class ScreenTourField : public ::testing::TestWithParam<engine::GraphicsApi> {};

TEST_P(ScreenTourField, TheBallsShadowLiesBelowItOnTheGrass) {
  TempFolder folder;
  ASSERT_EQ(RunFanar("host --data " + folder.Path().string() + " set scene_id 1").exitCode, 0);
  std::string time;
  for (const Picture& picture : TourPictures())
    if (picture.name == kFieldScreen) time = picture.time;
  ASSERT_FALSE(time.empty());
  const auto file = folder.Path() / "field.png";
  const FanarResult run = RunFanar("--headless --data " + folder.Path().string() + GraphicsApiArguments(GetParam()) +
                                       " --offline --script " + kTour.string() + kTourCamera + " --seconds " + time + " --screenshot " + time + ":" + file.string() + " --dump " +
                                       (folder.Path() / "dump.json").string(),
                                   "SDL_VIDEODRIVER=offscreen");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto picture = engine::Texture::Load(file);
  ASSERT_TRUE(picture);
  const auto dump = nlohmann::json::parse(std::ifstream(folder.Path() / "dump.json"));
  const nlohmann::json* ball = Find(dump, "FootBall");
  const nlohmann::json* shadow = Find(dump, "FootBall/BallShadow");
  const nlohmann::json* camera = Find(dump, "NonARCameraRig/NonARCamera");
  ASSERT_TRUE(ball && shadow && camera);
  ASSERT_TRUE((*camera)["active"]) << "the field view is up";
  ASSERT_TRUE((*shadow)["active"]);
  const glm::vec3 ballAt = Colour((*ball)["position"]), shadowAt = Colour((*shadow)["position"]);
  EXPECT_NEAR(shadowAt.x, ballAt.x, 1e-3f);
  EXPECT_NEAR(shadowAt.z, ballAt.z, 1e-3f);
  EXPECT_NEAR(shadowAt.y, 0.0f, 0.05f) << "on the grass";
  ASSERT_GT(ballAt.y, 0.5f) << "the ball is in flight";
  const glm::vec2 ballSeen = Project(*camera, ballAt, picture->Width(), picture->Height());
  const glm::ivec2 shadowSeen(Project(*camera, shadowAt, picture->Width(), picture->Height()));
  EXPECT_LT(shadowSeen.y, ballSeen.y - 20) << "below the ball";
  float darkest = 1;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) darkest = std::min(darkest, Brightness(picture->GetPixel(shadowSeen.x + dx, shadowSeen.y + dy)));
  for (const int side : {-120, 120}) {
    const glm::vec4 grass = picture->GetPixel(shadowSeen.x + side, shadowSeen.y);
    EXPECT_TRUE(Grass(grass));
    EXPECT_LT(darkest, 0.7f * Brightness(grass)) << "at (" << shadowSeen.x << ", " << shadowSeen.y << ")";
  }
}

/// The tour played to the play picture's time with the back camera showing `camera`, and
/// that picture (1080 x 1920) drawn on `api`; null when the run fails.
std::shared_ptr<engine::Texture> PlayWithCamera(const TempFolder& folder, const std::filesystem::path& camera,
                                                engine::GraphicsApi api) {
  const auto file = folder.Path() / "play.png";
  EXPECT_EQ(RunFanar("host --data " + folder.Path().string() + " set scene_id 1").exitCode, 0);
  const FanarResult run = RunFanar("--headless --data " + folder.Path().string() + GraphicsApiArguments(api) +
                                       " --offline --script " + kTour.string() + " --seconds 9.3 --camera " + camera.string() + " --screenshot 9.3:" + file.string(),
                                   "SDL_VIDEODRIVER=offscreen");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return run.exitCode == 0 ? engine::Texture::Load(file) : nullptr;
}

// With a back camera, its picture fills the AR view behind the goal in its own shape, cut at
// the sides of the portrait screen, in place of the view's own ground; the goal and the user
// interface are drawn over it.
class ScreenTourCamera : public ::testing::TestWithParam<engine::GraphicsApi> {};

TEST_P(ScreenTourCamera, TheBackCameraPictureIsBehindTheGoal) {
  TempFolder folder;
  const glm::vec4 upper{0.8f, 0.2f, 0.1f, 1}, lower{0.1f, 0.8f, 0.2f, 1}, square{0.1f, 0.2f, 0.9f, 1};
  // 16:9 with a square in the middle: on the 1080 x 1920 screen the picture is 3413 pixels
  // wide and the square 960 across; stretched to the screen, the square would be 304 wide.
  engine::Texture still(64, 36);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) still.SetPixel(x, y, x >= 23 && x < 41 && y >= 9 && y < 27 ? square : y < 18 ? lower : upper);
  ASSERT_TRUE(still.WritePNG(folder.Path() / "camera.png"));
  const auto picture = PlayWithCamera(folder, folder.Path() / "camera.png", GetParam());
  ASSERT_TRUE(picture);
  EXPECT_TRUE(Near(picture->GetPixel(12, 1500), glm::vec3(upper), 0.03f)) << "the camera's upper half";
  EXPECT_TRUE(Near(picture->GetPixel(12, 400), glm::vec3(lower), 0.03f)) << "its lower half, not the view's ground";
  for (const int x : {150, 930}) EXPECT_TRUE(Near(picture->GetPixel(x, 700), glm::vec3(square), 0.03f)) << "the square at " << x;
  int goal = 0;  // the tyres' dark rubber, over the picture in the middle of the upper half
  for (int y = 1150; y < 1500; ++y)
    for (int x = 400; x < 680; ++x) goal += Near(picture->GetPixel(x, y), glm::vec3(0.1f), 0.1f);
  EXPECT_GT(goal, 1000);
}

// While the back camera shows no picture (its file is no picture), the AR view shows its own
// ground: grass from the bottom of the screen up to a horizon, the sky above it.
TEST_P(ScreenTourCamera, WithoutACameraPictureTheARViewShowsGroundBelowTheHorizon) {
  TempFolder folder;
  std::ofstream(folder.Path() / "camera.png") << "not a picture";
  const auto picture = PlayWithCamera(folder, folder.Path() / "camera.png", GetParam());
  ASSERT_TRUE(picture);
  const int width = picture->Width(), height = picture->Height();
  for (const int x : {12, width - 12}) {
    SCOPED_TRACE(x);
    int horizon = 0;
    while (horizon < height && Grass(picture->GetPixel(x, horizon))) ++horizon;
    EXPECT_GT(horizon, height / 2) << "grass up past the middle (the camera looks a little down)";
    EXPECT_LT(horizon, height * 9 / 10);
    for (int y = horizon + 20; y < height * 19 / 20; y += 10) EXPECT_FALSE(Grass(picture->GetPixel(x, y))) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenTour,
                         ::testing::Combine(::testing::Values("1080x1920", "1080x2160", "1536x2048"), kGraphicsApis),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + GraphicsApiName(std::get<1>(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Apis, ScreenTourField, kGraphicsApis, GraphicsApiTestName);
INSTANTIATE_TEST_SUITE_P(Apis, ScreenTourCamera, kGraphicsApis, GraphicsApiTestName);

}  // namespace
