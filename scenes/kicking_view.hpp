// The camera views of the kicking-game scene: the gyroscope-driven tyre view of AR mode
// (GyroControl with its sphere and camera container), the attitude-following non-AR camera
// (GyroCamera) and the camera background seen behind the virtual field (CameraController).
//
// Call BuildKickingView while the kicking-game scene is built, after the field:
//
//   KickingView view = BuildKickingView(engine, {&arRig, &arCamera, &arTyres, &nonARRig,
//                                                &nonARCamera, rotationLabel});
//   canvasManager.gyroControl = view.gyroControl;   // DelayedStart at a mode choice, ResetTyres
//
// Layout: the AR posts and tyres move into "Sphere", an object of the AR rig pivoting at the
// AR camera (the player's eye), so a turn of the phone swings the goal around the player;
// "GyroControl" sits at the AR camera inside "CameraContainer" and shows the camera full
// screen in AR mode. GyroCamera turns the non-AR camera. The "CameraBackground" canvas, in
// the non-AR rig, shows the back camera covering the screen behind the virtual field.
#pragma once

#include "engine/core/engine.hpp"

namespace engine {
class Text;
}
class CameraController;
class GyroCamera;
class GyroControl;

/// The scene objects the views attach to.
struct KickingViewTargets {
  engine::Transform* arRig = nullptr;        ///< the AR camera rig; holds the sphere
  engine::Transform* arCamera = nullptr;     ///< the AR camera; the sphere pivots at it
  engine::Transform* arTyres = nullptr;      ///< the AR posts and tyres; hidden until a mode is chosen
  engine::Transform* nonARRig = nullptr;     ///< the non-AR camera rig; holds the camera background
  engine::Transform* nonARCamera = nullptr;  ///< gets GyroCamera
  engine::Text* rotationLabel = nullptr;     ///< shows the sphere's tilt (optional)
};

struct KickingView {
  GyroControl* gyroControl = nullptr;
  GyroCamera* gyroCamera = nullptr;
  CameraController* cameraController = nullptr;
};

KickingView BuildKickingView(engine::Engine& engine, const KickingViewTargets& targets);
