// Cameras: a video file played as a camera by game time (made here with OpenCV's writer),
// an image as a still camera, files that are missing, not pictures or whose header claims too
// much, odd frames, and the file of a camera changed while it plays.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/device/file_camera.hpp"
#include "engine/device/frame_conversion.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/flat_png.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <zlib.h>

#include <fstream>

namespace {

constexpr int kFrames = 8;
constexpr double kVideoRate = 10;  // frames per second
constexpr int kWidth = 64, kHeight = 48;

/// Frame i of the test video is grey at level 30 i, with a white top row.
std::filesystem::path WriteVideo(const std::filesystem::path& folder) {
  const auto file = folder / "clip.avi";
  cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kVideoRate, {kWidth, kHeight});
  EXPECT_TRUE(writer.isOpened());
  for (int i = 0; i < kFrames; ++i) {
    cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar::all(30 * i));
    frame.rowRange(0, 8).setTo(cv::Scalar::all(255));
    writer.write(frame);
  }
  return file;
}

void PutBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

/// A 1 x 1 PNG whose header claims `width` x `height`, its checksum mended: small as a file,
/// whatever a decoder would make of it.
std::vector<std::uint8_t> PngClaiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = FlatPng(1, 1);
  PutBigEndian(png, 16, width);  // the IHDR chunk's data starts at byte 16, its checksum at 29
  PutBigEndian(png, 20, height);
  PutBigEndian(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

/// A small JPEG whose frame header claims `side` x `side`.
std::vector<std::uint8_t> JpegClaiming(std::uint16_t side) {
  std::vector<std::uint8_t> jpeg;
  cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(128)), jpeg);
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame: height, then width
      for (const std::size_t at : {i + 5, i + 7}) {
        jpeg[at] = static_cast<std::uint8_t>(side >> 8);
        jpeg[at + 1] = static_cast<std::uint8_t>(side);
      }
      break;
    }
  return jpeg;
}

