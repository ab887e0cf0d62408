// Pictures from the headless runner: --screenshot writes PNGs of the screen at game times and
// refuses bad requests before the run starts.
#include "engine/render/texture.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/graphics_api.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

// The parameter is the graphics API, so each TEST_P here runs once per entry of kGraphicsApis.
class Screenshot : public ::testing::TestWithParam<engine::GraphicsApi> {};

TEST_P(Screenshot, HeadlessRunWritesEachPictureAtItsTime) {
  TempFolder folder;
  // No space stands before GraphicsApiArguments, so its text has to start with one or be empty, or
  // it would run into the folder's path.
  const std::string data = "--data " + folder.Path().string() + GraphicsApiArguments(GetParam()) + " --offline --seconds 1";
  // The scene is set in the same data folder the headless run then uses, so this command has to
  // finish first.
  ASSERT_EQ(RunFanar("host --data " + folder.Path().string() + " set scene_id 1").exitCode, 0);
  const auto first = folder.Path() / "first.png", second = folder.Path() / "second.png";
  // The second picture is due at 1, exactly when --seconds 1 ends the run: the end itself still
  // counts as inside.
  const FanarResult run = RunFanar("--headless " + data + " --screenshot 0.2:" + first.string() + " --screenshot 1:" +
                                   second.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const auto& file : {first, second}) {
    const auto picture = engine::Texture::Load(file);
    ASSERT_TRUE(picture) << file;
    EXPECT_EQ(picture->Width(), 1080);
    EXPECT_EQ(picture->Height(), 1920);
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, Screenshot, kGraphicsApis, GraphicsApiTestName);

TEST(ScreenshotRequests, BadOnesStopTheRunWithOneLine) {
  TempFolder folder;
  const std::string data = "--headless --data " + folder.Path().string() + " --offline --seconds 1";
  // Two requests have a good time but a path that cannot be a file, four break the T:FILE form,
  // and the last is well formed but asks for time 5 in a run of 1 second.
  const struct {
    std::string request;
    std::string says;
  } cases[] = {
      {"0.5:" + (folder.Path() / "no-such-folder" / "a.png").string(), "cannot write"},
      {"0.5:" + folder.Path().string(), "cannot write"},
      {"x.png", "expected T:FILE"},
      {"abc:" + (folder.Path() / "a.png").string(), "expected T:FILE"},
      {"-1:" + (folder.Path() / "a.png").string(), "expected T:FILE"},
      {"0.5:", "expected T:FILE"},
      {"5:" + (folder.Path() / "a.png").string(), "the run ends at"},
  };
  for (const auto& bad : cases) {
    const FanarResult run = RunFanar(data + " --screenshot '" + bad.request + "'");
    EXPECT_EQ(run.exitCode, 2) << bad.request;
    EXPECT_NE(run.output.find(bad.says), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  // Three of the cases name this path: the times abc, -1 and 5.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a.png")) << "a refused request leaves no file";
}

}  // namespace
