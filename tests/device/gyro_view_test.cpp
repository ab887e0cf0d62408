// The gyroscope-driven views: the tyre sphere's tilt from gravity at a mode choice, its turn
// by the rotation rate only while the rate is changing (not in a steady turn, not in a jolt),
// its reset, a device without a gyroscope or a camera, and the camera following the attitude.
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/device/gyro_trace.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"
#include "view/gyro_camera.hpp"
#include "view/gyro_control.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "tests/support/temp_folder.hpp"

namespace {

constexpr double kStep = 0.01;  // one physics step per frame

float Signed(float degrees) { return degrees > 180 ? degrees - 360 : degrees; }

/// GyroControl on its own small scene: a rig holding the sphere with the tyres in it, the
/// camera container, and the control at the player's eye.
struct GyroRig {
  explicit GyroRig(bool withGyroscope, std::vector<engine::CameraDevice> cameraList = {}) {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    engine.SetClock(std::make_unique<engine::SimulatedClock>(kStep));
    engine.time.fixedDeltaTime = static_cast<float>(kStep);
    std::unique_ptr<engine::GyroTrace> source;
    if (withGyroscope) {
      source = std::make_unique<engine::GyroTrace>();
      trace = source.get();
    }
    engine.Provide(std::make_unique<engine::Gyroscope>(engine, std::move(source)));
    auto& cameras = engine.Provide(std::make_unique<engine::Cameras>(engine));
    for (const engine::CameraDevice& device : cameraList) cameras.AddFileCamera(device.name, still, device.isFrontFacing);

    engine.Build([&] {
      rig = &engine.CreateObject("Rig").transform;
      sphere = &engine.CreateObject("Sphere").transform;
      sphere->SetPosition({0, 1.4f, -1.5f});
      tyres = &engine.CreateObject("Tyres", sphere).transform;
      tyres->SetPosition({0, 0, 11});
      container = &engine.CreateObject("CameraContainer").transform;
      engine::GameObject& object = engine.CreateObject("GyroControl");
      object.transform.SetPosition({0, 1.4f, -1.5f});
      control = &object.AddComponent<GyroControl>();
      control->cameraContainer = container;
      control->tyres = tyres;
      control->tyresParent = rig;
      control->sphere = sphere;
      control->roatationValue = &engine.CreateObject("Label").AddComponent<engine::Text>();
      control->backCamName = "Scene Camera";
    });
    engine.Frame();  // the control starts
  }

  /// Gives the rate each following physics step reads, one value per step, then runs them.
  void RunRates(const std::vector<glm::vec3>& rates) {
    for (std::size_t i = 0; i < rates.size(); ++i)
      trace->Add({engine.time.time + kStep * (static_cast<double>(i) + 0.5), engine::GyroQuantity::Rate, {rates[i], 0}});
    for (std::size_t i = 0; i < rates.size(); ++i) engine.Frame();
  }

