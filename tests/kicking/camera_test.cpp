// Cameras' projection and frustum: what a camera with a given pose, field of view, clipping
// planes and screen shape would show.
#include "engine/core/engine.hpp"
#include "engine/render/camera.hpp"

#include <gtest/gtest.h>

namespace {

class CameraView : public ::testing::Test {
protected:
  void SetUp() override {
    engine.screenSize = {1000, 2000};  // portrait: the horizontal field is the narrow one
    engine::GameObject& object = engine.CreateObject("Camera");
    object.transform.SetPosition({0, 1, -2});
    camera = &object.AddComponent<engine::Camera>();
    camera->nearClipPlane = 0.5f;
    camera->farClipPlane = 50;
  }
  engine::Engine engine;
  engine::Camera* camera = nullptr;
};

TEST_F(CameraView, PointIsVisibleOnlyInsideTheFieldOfViewAndBetweenTheClippingPlanes) {
  // 60° vertically; at aspect 0.5 the horizontal half-angle is atan(tan 30° / 2) = 16.1°.
  const struct {
    glm::vec3 point;
    bool visible;
  } cases[] = {
      {{0, 1, 8}, true},       // straight ahead
      {{0, 1, -5}, false},     // behind
      {{0, 1, -1.6f}, false},  // nearer than the near plane
      {{0, 1, 47}, true},      // 49 m ahead, short of the far plane
      {{0, 1, 49}, false},     // 51 m ahead, beyond it
      {{0, 6.5f, 8}, true},    // 28.8° up
      {{0, 7.5f, 8}, false},   // 33° up
      {{2.7f, 1, 8}, true},    // 15.1° right
      {{3.2f, 1, 8}, false},   // 17.7° right
  };
  for (const auto& c : cases)
    EXPECT_EQ(camera->IsVisible(c.point), c.visible) << c.point.x << ", " << c.point.y << ", " << c.point.z;
}

TEST_F(CameraView, FrustumFollowsThePoseAndTheScreenShape) {
  camera->transform().SetLocalEulerAngles({0, 90, 0});  // turned to look along +x
  EXPECT_TRUE(camera->IsVisible(glm::vec3(8, 1, -2)));
  EXPECT_FALSE(camera->IsVisible(glm::vec3(0, 1, 8)));
  camera->transform().SetLocalEulerAngles({0, 0, 0});
  engine.screenSize = {2000, 1000};  // landscape: now 49° to each side
  EXPECT_NEAR(camera->Aspect(), 2.0f, 1e-6f);
  EXPECT_TRUE(camera->IsVisible(glm::vec3(8, 1, 8)));  // 39.8° right
}

TEST_F(CameraView, BoxIsVisibleWhenAnyPartIsInViewAndNothingIsWhileTheCameraIsOff) {
  EXPECT_TRUE(camera->IsVisible(engine::Bounds{{3.5f, 1, 8}, {1, 1, 1}}));   // its left half in view
  EXPECT_FALSE(camera->IsVisible(engine::Bounds{{6, 1, 8}, {1, 1, 1}}));
  EXPECT_TRUE(camera->IsVisible(engine::Bounds{{0, 1, -2}, {0.1f, 0.1f, 1}}));  // reaches past the near plane
  camera->SetEnabled(false);
  EXPECT_FALSE(camera->IsVisible(glm::vec3(0, 1, 8)));
  camera->SetEnabled(true);
  camera->gameObject().SetActive(false);
  EXPECT_FALSE(camera->IsVisible(glm::vec3(0, 1, 8)));
}

}  // namespace
