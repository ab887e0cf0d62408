/*
 * Turns a swipe into a kick and keeps one ball waiting on the kick spot. Dragging records start
 * and end, ShootBall launches the ball and lets go of it, and a delayed SpawnNewBall brings the
 * next. The waiting ball has gravity off; switching it on marks a ball as in play, here and in
 * Football. isSpawing keeps a kick from scheduling a spawn while one is pending. The session's
 * events start the cycle and clear the waiting ball at game over.
 */
#include "game/swipe_manager.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/ui/graphic.hpp"
#include "game/football.hpp"
#include "game/session_manager.hpp"
#include "game/shoot.hpp"
#include "game/sound_manager.hpp"
#include "ui/canvas_manager.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {
constexpr const char* kSpawn = "SpawnNewBall";
constexpr double kSpawnAfterKick = 1.5;   // seconds
constexpr double kSpawnAfterStart = 0.5;  // seconds
constexpr double kSpawnAfterDrop = 3.0;   // seconds
constexpr float kWindInterval = 0.15f;    // seconds between wind pushes
}  // namespace

void SwipeManager::Start() {
  // The session must already be registered when this runs; otherwise neither event reaches this
  // class.
  if (auto* session = FieldGoalGame::GameManager::Instance) {
    session->StartGame.Add([this] { OnStartGame(); });
    session->GameOver.Add([this] { OnGameOver(); });
  }
}

void SwipeManager::FixedUpdate() {
  const bool visible = CanvasManager::Instance && CanvasManager::Instance->IsTargetVisible;
  if (swipeRaycast) swipeRaycast->raycastTarget = visible;
  // Just the waiting ball is hidden with the target; a kicked ball has been released and stays as
  // it is.
  if (ball) ball->gameObject().SetActive(visible);
}

void SwipeManager::OnBeginDrag(const engine::PointerEventData&) {
  mouseStartPosition = engine().input.mousePosition();
  startTime = static_cast<float>(engine().time.Now());
}

void SwipeManager::OnDrag(const engine::PointerEventData&) {}

void SwipeManager::OnEndDrag(const engine::PointerEventData&) {
  const glm::vec2 position = engine().input.mousePosition();
  // A swipe that ends lower than it began is not a kick, but ShootBall still drops the ball.
  isValidTouch = mouseStartPosition.y <= position.y;
  // A swipe that ends after the target was lost ends on a hidden ball: the surface ignores it.
  if (!ball || !ball->gameObject().activeSelf()) return;
  // Begin and end can be applied in one frame (a quick flick between two frames): such a
  // swipe took at most a frame, and timing it as zero would launch at an infinite speed.
  const double duration = std::max(engine().time.Now() - startTime, static_cast<double>(engine().time.deltaTime));
  // With no time passed and a zero frame step there is no speed to compute, so the ball stays
  // waiting.
  if (duration <= 0) return;
  dragPower = static_cast<float>((position.y - mouseStartPosition.y) / duration);
  horizontalDrag = static_cast<float>((position.x - mouseStartPosition.x) / duration);
  ShootBall();
}

void SwipeManager::ShootBall() {
  if (!ball) return;
  engine::Rigidbody& body = *ball;
  if (isValidTouch) {
    const float f = tyrePlaceholder ? tyrePlaceholder->Forward().x : 0.0f;
    // A swipe of 300 units up in 0.1 s gives a dragPower of 3000, so y is 1 + 4 = 5 and z is 1 +
    // 14 = 15. The added constants give even a slow swipe a usable arc. With f at 0, a sideways
    // speed of 400 adds 0.1 along x; a turned placeholder adds 15 times its forward x.
    const glm::vec3 velocity{15 * f + horizontalDrag * (f + 1) / 4000, dragPower / 3000 + 4, dragPower / 3000 + 14};
    body.SetVelocity(velocity);
    body.SetAngularVelocity({horizontalDrag, velocity.y, velocity.z});
    if (SoundManager::Instance) SoundManager::Instance->PlayAudio(SoundEffects::ballKick);
    if (auto* football = body.gameObject().GetComponent<Football>()) {
      // The session must know the ball before it can touch anything, or its goal would count as
      // untracked.
      football->BallShot();
      const auto* session = FieldGoalGame::GameManager::Instance;
      football->StartWind(session ? session->Wind() : 0.0f, kWindInterval);
    }
  }
  // Set for failed swipes too: gravity is what Football waits for to start its removal countdown.
  body.useGravity = true;
  // Letting go here stops a second swipe, the visibility switch or game over from acting on a ball
  // in flight.
  ball.reset();
  if (!isSpawing) {
    isSpawing = true;
    Invoke(kSpawn, kSpawnAfterKick, [this] { SpawnNewBall(); });
  }
}