/// A GIF of `width` x `height` holding one 1 x 1 picture.
std::vector<std::uint8_t> Gif(std::uint8_t width, std::uint8_t height) {
  return {'G', 'I', 'F', '8', '9', 'a', width, 0, height, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
          ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'};
}

class CameraTest : public ::testing::Test {
protected:
  CameraTest() {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    engine.SetClock(std::make_unique<engine::SimulatedClock>(0.025));
  }
  ~CameraTest() override { engine::Log::SetEcho(stderr); }

  /// The grey level at the middle of the picture.
  static int Level(const engine::CameraTexture& camera) {
    return static_cast<int>(std::lround(camera.Picture()->GetPixel(camera.Width() / 2, camera.Height() / 2).r * 255));
  }

  /// The frame shown after each frame of the engine for `seconds`.
  std::vector<int> Play(engine::CameraTexture& camera, double seconds) {
    std::vector<int> levels;
    for (double end = engine.time.time + seconds; engine.time.time < end - 1e-9;) {
      engine.Frame();
      levels.push_back(static_cast<int>(std::lround(Level(camera) / 30.0)));
    }
    return levels;
  }

  TempFolder folder;
  engine::Engine engine;
  engine::Cameras& cameras = engine.Provide(std::make_unique<engine::Cameras>(engine));
};

TEST_F(CameraTest, AVideoPlaysByGameTimeLoopsAndPlaysTheSameEveryRun) {
  const auto video = WriteVideo(folder.Path());
  cameras.AddFileCamera("Back", video);
  cameras.AddFileCamera("Selfie", video, true);
  ASSERT_EQ(cameras.Devices().size(), 2u);
  EXPECT_FALSE(cameras.Devices()[0].isFrontFacing);
  EXPECT_TRUE(cameras.Devices()[1].isFrontFacing);

  engine::CameraTexture camera(cameras, "Back", 1920, 1080, 30);
  EXPECT_EQ(camera.Width(), engine::CameraTexture::kPlaceholderSide);
  engine.RunFor(0.1);  // the camera starts playing at game time 0.1
  camera.Play();
  ASSERT_TRUE(camera.IsPlaying());
  // At 0.025 s a frame and 10 video frames a second each picture lasts four frames, and
  // after eight of them the video starts again.
  std::vector<int> expected;
  for (int frame = 1; frame <= 80; ++frame) expected.push_back((frame / 4) % kFrames);
  EXPECT_EQ(Play(camera, 2.0), expected);
  EXPECT_EQ(camera.Width(), kWidth);  // the file's own size, whatever was asked
  EXPECT_EQ(camera.Height(), kHeight);
  EXPECT_EQ(camera.VideoRotationAngle(), 0);
  EXPECT_FALSE(camera.VideoVerticallyMirrored());
  // Rows are bottom-up: the file's white top row is the texture's last one.
  EXPECT_GT(camera.Picture()->GetPixel(0, kHeight - 1).r, 0.95f);

  // A second camera on the same file started later plays the same sequence from its start.
  engine::CameraTexture again(cameras, "Back", 640, 480);
  again.Play();
  EXPECT_EQ(Play(again, 0.5), std::vector<int>(expected.begin(), expected.begin() + 20));

  camera.Stop();
  EXPECT_FALSE(camera.IsPlaying());
  const std::uint64_t revision = camera.Picture()->Revision();
  Play(camera, 0.5);
  EXPECT_EQ(camera.Picture()->Revision(), revision) << "a stopped camera keeps its last picture";
}

TEST_F(CameraTest, AnImageIsAStillCamera) {
  cv::Mat image(30, 40, CV_8UC4, cv::Scalar(255, 0, 0, 255));  // blue, BGRA
  image.rowRange(0, 5).setTo(cv::Scalar(0, 0, 255, 255));       // red top rows
  const auto file = folder.Path() / "still.png";
  ASSERT_TRUE(cv::imwrite(file.string(), image));
  cameras.AddFileCamera("Still", file);
  engine::CameraTexture camera(cameras, "Still", 100, 100);
  camera.Play();
  engine.Frame();
  EXPECT_TRUE(camera.DidUpdateThisFrame());
  engine.Frame();
  EXPECT_FALSE(camera.DidUpdateThisFrame());
  EXPECT_TRUE(camera.IsPlaying());
  EXPECT_EQ(camera.Width(), 40);
  EXPECT_EQ(camera.Picture()->GetPixel(20, 0), glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(camera.Picture()->GetPixel(20, 29), glm::vec4(1, 0, 0, 1));
}

// Each refused with one line naming the file, those claiming a picture from their header or
// container before anything is decoded, and then by the check the runner makes of --camera too.
TEST_F(CameraTest, AFileThatIsMissingNoPictureOrClaimingTooMuchIsOneLogLineAndACameraThatDoesNotPlay) {
  const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder.Path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return folder.Path() / name;
  };
  std::vector<std::uint8_t> truncated = FlatPng(4, 4);
  truncated.resize(20);
  std::vector<std::uint8_t> twoSizes = Gif(4, 4);
  for (const std::uint8_t byte : Gif(1, 1)) twoSizes.push_back(byte);  // a second GIF inside the first
  const auto wideVideo = folder.Path() / "wide.avi";
  {
    cv::VideoWriter writer(wideVideo.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kVideoRate, {16400, 8});
    ASSERT_TRUE(writer.isOpened());
    writer.write(cv::Mat(8, 16400, CV_8UC3, cv::Scalar::all(90)));
  }
  const struct {
    std::filesystem::path file;
    std::string refusal;  // empty: shown
    bool byHeader;
  } cases[] = {
      {folder.Path() / "missing.mp4", "no such file", false},
      {folder.Path(), "no such file", false},
      {"", "no file to show yet", false},
      {write("notes.avi", {'n', 'o', 't', 'e', 's'}), "not a video or image file", false},
      {write("empty.png", {}), "not a video or image file", false},
      {write("huge.png", PngClaiming(100000, 100000)), "its header gives no readable picture", true},  // past what the header reader takes
      {write("tall.png", PngClaiming(2, 20000)), "picture of 2 x 20000 pixels is larger than 16384 pixels a side", true},
      {write("many.png", PngClaiming(8000, 8000)), "picture of 8000 x 8000 pixels is more than 50000000 pixels", true},
      {write("huge.jpg", JpegClaiming(60000)), "picture of 60000 x 60000 pixels is larger than 16384 pixels a side", true},
      {wideVideo, "picture of 16400 x 8 pixels is larger than 16384 pixels a side", true},
      {write("two-sizes.gif", twoSizes), "a frame of 1 x 1 pixels differs from the video's 4 x 4", false},
      {write("no-width.png", PngClaiming(0, 16)), "its header gives no readable picture", true},
      {write("truncated.png", truncated), "its header gives no readable picture", true},
      {write("small.png", FlatPng(12, 10)), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    engine::Log::Clear();
    engine::Cameras cameras(engine);
    cameras.AddFileCamera("Back", c.file);
    engine::CameraTexture camera(cameras, "Back", 640, 480);
    camera.Play();
    cameras.EarlyFrame();
    if (c.refusal.empty()) {
      EXPECT_TRUE(camera.IsPlaying());
      EXPECT_EQ(camera.Width(), 12);
      EXPECT_TRUE(engine::Log::Lines().empty());
      EXPECT_EQ(engine::CameraFileRefusal(c.file), "");
      continue;
    }
    EXPECT_FALSE(camera.IsPlaying());
    ASSERT_EQ(engine::Log::Lines().size(), 1u);
    const std::string line = engine::Log::Lines()[0].text;
    EXPECT_NE(line.find(c.refusal), std::string::npos) << line;
    EXPECT_NE(line.find(c.file.string() + ": "), std::string::npos) << line;
    EXPECT_EQ(engine::CameraFileRefusal(c.file), c.byHeader ? line : "");
  }
  engine::Log::Clear();
  engine::CameraTexture unknown(cameras, "No Such Camera", 640, 480);
  unknown.Play();
  EXPECT_FALSE(unknown.IsPlaying());
  EXPECT_TRUE(engine::Log::Contains("no camera named 'No Such Camera'"));
}

TEST_F(CameraTest, ANewFileForACameraStartsAtOnceEvenWhenItHadNoneBefore) {
  const auto video = WriteVideo(folder.Path());
  cameras.AddFileCamera("Back", "");
  engine::CameraTexture camera(cameras, "Back", 640, 480);
  camera.Play();
  EXPECT_FALSE(camera.IsPlaying());
  engine.RunFor(1.0);
  EXPECT_TRUE(cameras.SetFile("Back", video));
  EXPECT_TRUE(camera.IsPlaying());
  EXPECT_EQ(Play(camera, 0.2), (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2}));
  EXPECT_FALSE(cameras.SetFile("Front", video));
  EXPECT_TRUE(cameras.SetFile("Back", folder.Path() / "gone.avi"));
  EXPECT_FALSE(camera.IsPlaying());
}

TEST(FrameConverter, OddFramesAreConvertedOrSkippedWithOneLogLine) {
  engine::Log::SetEcho(nullptr);
  engine::Log::Clear();
  engine::FrameConverter converter;
  engine::Texture picture(4, 4);
  EXPECT_FALSE(converter.Convert(cv::Mat(), picture, "test"));
  EXPECT_FALSE(converter.Convert(cv::Mat(2, 2, CV_8UC2, cv::Scalar::all(9)), picture, "test"));
  EXPECT_EQ(engine::Log::Lines().size(), 1u) << "one line per stream, not per frame";
  EXPECT_EQ(picture.Width(), 4);

  struct Case {
    cv::Mat frame;
    glm::vec4 expected;
  };
  for (const Case& c : {Case{cv::Mat(3, 5, CV_16UC1, cv::Scalar::all(65535)), {1, 1, 1, 1}},
                        Case{cv::Mat(3, 5, CV_32FC3, cv::Scalar(0, 0, 1.0)), {1, 0, 0, 1}},
                        Case{cv::Mat(3, 5, CV_8UC4, cv::Scalar(0, 255, 0, 0)), {0, 1, 0, 1}}}) {
    ASSERT_TRUE(converter.Convert(c.frame, picture, "test"));
    EXPECT_EQ(picture.Format(), engine::TextureFormat::RGB24);
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 3);
    EXPECT_EQ(picture.GetPixel(4, 2), c.expected);
  }
  engine::Log::SetEcho(stderr);
}

}  // namespace
