// The runner's device input: gyroscope and camera script lines, --gyro-trace and --camera,
// and what a bad one of them gives.
#include "tests/support/fanar_process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/flat_png.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Starts the runner as a separate process with a command line put together here, and judges it by
// its exit code and its output. Each test first writes the scripts, traces and pictures it needs
// into the temporary folder and passes their full paths. The data folder named on the command line
// lies in the same place but is not created by the fixture, so a test can check afterwards whether
// a run made it.
class RunnerDevices : public ::testing::Test {
protected:
  std::string Write(const std::string& name, const std::string& text) {
    const auto file = folder.Path() / name;
    std::ofstream(file) << text;
    return file.string();
  }
  // Built from iterators and not from a C string, because picture data holds zero bytes that would
  // cut the text short.
  static std::string Png(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
  // Has no blank at the end, so callers begin what they append with one.
  std::string Data() const { return "--offline --data " + (folder.Path() / "data").string(); }

  TempFolder folder;
};

TEST_F(RunnerDevices, GyroscopeAndCameraLinesAndFilesRun) {
  // The script's times end at 0.4, inside the 0.5 s run, so each of its lines comes due.
  const std::string script = Write("run.script",
                                   "0.1 gyro rate 0 0.2 0\n"
                                   "0.2 gyro gravity 0 -0.7 -0.7\n"
                                   "0.3 gyro attitude 0.7071 0 0 0.7071\n"
                                   "0.4 camera a clip.png\n");  // beside the script
  // The name holds a blank and no folder: the camera line must take the rest of the line as one
  // argument and look beside the script. A file not found would end the run with exit code 2.
  Write("a clip.png", Png(FlatPng(4, 4)));
  // The second line is bad on purpose. In a trace it costs one log line and the run still exits
  // with 0, whereas a bad line in a script stops the run.
  const std::string trace = Write("gyro.trace", "0 rate 0 0.1 0\n0.5 rate oops 1 2\n");
  const std::string picture = Write("still.png", Png(FlatPng(4, 4)));
  const FanarResult run = RunFanar(Data() + " --seconds 0.5 --script " + script + " --gyro-trace " + trace +
                                   " --camera " + picture);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("gyro.trace:2: 'oops' is not a number; line skipped"), std::string::npos) << run.output;
}

// SDL, with the fifty or so libraries it brings, is loaded only by a run that needs it: the
// dynamic loader's own trace of a headless game with a kick (and its sound) names it only
// when the run takes a picture.
TEST_F(RunnerDevices, AHeadlessGameLoadsSdlOnlyToTakeAPicture) {
  // The scene is chosen at 0.1, before the touch starts at 0.8. The pointer then moves from y 320
  // to 1820 in a quarter of a second, and the release at 1.05 leaves time before the picture at 2
  // and the end at 2.5.
  const std::string script = Write("kick.script", "0.1 set scene_id 1\n0.8 down 540 300\n0.8 move 540 320\n"
                                                  "1.05 move 540 1820\n1.05 up 540 1820\n");
  for (const bool picture : {false, true}) {
    SCOPED_TRACE(picture ? "a picture" : "no picture");
    // Both runs leave their loader files in the same folder, so each needs its own prefix;
    // otherwise the second pass would also read the first one's files.
    const std::string trace = picture ? "picture-trace" : "plain-trace";
    const std::string shot = picture ? " --screenshot 2:" + (folder.Path() / "shot.png").string() : "";
    // LD_DEBUG=files makes the loader report the libraries it handles, and LD_DEBUG_OUTPUT sends
    // the report to files instead of mixing it into the program's output.
    const FanarResult run = RunFanar("--headless " + Data() + " --seconds 2.5 --script " + script + shot,
                                     "LD_DEBUG=files LD_DEBUG_OUTPUT=" + (folder.Path() / trace).string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string loaded;  // one file per process, named after it and its id
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      if (entry.path().filename().string().starts_with(trace + ".")) {
        std::ifstream in(entry.path());
        loaded.append(std::istreambuf_iterator<char>(in), {});
      }
    // A control: this library is expected in both runs, so finding it shows that the trace was
    // captured. With an empty trace the check that SDL is absent would pass for nothing.
    EXPECT_NE(loaded.find("libsqlite3.so"), std::string::npos);
    EXPECT_EQ(loaded.find("libSDL2-2.0.so") != std::string::npos, picture);
  }
}

// A camera file refused by its header stops the run as a missing one does.
TEST_F(RunnerDevices, ABadGyroscopeLineOrAMissingOrRefusedFileStopsTheRunWithOneLine) {
  struct Case {
    std::string arguments;
    std::string message;
  };
  // A good line comes first, so the message has to carry the real line number, 2.
  const std::string badLine = Write("bad.script", "0.5 key L\n1.0 gyro spin 1 2 3\n");
  const std::string shortLine = Write("short.script", "1.0 gyro attitude 0 0 1\n");
  const std::string noFile = Write("nofile.script", "1.0 camera\n");
  const std::string missingCamera = Write("missing.script", "1.0 camera none.avi\n");
  // One pixel past the limit of 16384, and one pixel high so that the file stays small.
  const std::string wide = Write("wide.png", Png(FlatPng(16385, 1)));
  const std::string wideCamera = Write("wide.script", "0.5 key L\n1.0 camera wide.png\n");
  for (const Case& c : {Case{"--script " + badLine, "bad.script:2: gyro: unknown quantity 'spin'"},
                        Case{"--script " + shortLine, "short.script:1: gyro: 'attitude' takes 4 numbers"},
                        Case{"--script " + noFile, "nofile.script:1: 'camera' takes 1 arguments"},
                        Case{"--script " + missingCamera, "missing.script:1: no such file " + (folder.Path() / "none.avi").string()},
                        Case{"--gyro-trace " + (folder.Path() / "none.trace").string(), "no such file"},
                        Case{"--camera " + folder.Path().string(), "no such file"},
                        Case{"--camera " + wide, "camera " + wide + ": picture of 16385 x 1 pixels is larger than 16384 pixels a side"},
                        Case{"--script " + wideCamera, "wide.script:2: camera " + wide + ": picture of 16385 x 1 pixels"},
                        Case{"--dump " + (folder.Path() / "missing" / "x.json").string(), "cannot write the snapshot"}}) {
    // The run lasts 0.1 s while the faulty script lines are set for 1.0, so they would not come
    // due: they have to be found before the run starts.
    const FanarResult run = RunFanar(Data() + " --seconds 0.1 " + c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // The output must be one line and nothing more, which also rules out a second message about
    // the same fault.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  }
  // Checked after the loop because the runs share one data path; a folder made by any of them
  // would still be there.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "data")) << "a refused run makes no data folder";
}

}  // namespace
