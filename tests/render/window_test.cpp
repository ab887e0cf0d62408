// The desktop window under a virtual X server: the host's screen takes a click and brings up
// the game, a mouse drag reaches the game as a swipe, and the recording of it replays headless
// to the same snapshot. A face-paint snapshot taken in the window is the picture a headless run
// of the same script takes. Bad window requests and a missing display end with one line.
#include "tests/support/fanar_process.hpp"
#include "tests/support/graphics_api.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <fstream>

namespace {

nlohmann::json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in, nullptr, false);
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// Runs the shell script `drive` under a virtual X server of its own; its exit status.
int RunUnderXvfb(const std::filesystem::path& drive) {
  std::filesystem::permissions(drive, std::filesystem::perms::owner_all);
  const std::string suppressions = std::string(FANAR_SOURCE_DIR) + "/tests/render/lsan_window.supp";
  const std::string command = "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions +
                              " SDL_AUDIODRIVER=dummy timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' " + drive.string();
  return std::system(command.c_str());
}

// The window drawn with each API.
class Window : public ::testing::TestWithParam<engine::GraphicsApi> {};

TEST_P(Window, AClickOnTheHostsScreenAndADragReplayHeadlessToTheSameSnapshot) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run and xdotool are needed";
  TempFolder live, replay;
  const auto drive = live.Path() / "drive.sh";
  // The window is 540x960 for the 1080x1920 screen: window pixels are half the screen's. Its
  // --seconds is wall-clock time (the module's stands still behind the host's screen); the
  // replay ends where the recording says the window did.
  std::ofstream(drive) << "#!/bin/sh\n"
                       << FANAR_BINARY << " --data " << live.Path() << GraphicsApiArguments(GetParam())
                       << " --offline --seconds 8 --window 540x960"
                       << " --record " << live.Path() / "played.txt" << " --dump " << live.Path() / "live.json"
                       << " --screenshot 0.5:" << live.Path() / "live.png" << " > " << live.Path() / "out.txt" << " 2>&1 &\n"
                       << "pid=$!\n"
                       << "window=$(xdotool search --sync --name '^fanar$' | head -1)\n"
                       << "sleep 1\n"
                       << "xdotool mousemove --window $window 270 425 click 1\n"  // "Kicking game"
                       << "sleep 1.5\n"
                       << "xdotool mousemove --window $window 270 880 mousedown 1 mousemove --window $window 270 860 "
                          "sleep 0.05 mousemove --window $window 270 500 sleep 0.05 mousemove --window $window 270 300 "
                          "mouseup 1\n"
                       << "wait $pid\n";
  ASSERT_EQ(RunUnderXvfb(drive), 0) << ReadText(live.Path() / "out.txt");

  const std::string played = ReadText(live.Path() / "played.txt");
  EXPECT_NE(played.find(" set scene_id 1\n"), std::string::npos) << played;
  EXPECT_NE(played.find(" down 540 160\n"), std::string::npos) << "the press at the window's pixel (270, 880)\n" << played;
  EXPECT_NE(played.find(" up 540 1320\n"), std::string::npos) << played;
  const nlohmann::json liveDump = ReadJson(live.Path() / "live.json");
  EXPECT_EQ(liveDump["scene"], 3);
  EXPECT_TRUE(std::filesystem::exists(live.Path() / "live.png"));

  EXPECT_NE(played.find(" end\n"), std::string::npos) << played;
  const FanarResult rerun = RunFanar("--headless --data " + replay.Path().string() + " --offline --script " +
                                     (live.Path() / "played.txt").string() + " --dump " +
                                     (replay.Path() / "replay.json").string());
  ASSERT_EQ(rerun.exitCode, 0) << rerun.output;
  EXPECT_EQ(ReadJson(replay.Path() / "replay.json"), liveDump);
}

TEST_P(Window, ATinyWindowKeepsTheScreensShapeAndSigtermEndsItAsHeadless) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run and xdotool are needed";
  TempFolder folder;
  const auto drive = folder.Path() / "drive.sh";
  std::ofstream(drive) << "#!/bin/sh\n"
                       << FANAR_BINARY << " --data " << folder.Path() << GraphicsApiArguments(GetParam())
                       << " --offline --window 100x100 --dump "
                       << folder.Path() / "dump.json" << " > " << folder.Path() / "out.txt" << " 2>&1 &\n"
                       << "pid=$!\n"
                       << "window=$(xdotool search --sync --name '^fanar$' | head -1)\n"
                       << "sleep 0.5\n"
                       << "xdotool getwindowgeometry $window > " << folder.Path() / "geometry.txt" << "\n"
                       << "kill $pid\n"
                       << "wait $pid\n"
                       << "echo $? > " << folder.Path() / "rc.txt" << "\n";
  RunUnderXvfb(drive);
  const std::string geometry = ReadText(folder.Path() / "geometry.txt");
  EXPECT_NE(geometry.find("Geometry: 100x178"), std::string::npos) << "1080x1920 at 100 pixels across\n" << geometry;
  EXPECT_EQ(ReadText(folder.Path() / "rc.txt"), "143\n") << "128 + SIGTERM";
  EXPECT_NE(ReadText(folder.Path() / "out.txt").find("fanar: stopped by SIGTERM at game time"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "dump.json"));
}

