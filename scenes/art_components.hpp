// The small components the generated art needs to move with the game: a picture that fades
// with the screen it is drawn on, what gives way to a camera picture and a picture kept in its
// own shape, a ball's blob shadow and trail, and the burst at the goal
// when a point is scored. None of them touches a collider or a game value; each draws with
// shared meshes and materials. Main thread only; owned by their GameObjects.
#pragma once

#include "engine/core/engine.hpp"

#include <array>
#include <functional>
#include <glm/vec3.hpp>
#include <vector>

namespace engine {
class Graphic;
struct Material;
class Renderer;
}

/// Keeps the alpha of every graphic on its object at `source`'s alpha, so that pictures laid
/// on a screen fade out with it.
class FadeWith : public engine::Component {
public:
  engine::Graphic* source = nullptr;

  void Update() override;
};

/// Enables `shown` (a renderer, a text) only while `pictureShown` says no camera picture shows:
/// the AR view's stand-in for the real ground, the face-paint camera's line saying it has no camera.
class ShownWithoutPicture : public engine::Component {
public:
  std::function<bool()> pictureShown;
  engine::Component* shown = nullptr;

  void Update() override;
};

/// Keeps the aspect-ratio fitter on its object at the shape of the picture its raw image shows,
/// so that a camera picture envelops its parent, cut at two edges, never stretched.
class FitToPicture : public engine::Component {
public:
  void Update() override;
};

/// A soft dark disc on the ground under the ball, smaller the higher the ball flies, so that
/// its height and distance can be judged in flight. It lies on the first of `grounds` that is
/// active (the view's own surface, whose up is its object's y axis) and hides while the ball
/// is below that surface or no ground is active.
class BallShadow : public engine::Component {
public:
  std::vector<engine::Transform*> grounds;
  float radius = 0.11f;  ///< the ball's, metres

  void Start() override;
  void Update() override;

private:
  engine::GameObject* shadow = nullptr;
};

/// Fading copies of the ball at its last positions while it flies faster than a kick's
/// roll, drawn behind it as a trail.
class BallTrail : public engine::Component {
public:
  static constexpr int kLength = 8;      ///< copies drawn
  static constexpr int kFramesApart = 2;  ///< frames of flight between two copies
  float radius = 0.11f;                   ///< the ball's, metres

  void Start() override;
  void Update() override;

private:
  std::array<engine::GameObject*, kLength> copies{};
  std::array<glm::vec3, kLength * kFramesApart> history{};
  int recorded = 0;  ///< positions in `history`, up to its size
};

/// On each point scored while its goal is active: a gold flash in the goal's opening that
/// grows and fades over 0.35 s, and a burst of sparks that fly out and shrink over 0.8 s.
/// `opening` is the middle of the opening in the object's local space.
class GoalFlash : public engine::Component {
public:
  glm::vec3 opening{0.0f};
  static constexpr int kSparks = 16;
  static constexpr float kFlashSeconds = 0.35f;
  static constexpr float kSparkSeconds = 0.8f;

  void Start() override;
  void Update() override;
  /// Starts the flash and the burst now (what a point scored does).
  void Burst();

private:
  engine::GameObject* flash = nullptr;
  std::shared_ptr<engine::Material> flashMaterial;
  std::array<engine::GameObject*, kSparks> sparks{};
  std::array<glm::vec3, kSparks> sparkVelocity{};
  float age = -1;  ///< seconds since the burst; negative when none is showing
};
