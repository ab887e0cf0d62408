// The camera background: which camera it shows (the last back camera; none without one),
// the picture's shape, mirroring and rotation carried to the image, and stopping and
// restarting the display without reopening the camera.
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/device/file_camera.hpp"
#include "engine/ui/ratio_fitter.hpp"
#include "engine/ui/graphic.hpp"
#include "tests/support/temp_folder.hpp"
#include "view/camera_controller.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace {

/// A camera built into a phone turned in its case: it reports its pictures as turned by
/// `angle` and, if so, mirrored, as a phone's camera driver does. The pictures are a file's.
class MountedCamera final : public engine::FrameStream {
public:
  // Takes over the wrapped stream; the angle and mirroring stay fixed for the camera's life.
  MountedCamera(std::unique_ptr<engine::FrameStream> pictures, int angle, bool mirrored)
      : pictures(std::move(pictures)), angle(angle), mirrored(mirrored) {}
  // The pixels pass through unturned. Only the reported angle and mirroring differ, so any turn
  // seen on the image was made by the controller.
  bool Next(double elapsed, engine::Texture& picture) override { return pictures->Next(elapsed, picture); }
  int RotationAngle() const override { return angle; }
  bool VerticallyMirrored() const override { return mirrored; }

private:
  std::unique_ptr<engine::FrameStream> pictures;
  int angle;
  bool mirrored;
};

/// A background image with its fitter and controller, started and run for a frame.
CameraController& Place(engine::Engine& engine) {
  CameraController* controller = nullptr;
  // The controller is added before the image and fitter it points to, so all three are created and
  // wired in one Build call, ahead of the first frame.
  engine.Build([&] {
    engine::GameObject& object = engine.CreateObject("Background");
    controller = &object.AddComponent<CameraController>();
    controller->background = &object.AddComponent<engine::RawImage>();
    controller->fit = &object.AddComponent<engine::AspectRatioFitter>();
  });
  engine.Frame();
  engine.Frame();
  return *controller;
}

// The log is shared by the whole process, so each test silences its echo and clears it first, and
// the destructor puts the echo back. Member order matters: the picture's path needs the folder and
// the cameras need the engine. The folder, declared first, is destroyed last, after the engine
// that may still read from it.
class CameraBackground : public ::testing::Test {
protected:
  CameraBackground() {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    // cv::Mat takes rows before columns, so this is a picture 1280 wide and 720 high.
    cv::imwrite(picture.string(), cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 128, 255)));
  }
  ~CameraBackground() override { engine::Log::SetEcho(stderr); }

  void AddMounted(const std::string& name, bool front, int angle, bool mirrored) {
    // The callback runs when a camera is opened, not when it is added, so the counter tells how
    // many were really opened. It captures the fixture, which must outlive the engine's use of it.
    cameras.AddCamera({name, front}, [this, angle, mirrored](const engine::CameraTexture&) {
      ++opened;
      return std::make_unique<MountedCamera>(engine::OpenFileStream(picture), angle, mirrored);
    });
  }

  CameraController& Start() {
    controller = &Place(engine);
    return *controller;
  }

  TempFolder folder;
  std::filesystem::path picture = folder.Path() / "back.png";
  engine::Engine engine;
  engine::Cameras& cameras = engine.Provide(std::make_unique<engine::Cameras>(engine));
  CameraController* controller = nullptr;
  int opened = 0;
};

TEST_F(CameraBackground, ShowsTheLastBackCameraAtItsAspectRatio) {
  AddMounted("Back Wide", false, 0, false);
  AddMounted("Selfie", true, 0, false);
  // A second back camera after the front one: stopping at the first match would show Back Wide
  // instead. The single opening checked below means the other two were left alone.
  AddMounted("Back Main", false, 0, false);
  CameraController& camera = Start();
  ASSERT_TRUE(camera.backCam);
  EXPECT_EQ(camera.backCam->DeviceName(), "Back Main");
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(camera.camAvailable);
  EXPECT_EQ(camera.backCam->requestedWidth, engine.screenSize.x);
  EXPECT_EQ(camera.backCam->requestedHeight, engine.screenSize.y);
  EXPECT_EQ(camera.background->texture, camera.backCam->Picture());
  // The fitter gets the shape of the picture that arrived, about 1.778, not that of the screen
  // size requested from the camera.
  EXPECT_NEAR(camera.fit->aspectRatio, 1280.0f / 720.0f, 1e-6f);
  EXPECT_EQ(camera.background->transform().localScale, glm::vec3(1));
  EXPECT_TRUE(engine::Log::Contains("CameraController: 3 cameras"));
  EXPECT_TRUE(engine::Log::Contains("Selfie (front-facing)"));
}

