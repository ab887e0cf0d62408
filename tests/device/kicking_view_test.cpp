// The camera views in the kicking-game scene, as BuildKickingView lays them out: the goal is
// hidden until a mode is chosen, turning the phone swings it out of the AR camera's view and
// resetting brings it back, and the non-AR view shows the back camera behind the field.
#include "engine/device/cameras.hpp"
#include "engine/device/gyro_trace.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/ratio_fitter.hpp"
#include "engine/ui/graphic.hpp"
#include "scenes/kicking_view.hpp"
#include "scenes/module_services.hpp"
#include "tests/support/kicking_scene.hpp"
#include "tests/support/temp_folder.hpp"
#include "view/camera_controller.hpp"
#include "view/gyro_camera.hpp"
#include "view/gyro_control.hpp"
#include "view/non_ar_mode_controller.hpp"
#include "ui/canvas_manager.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace {

class KickingSceneView : public ::testing::Test {
protected:
  KickingSceneView()
      : scene(1, [this](ModuleServices& services) {
          cv::imwrite((folder.Path() / "back.png").string(), cv::Mat(720, 1280, CV_8UC3, cv::Scalar(40, 90, 20)));
          services.cameraFile = folder.Path() / "back.png";
          services.gyroSamples = {{0, engine::GyroQuantity::Rate, {0, 0, 0, 0}}};  // a gyroscope, at rest
        }) {
    trace = dynamic_cast<engine::GyroTrace*>(scene.engine.Get<engine::Gyroscope>().Source());
    wall = &scene.Object("TyreWall").AddComponent<engine::Renderer>();
    wall->localBounds.extents = {1.2f, 0.5f, 0.1f};
    // The scene's own views, as its builder placed them.
    view.gyroControl = CanvasManager::Instance->gyroControl;
    view.gyroCamera = scene.Object("NonARCamera").GetComponent<GyroCamera>();
    view.cameraController = scene.Object("CameraBackground").GetComponent<CameraController>();
  }
  /// A hand turning the phone to the left for `seconds`: the rate wavers between 1.0 and
  /// 1.3 rad/s from one physics step to the next.
  void TurnLeft(double seconds) {
    const double step = scene.engine.time.fixedDeltaTime;
    const double start = scene.engine.time.fixedTime + step / 2;
    for (int i = 0; i * step < seconds; ++i)
      trace->Add({start + i * step, engine::GyroQuantity::Rate, {0, i % 2 ? 1.3f : 1.0f, 0, 0}});
    trace->Add({start + seconds, engine::GyroQuantity::Rate, {0, 0, 0, 0}});
    scene.engine.RunFor(seconds + 0.1);
  }

  TempFolder folder;
  KickingScene scene;
  engine::GyroTrace* trace = nullptr;
  engine::Renderer* wall = nullptr;
  KickingView view;
};

TEST_F(KickingSceneView, TurningThePhoneTakesTheGoalOutOfViewAndResetBringsItBack) {
  GyroControl& control = *view.gyroControl;
  EXPECT_TRUE(control.gyroEnabled);
  EXPECT_EQ(control.backCamName, kVirtualCameraName);
  EXPECT_TRUE(control.cameraTexture->IsPlaying());

  control.DelayedStart();  // an upright phone: no tilt
  EXPECT_TRUE(scene.Object("ARTyres").activeSelf());
  scene.engine.Frame();
  EXPECT_TRUE(wall->IsVisibleToAnyCamera());

  TurnLeft(0.5);
  const float yaw = scene.Object("Sphere").transform.LocalEulerAngles().y;
  EXPECT_GT(yaw, 40.0f);
  EXPECT_LT(yaw, 90.0f);
  EXPECT_FALSE(wall->IsVisibleToAnyCamera());

  control.ResetTyres();
  scene.engine.Frame();
  EXPECT_TRUE(wall->IsVisibleToAnyCamera());
}

TEST_F(KickingSceneView, TheNonARViewFollowsTheAttitudeWithTheBackCameraBehindTheField) {
  EXPECT_FALSE(view.cameraController->camAvailable) << "its rig is off in AR mode";
  NonARModeController::Instance->StartNonARMode.Invoke();
  scene.engine.RunFor(0.1);
  CameraController& background = *view.cameraController;
  EXPECT_TRUE(background.camAvailable);
  EXPECT_EQ(background.backCam->DeviceName(), kVirtualCameraName);
  EXPECT_NEAR(background.fit->aspectRatio, 1280.0f / 720.0f, 1e-6f);
  EXPECT_EQ(background.background->texture->Width(), 1280);
  ASSERT_NE(view.gyroCamera->_rawGyroRotation, nullptr);
  EXPECT_EQ(view.gyroCamera->_rawGyroRotation->Parent(), &scene.Object("NonARCameraRig").transform);
}

}  // namespace
