#include "game/football.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "game/session_manager.hpp"
#include "game/sound_manager.hpp"
#include "view/non_ar_mode_controller.hpp"

#include <nlohmann/json.hpp>

namespace {
constexpr int kWindPushes = 20;
constexpr double kRemoveAfterGoal = 1.0;  // seconds
constexpr double kRemoveAfterMiss = 2.0;  // seconds: the ball stays in view a while
// Seconds from the kick (or drop) after which a ball goes whatever happened: one that no rule
// removes (no out-of-play plane found, or lodged where no contact or height decides it) does
// not pile up. Every kick of this scene is decided well within it.
constexpr double kLongestPlay = 10.0;
constexpr const char* kDelayedDestroy = "DelayedDestroy";
}  // namespace

void Football::Start() {
  // The mode is read once: a ball keeps the plane of the mode it was created in.
  const bool arMode = !NonARModeController::Instance || NonARModeController::Instance->IsARMode;
  const char* planeName = arMode ? "DestroyFootBallPlane" : "NonARDestroyFootBallPlane";
  engine::GameObject* plane = engine().Find(planeName);
  if (!plane) {
    engine::Log::Warning(std::string("Football: no ") + planeName + " in the scene, the height check is off");
    return;
  }
  (arMode ? DestroyerPlane : NonARDestroyerPlane) = &plane->transform;
}

void Football::FixedUpdate() {
  if (!inPlay) {
    // A ball waits on the kick spot without gravity; kicked or dropped, it falls.
    if (const auto* body = gameObject().GetComponent<engine::Rigidbody>(); body && body->useGravity) {
      inPlay = true;
      Invoke(kDelayedDestroy, kLongestPlay, [this] { DelayedDestroy(); });
    }
  }
  if (hitGoalBottom) return;
  engine::Transform* plane = DestroyerPlane ? DestroyerPlane.get() : NonARDestroyerPlane.get();
  if (!plane || transform().Position().y >= plane->Position().y) return;
  hitGoalBottom = true;
  if (auto* session = FieldGoalGame::GameManager::Instance) session->GoalAreaBottomReceived(Id());
  if (DestroyerPlane) {
    engine().Destroy(gameObject());
  } else {
    Invoke(kDelayedDestroy, kRemoveAfterMiss, [this] { DelayedDestroy(); });
  }
}

void Football::OnTriggerEnter(engine::Collider& other) { OnContact(other.gameObject(), true); }

void Football::OnCollisionEnter(const engine::Collision& collision) { OnContact(collision.gameObject(), false); }

void Football::OnCollisionStay(const engine::Collision& collision) {
  if (collision.gameObject().tag == "TyreBottom") OnScoringContact();
}

void Football::OnContact(const engine::GameObject& other, bool isTrigger) {
  if (other.tag == "TyreBottom") {
    OnScoringContact();
  } else if (other.tag == "Tyres") {
    if (SoundManager::Instance) SoundManager::Instance->PlayAudio(SoundEffects::ballBounce);
  } else if (other.tag == "DestroyerPlane" && !hitGoalBottom) {
    hitGoalBottom = true;
    if (auto* session = FieldGoalGame::GameManager::Instance) session->GoalAreaBottomReceived(Id());
    if (isTrigger) engine::Log::Info("GoalAreaBottom");
    // The height check no longer looks at a ball whose miss is reported, so it goes from here.
    Invoke(kDelayedDestroy, kRemoveAfterMiss, [this] { DelayedDestroy(); });
  }
}

void Football::OnScoringContact() {
  if (!scored) {
    scored = true;
    if (auto* session = FieldGoalGame::GameManager::Instance) session->UpdateScore.Invoke(Id());
  }
  Invoke(kDelayedDestroy, kRemoveAfterGoal, [this] { DelayedDestroy(); });
}

void Football::BallShot() {
  if (auto* session = FieldGoalGame::GameManager::Instance) session->LookForFootBall(Id());
}

void Football::StartWind(float wind, float windInterval) { StartCoroutine(ApplyWind(wind, windInterval)); }

engine::Routine Football::ApplyWind(float wind, float windInterval) {
  for (pushCount = kWindPushes; pushCount > 0; --pushCount) {
    co_await engine::WaitForSeconds{windInterval};
    if (auto* body = gameObject().GetComponent<engine::Rigidbody>())
      body->AddForce({wind / 10, 0.0f, 0.0f}, engine::ForceMode::Force);
  }
}

void Football::DelayedDestroy() { engine().Destroy(gameObject()); }

void Football::Dump(nlohmann::json& fields) const {
  fields["scored"] = scored;
  fields["hitGoalBottom"] = hitGoalBottom;
  fields["pushCount"] = pushCount;
}