void SwipeManager::SpawnNewBall() {
  auto* session = FieldGoalGame::GameManager::Instance;
  // A spawn scheduled before the game ended can still fire afterwards; this keeps it from putting
  // a ball on the cleared field.
  if (session && session->currentGameState() == GameState::GameOver) {
    engine::Log::Info("SpawnNewBall: game state GameOver, no new ball");
    return;
  }
  // A restart within the spawn delay schedules a second spawn; a second waiting ball would
  // be left floating on the kick spot for good. (A dropped ball, gravity on, is replaced.)
  if (ball && !ball->useGravity) {
    isSpawing = false;
    return;
  }
  if (!ballTemplate || !shotPoint) {
    engine::Log::Error("SwipeManager: no ball template or kick spot in the scene");
    return;
  }
  ball = ballTemplate(shotPoint->transform).GetComponent<engine::Rigidbody>();
  // The kick control is told of each ball spawned here, while dropped balls are not handed to it.
  if (shoot) shoot->SetBall(ball.get());

  // About one spawn in three draws a new wind; the other balls fly with the wind set last.
  if (engine().random.Range(0, 100) % 3 == 0) {
    // The factor set by the difficulty scales the range on both sides: at 0.5 the wind lies within
    // half of WindIntensity, left or right.
    const float most = WindIntensity * WindIntensityFactor;
    const float wind = engine().random.Range(-most, most);
    // Stored before UpdateUI is raised, so that its listeners can read the new wind.
    if (session) session->SetWind(wind);
    if (CanvasManager::Instance) CanvasManager::Instance->UpdateUI.Invoke();
  }
  isSpawing = false;
}

void SwipeManager::SpawnNewBallWithDrop() {
  if (!ballTemplate || !shotPointDrop) {
    engine::Log::Error("SwipeManager: no ball template or drop spot in the scene");
    return;
  }
  ball = ballTemplate(shotPointDrop->transform).GetComponent<engine::Rigidbody>();
  if (ball) ball->useGravity = true;
  // This changes gravity for the whole world, not just for the dropped ball; x and z are kept.
  if (auto* world = engine().Find<engine::PhysicsWorld>()) world->gravity = {world->gravity.x, -2.0f, world->gravity.z};
  // Marked as pending so that a kick of the dropped ball does not schedule another spawn. When the
  // spawn fires, gravity is on and the new ball takes over the reference.
  isSpawing = true;
  Invoke(kSpawn, kSpawnAfterDrop, [this] { SpawnNewBall(); });
}

void SwipeManager::OnStartGame() {
  if (kickPlatform) kickPlatform->SetActive(true);
  Invoke(kSpawn, kSpawnAfterStart, [this] { SpawnNewBall(); });
}

void SwipeManager::OnGameOver() {
  // The object is destroyed through the reference, so this has to come before the reset. Balls
  // already kicked remove themselves.
  if (ball) engine().Destroy(ball->gameObject());
  ball.reset();
  if (kickPlatform) kickPlatform->SetActive(false);
}

void SwipeManager::Dump(nlohmann::json& fields) const {
  fields["ball"] = static_cast<bool>(ball);
  fields["isSpawing"] = isSpawing;
  fields["mouseStartPosition"] = {mouseStartPosition.x, mouseStartPosition.y};
  fields["startTime"] = startTime;
  fields["dragPower"] = dragPower;
  fields["horizontalDrag"] = horizontalDrag;
  fields["isValidTouch"] = isValidTouch;
  fields["WindIntensity"] = WindIntensity;
  fields["WindIntensityFactor"] = WindIntensityFactor;
}