TEST_F(CameraBackground, ATurnedOrMirroredPictureTurnsOrFlipsTheImage) {
  struct Case {
    int angle;
    bool mirrored;
    // The image turns against the reported angle, wrapped into one circle: 90 becomes -90, read
    // back as 270, and 270 becomes 90. Mirroring shows up separately, as a negative y scale.
    float z;  // local Euler z of the image, 0..360
    float scaleY;
  };
  for (const Case& c : {Case{90, false, 270, 1}, Case{270, true, 90, -1}, Case{0, true, 0, -1}}) {
    SCOPED_TRACE(c.angle);
    // Hides the fixture's engine, so every case starts with one camera and a new controller; only
    // the picture file is shared.
    engine::Engine engine;
    auto& cameras = engine.Provide(std::make_unique<engine::Cameras>(engine));
    cameras.AddCamera({"Back", false}, [&](const engine::CameraTexture&) {
      return std::make_unique<MountedCamera>(engine::OpenFileStream(picture), c.angle, c.mirrored);
    });
    CameraController* camera = &Place(engine);
    EXPECT_NEAR(camera->background->transform().LocalEulerAngles().z, c.z, 1e-3f);
    EXPECT_EQ(camera->background->transform().localScale, glm::vec3(1, c.scaleY, 1));
  }
}

// Two different failures: no camera at all, which must end the log with an error, and a front
// camera alone, which must not be used as a substitute.
TEST_F(CameraBackground, WithoutABackCameraNothingIsShown) {
  Start();
  EXPECT_FALSE(controller->camAvailable);
  EXPECT_TRUE(engine::Log::Contains("No devices with camera!"));
  EXPECT_EQ(engine::Log::Lines().back().level, engine::LogLevel::Error);

  engine::Engine second;
  // Both engines write to the same log, so the first half's lines are dropped before the second
  // half checks its own.
  engine::Log::Clear();
  auto& frontOnly = second.Provide(std::make_unique<engine::Cameras>(second));
  frontOnly.AddFileCamera("Selfie", picture, true);
  CameraController* camera = &Place(second);
  EXPECT_FALSE(camera->camAvailable);
  EXPECT_FALSE(camera->backCam);
  EXPECT_EQ(camera->background->texture, nullptr);
  EXPECT_TRUE(engine::Log::Contains("Back Camera Not Found"));
  camera->StartCamera();
  EXPECT_FALSE(camera->camAvailable) << "StartCamera starts no camera";
}

TEST_F(CameraBackground, StopAndStartBringBackTheSamePictureWithoutReopeningTheCamera) {
  AddMounted("Back", false, 90, false);
  CameraController& camera = Start();
  // Holding the texture keeps it alive while the image lets go of it, so the later comparison
  // cannot match a new texture at a reused address.
  const std::shared_ptr<engine::Texture> shown = camera.background->texture;
  camera.StopCamera();
  EXPECT_FALSE(camera.camAvailable);
  EXPECT_EQ(camera.background->texture, nullptr);
  EXPECT_TRUE(camera.backCam->IsPlaying()) << "the camera itself keeps running";
  // The camera reports 90, so a controller still updating would set 270 again in the next frame.
  // Staying at 0 shows that it has paused.
  camera.background->transform().SetLocalEulerAngles({0, 0, 0});
  engine.Frame();
  EXPECT_NEAR(camera.background->transform().LocalEulerAngles().z, 0, 1e-4f) << "not kept in step while stopped";
  camera.StartCamera();
  engine.Frame();
  EXPECT_TRUE(camera.camAvailable);
  EXPECT_EQ(camera.background->texture, shown);
  EXPECT_NEAR(camera.background->transform().LocalEulerAngles().z, 270, 1e-3f);
  // Still the one opening from the start: the restart reused the running stream.
  EXPECT_EQ(opened, 1);
}

}  // namespace