  TempFolder folder;
  std::filesystem::path still = [this] {
    const auto file = folder.Path() / "still.png";
    cv::imwrite(file.string(), cv::Mat(12, 16, CV_8UC3, cv::Scalar(10, 20, 30)));
    return file;
  }();
  engine::Engine engine;
  engine::GyroTrace* trace = nullptr;
  engine::Transform* rig = nullptr;
  engine::Transform* sphere = nullptr;
  engine::Transform* tyres = nullptr;
  engine::Transform* container = nullptr;
  GyroControl* control = nullptr;
};

TEST(GyroControl, StartHidesTheTyresMovesUnderTheContainerAndShowsTheFirstCameraFullScreen) {
  GyroRig scene(true, {{"Back", false}, {"Selfie", true}});
  GyroControl& control = *scene.control;
  EXPECT_FALSE(scene.tyres->gameObject().activeSelf());
  EXPECT_EQ(control.transform().Parent(), scene.container);
  EXPECT_EQ(scene.container->Position(), glm::vec3(0, 1.4f, -1.5f));
  EXPECT_EQ(control.transform().Position(), glm::vec3(0, 1.4f, -1.5f));
  EXPECT_TRUE(control.gyroEnabled);
  EXPECT_TRUE(scene.engine.Get<engine::Gyroscope>().enabled);
  EXPECT_EQ(control.backCamName, "Back");
  ASSERT_TRUE(control.cameraTexture);
  EXPECT_TRUE(control.cameraTexture->IsPlaying());
  EXPECT_EQ(control.cameraTexture->requestedWidth, 10000);
  EXPECT_EQ(control.cameraTexture->requestedFPS, 30);
  ASSERT_TRUE(control.cameraImage);
  EXPECT_EQ(control.cameraImage->texture, control.cameraTexture->Picture());
  EXPECT_EQ(control.cameraImage->texture->Width(), 16) << "the picture arrived in the first frame";
  const engine::Rect rect = control.gameObject().GetComponent<engine::RectTransform>()->ScreenRect();
  EXPECT_EQ(rect.min, glm::vec2(0, 0));
  EXPECT_EQ(rect.max, glm::vec2(scene.engine.screenSize));
}

TEST(GyroControl, WithoutCamerasNothingIsOpenedAndNoPictureShows) {
  GyroRig scene(true);
  EXPECT_EQ(scene.control->backCamName, "Scene Camera");
  EXPECT_FALSE(scene.control->cameraTexture);
  EXPECT_FALSE(scene.control->cameraImage->enabled());
  EXPECT_FALSE(engine::Log::Contains("no camera named"));
}

TEST(GyroControl, AModeChoiceTiltsTheSphereByGravityWhenThePhoneLeansFarEnough) {
  struct Case {
    float gravityY;
    float expectedTilt;  // local X, degrees
  };
  constexpr float kSceneTilt = 10;  // the sphere's tilt before the choice
  for (const Case& c : {Case{-1.0f, 0}, Case{-0.5f, -40}, Case{-0.3f, -56}, Case{-0.2f, kSceneTilt},
                        Case{0.4f, kSceneTilt}}) {
    SCOPED_TRACE(c.gravityY);
    GyroRig scene(true);
    scene.trace->Add({0, engine::GyroQuantity::Gravity, {0, c.gravityY, -0.5f, 0}});
    scene.sphere->SetLocalEulerAngles({kSceneTilt, 0, 0});
    scene.control->DelayedStart();
    EXPECT_TRUE(scene.tyres->gameObject().activeSelf());
    EXPECT_EQ(scene.sphere->Parent(), scene.rig);
    EXPECT_TRUE(scene.control->startRotation);
    EXPECT_NEAR(Signed(scene.sphere->LocalEulerAngles().x), c.expectedTilt, 1e-3f);
    EXPECT_EQ(scene.control->resetOrientation, scene.sphere->Rotation());
    scene.engine.Frame();
    EXPECT_NEAR(Signed(std::stof(scene.control->roatationValue->text)), c.expectedTilt, 1e-3f);
  }
}

TEST(GyroControl, TheSphereTurnsOnlyWhileTheRateIsChangingNeitherInASteadyTurnNorInAJolt) {
  struct Case {
    const char* name;
    std::vector<float> rates;  // about the y axis, one per physics step, radians per second
    float turn;                // degrees about the world's y axis in all
  };
  for (const Case& c : {
           Case{"a steady turn moves only at its first step", {0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, 0.3f},
           Case{"a turn speeding up moves at every step", {0.1f, 0.13f, 0.16f, 0.19f}, 0.58f},
           Case{"changes of 0.017 or less move nothing", {0.017f, 0.03f, 0.04f, 0.05f}, 0},
           Case{"a jolt of 0.5 or more moves nothing", {0, 0.5f, 0.5f, 1.2f}, 0},
           Case{"slowing down moves too", {0.4f, 0.2f, 0.0f}, 0.6f},
       }) {
    SCOPED_TRACE(c.name);
    GyroRig scene(true);
    scene.control->DelayedStart();
    const glm::quat start = scene.sphere->Rotation();
    std::vector<glm::vec3> rates;
    for (float rate : c.rates) rates.push_back({0, rate, 0});
    scene.RunRates(rates);
    const glm::quat turned = scene.sphere->Rotation() * glm::inverse(start);
    EXPECT_NEAR(Signed(engine::Transform::ToEuler(turned).y), c.turn, 1e-3f);
    EXPECT_EQ(scene.control->prevRotation, rates.back());
  }
}

TEST(GyroControl, TheRateTurnsAboutTheWorldAxesAndResetTyresUndoesIt) {
  GyroRig scene(true);
  scene.trace->Add({0, engine::GyroQuantity::Gravity, {0, -0.5f, -0.8f, 0}});
  scene.control->DelayedStart();
  const glm::quat stored = scene.control->resetOrientation;
  scene.RunRates({{0.2f, 0.1f, 0.3f}, {0, 0, 0}, {0.1f, 0.3f, 0}});
  // Each turn is Euler(x, y, 0) of the rate taken as degrees, applied in world axes; z is ignored.
  const glm::quat expected = engine::Transform::Euler({0.1f, 0.3f, 0}) * engine::Transform::Euler({0.2f, 0.1f, 0}) * stored;
  EXPECT_NEAR(std::abs(glm::dot(scene.sphere->Rotation(), expected)), 1.0f, 1e-6f);
  scene.control->ResetTyres();
  EXPECT_NEAR(std::abs(glm::dot(scene.sphere->Rotation(), stored)), 1.0f, 1e-6f);

  // A later mode choice takes a new orientation to return to.
  scene.trace->Add({scene.engine.time.time, engine::GyroQuantity::Gravity, {0, -0.9f, -0.1f, 0}});
  scene.engine.Frame();
  scene.control->DelayedStart();
  EXPECT_NE(scene.control->resetOrientation, stored);
}

TEST(GyroControl, WithoutAGyroscopeNothingTurnsByItselfButTheControlsStillWork) {
  GyroRig scene(false);
  GyroControl& control = *scene.control;
  EXPECT_FALSE(control.gyroEnabled);
  EXPECT_EQ(control.gyro, nullptr);
  scene.sphere->SetLocalEulerAngles({12, 0, 0});
  control.DelayedStart();
  EXPECT_TRUE(scene.tyres->gameObject().activeSelf());
  EXPECT_NEAR(scene.sphere->LocalEulerAngles().x, 12, 1e-4f) << "no gravity, no tilt";
  EXPECT_EQ(control.resetOrientation, scene.sphere->Rotation());
  const glm::quat stored = control.resetOrientation;
  scene.engine.RunFor(0.5);
  EXPECT_EQ(scene.sphere->Rotation(), stored);
  EXPECT_EQ(control.roatationValue->text, "") << "the label is fed only while the gyroscope turns the sphere";

  control.MoveUp();
  EXPECT_NEAR(scene.sphere->LocalEulerAngles().x, 7, 1e-4f);
  control.MoveDown();
  control.MoveDown();
  EXPECT_NEAR(scene.sphere->LocalEulerAngles().x, 17, 1e-4f);
  control.ResetTyres();
  EXPECT_NEAR(std::abs(glm::dot(scene.sphere->Rotation(), stored)), 1.0f, 1e-6f);
}

/// A camera with GyroCamera, yawed 40° to start with, fed attitudes by a trace.
struct GyroCameraRig {
  GyroCameraRig() {
    engine::Log::SetEcho(nullptr);
    engine.SetClock(std::make_unique<engine::SimulatedClock>(kStep));
    auto source = std::make_unique<engine::GyroTrace>();
    trace = source.get();
    engine.Provide(std::make_unique<engine::Gyroscope>(engine, std::move(source)));
    camera = &engine.CreateObject("Camera").transform;
    camera->SetPosition({0, 1.5f, -3});
    camera->SetRotation(engine::Transform::Euler({0, 40, 0}));
    gyroCamera = &camera->gameObject().AddComponent<GyroCamera>();
  }
  /// Where the camera looks, as yaw and pitch in degrees (pitch up positive).
  glm::vec2 Heading() const {
    const glm::vec3 forward = camera->Forward();
    return {glm::degrees(std::atan2(forward.x, forward.z)), glm::degrees(std::asin(forward.y))};
  }

  engine::Engine engine;
  engine::GyroTrace* trace = nullptr;
  engine::Transform* camera = nullptr;
  GyroCamera* gyroCamera = nullptr;
};

/// The attitude of an upright phone turned `yaw` degrees left about the vertical.
glm::vec4 UprightTurnedLeft(float yaw) {
  const glm::quat q = glm::angleAxis(glm::radians(yaw), glm::vec3(0, 0, 1)) * engine::UprightAttitude();
  return {q.x, q.y, q.z, q.w};
}

TEST(GyroCamera, FollowsTheAttitudeAndTheCalibrationLinesThePhoneUpWithTheStartingYaw) {
  GyroCameraRig scene;
  scene.trace->Add({0, engine::GyroQuantity::Attitude, UprightTurnedLeft(0)});
  scene.engine.Frame();
  EXPECT_EQ(scene.engine.time.targetFrameRate, 60);
  EXPECT_NEAR(scene.gyroCamera->_initialYAngle, 40, 1e-3f);
  ASSERT_NE(scene.gyroCamera->_rawGyroRotation, nullptr);
  EXPECT_EQ(scene.gyroCamera->_rawGyroRotation->gameObject().name, "GyroRaw");
  EXPECT_EQ(scene.gyroCamera->_rawGyroRotation->Parent(), scene.camera->Parent());

  // Before the calibration the camera heads for the raw attitude: an upright phone looks level, yaw 0.
  scene.engine.RunFor(0.9);
  EXPECT_NEAR(scene.Heading().x, 0, 1.0f);
  EXPECT_NEAR(scene.Heading().y, 0, 0.5f);
  EXPECT_FLOAT_EQ(scene.gyroCamera->_calibrationYAngle, 0);

  // The calibration at 1 s takes the difference off and jumps there in one frame.
  scene.engine.RunFor(0.11);
  EXPECT_NEAR(Signed(scene.gyroCamera->_calibrationYAngle), -40, 0.5f);
  EXPECT_NEAR(scene.Heading().x, 40, 0.5f);
  EXPECT_FLOAT_EQ(scene.gyroCamera->_smoothing, 0.1f) << "smoothing is back after the one frame";

  // The phone turned 30° to the left: the camera turns left (to a smaller yaw), smoothly.
  scene.trace->Add({scene.engine.time.time, engine::GyroQuantity::Attitude, UprightTurnedLeft(30)});
  scene.engine.Frame();
  EXPECT_GT(scene.Heading().x, 36);
  scene.engine.RunFor(2);
  EXPECT_NEAR(scene.Heading().x, 10, 0.5f);
  EXPECT_NEAR(scene.Heading().y, 0, 0.5f);
  EXPECT_NEAR(glm::distance(scene.camera->Position(), glm::vec3(0, 1.5f, -3)), 0, 1e-4f) << "only turned, never moved";
}

TEST(GyroCamera, SetEnabledRecalibratesAndFalseStopsTheCameraFollowing) {
  GyroCameraRig scene;
  scene.trace->Add({0, engine::GyroQuantity::Attitude, UprightTurnedLeft(0)});
  scene.engine.RunFor(1.5);
  scene.trace->Add({scene.engine.time.time, engine::GyroQuantity::Attitude, UprightTurnedLeft(20)});
  scene.engine.Frame();
  scene.gyroCamera->SetEnabled(true);
  scene.engine.RunFor(0.05);
  EXPECT_NEAR(scene.Heading().x, 40, 0.5f) << "the new heading is the starting yaw again";

  scene.gyroCamera->SetEnabled(false);
  EXPECT_FALSE(scene.gyroCamera->enabled());
  const glm::quat held = scene.camera->Rotation();
  scene.trace->Add({scene.engine.time.time, engine::GyroQuantity::Attitude, UprightTurnedLeft(60)});
  scene.engine.RunFor(0.5);
  EXPECT_EQ(scene.camera->Rotation(), held);
}

}  // namespace