TEST_P(Window, AFacePaintSnapshotInTheWindowIsTheHeadlessRunsPictureOfTheSameScript) {
  if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run and xdotool are needed";
  const std::filesystem::path portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
  TempFolder windowed, headless;
  const auto script = windowed.Path() / "snap.txt";
  std::ofstream(script) << "4 tap ClickButton\n";
  const std::string run = GraphicsApiArguments(GetParam()) + " --dt 0.02 --camera " + portrait.string() + " --script " +
                          script.string();
  // A small window drawn at a render scale of its own: neither is the screen's size. Recording
  // keeps the window's devices the headless ones (no webcam). The run ends once the snapshot
  // is written (it is complete when the preview shows, a second later at most).
  const auto drive = windowed.Path() / "drive.sh";
  const auto snapshot = windowed.Path() / "screenshot.png";
  std::ofstream(drive) << "#!/bin/sh\n"
                       << FANAR_BINARY << " --data " << windowed.Path() << run << " --seconds 110 --window 360x640"
                       << " --render-scale 0.75 --record " << windowed.Path() / "played.txt" << " > "
                       << windowed.Path() / "out.txt" << " 2>&1 &\n"
                       << "pid=$!\n"
                       << "window=$(xdotool search --sync --name '^fanar$' | head -1)\n"
                       << "sleep 1\n"
                       << "xdotool mousemove --window $window 180 386 click 1\n"  // "Face paint"
                       << "while [ ! -e " << snapshot << " ] && kill -0 $pid 2>/dev/null; do sleep 0.2; done\n"
                       << "sleep 1\n"
                       << "kill $pid\n"
                       << "wait $pid\n";
  RunUnderXvfb(drive);
  ASSERT_TRUE(std::filesystem::exists(snapshot)) << ReadText(windowed.Path() / "out.txt");

  ASSERT_EQ(RunFanar("host --data " + headless.Path().string() + " set scene_id 0").exitCode, 0);
  const FanarResult alone = RunFanar("--headless --data " + headless.Path().string() + run + " --seconds 5 --screenshot 5:" +
                                     (headless.Path() / "screen.png").string());
  ASSERT_EQ(alone.exitCode, 0) << alone.output;

  const cv::Mat inWindow = cv::imread(snapshot.string()), byItself = cv::imread((headless.Path() / "screenshot.png").string());
  ASSERT_FALSE(byItself.empty());
  // The share panel's area of the 1080x1920 screen, whatever size the window drew at.
  ASSERT_EQ(inWindow.cols, 1080);
  ASSERT_EQ(inWindow.rows, 1431);
  ASSERT_EQ(byItself.size(), inWindow.size());
  // The same frame of the same scene: only edge smoothing may differ. Over 40-pixel blocks a
  // helmet or paint out of place by a few pixels, or a picture of another size inside, shows.
  cv::Mat difference;
  cv::absdiff(inWindow, byItself, difference);
  const cv::Scalar mean = cv::mean(difference);
  EXPECT_LT((mean[0] + mean[1] + mean[2]) / 3, 2.0) << "levels of 255";
  cv::Mat blocksInWindow, blocksByItself;
  cv::resize(inWindow, blocksInWindow, {27, 36}, 0, 0, cv::INTER_AREA);
  cv::resize(byItself, blocksByItself, {27, 36}, 0, 0, cv::INTER_AREA);
  cv::absdiff(blocksInWindow, blocksByItself, difference);
  double largest = 0;
  cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
  EXPECT_LT(largest, 12) << "levels of 255 in one block";
}

INSTANTIATE_TEST_SUITE_P(Apis, Window, kGraphicsApis, GraphicsApiTestName);

TEST(WindowRequests, BadOnesAndAMissingDisplayEndWithOneLine) {
  TempFolder folder;
  // Probing for a display starts the session bus connection (see the suppressions).
  const std::string quiet = "SDL_AUDIODRIVER=dummy LSAN_OPTIONS=print_suppressions=0:suppressions=" + std::string(FANAR_SOURCE_DIR) +
                            "/tests/render/lsan_window.supp ";
  const std::string run = "--data " + folder.Path().string() + " --offline --seconds 0.2";
  const struct {
    std::string arguments;
    std::string environment;
    int exitCode;
    std::string says;
  } cases[] = {
      {"--window 0x0", "", 2, "expected WxH"},
      {"--window 100000x200", "", 2, "expected WxH"},
      {"--window big", "", 2, "expected WxH"},
      {"--window 540x960 --headless", "", 2, "exclude each other"},
      {"--headless --record " + (folder.Path() / "r.txt").string(), "", 2, "needs a display"},
      {"--window 540x960", "DISPLAY=:4242 WAYLAND_DISPLAY=", 2, "no display"},
      {"--record " + (folder.Path() / "none" / "r.txt").string(), "DISPLAY=:4242", 2, "cannot write"},
      {"", "DISPLAY=:4242 WAYLAND_DISPLAY=", 0, "running headless"},
      {"", "DISPLAY= WAYLAND_DISPLAY=", 0, "fanar: no display (DISPLAY, WAYLAND_DISPLAY); running headless"},
  };
  for (const auto& bad : cases) {
    const FanarResult result = RunFanar(run + " " + bad.arguments, quiet + bad.environment);
    EXPECT_EQ(result.exitCode, bad.exitCode) << bad.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(bad.says), std::string::npos) << result.output;
    // The display probe may add lines of the windowing libraries' own; ours is one line.
    if (bad.exitCode == 2) {
      int ours = 0;
      for (std::size_t at = 0; (at = result.output.find("fanar: ", at)) != std::string::npos; ++at) ++ours;
      EXPECT_EQ(ours, 1) << result.output;
    }
  }
}

}  // namespace
