/*
 * Per-frame behaviours that follow the state of other objects and write only to visuals: alpha,
 * enabled flags, aspect ratio, and helper objects for shadow, trail and flash. Start creates the
 * helpers once as children of the component's object, and Update, which relies on them, then
 * shows, hides and moves them. The goal effect begins with an event: a score calls Burst, which
 * resets the age that Update advances until the sparks are spent.
 */
#include "scenes/art_components.hpp"

#include "engine/physics/rigidbody.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/material.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/ratio_fitter.hpp"
#include "game/session_manager.hpp"
#include "scenes/field_art.hpp"

#include <algorithm>
#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>

namespace {

constexpr float kTrailSpeed = 5.0f;  ///< m/s; slower balls (rolling, resting, on the tee) leave none

const glm::quat kUpright{1, 0, 0, 0};

}  // namespace

void FadeWith::Update() {
  if (!source) return;
  for (const auto& component : gameObject().Components())
    if (auto* graphic = component->As<engine::Graphic>()) graphic->color.a = source->color.a;
}

void ShownWithoutPicture::Update() {
  if (pictureShown && shown) shown->SetEnabled(!pictureShown());
}

void FitToPicture::Update() {
  const auto* image = gameObject().GetComponent<engine::RawImage>();
  auto* fit = gameObject().GetComponent<engine::AspectRatioFitter>();
  // A texture of zero height is skipped, as it would divide by zero; the fitter then keeps its
  // last ratio.
  if (image && fit && image->texture && image->texture->Height() > 0)
    fit->aspectRatio = static_cast<float>(image->texture->Width()) / static_cast<float>(image->texture->Height());
}

void BallShadow::Start() {
  shadow = &engine().CreateObject("BallShadow", &transform());
  DressShadow(*shadow);
  Update();
}

void BallShadow::Update() {
  engine::Transform* ground = nullptr;
  for (engine::Transform* candidate : grounds)
    if (candidate && candidate->gameObject().ActiveInHierarchy()) {
      ground = candidate;
      break;
    }
  const glm::vec3 ball = transform().Position();
  const glm::vec3 up = ground ? ground->Up() : glm::vec3(0, 1, 0);
  // Signed distance from the ground plane along its up axis, which also works on a tilted ground.
  // With no ground, -1 takes the same hiding path as a ball below the surface.
  const float height = ground ? glm::dot(ball - ground->Position(), up) : -1;
  if (height < 0) {
    shadow->SetActive(false);
    return;
  }
  shadow->SetActive(true);
  // Just above the surface, lying on it; a ball resting on the ground casts one its own size.
  shadow->transform.SetPosition(ball - up * (height - 0.01f));
  shadow->transform.SetRotation(ground->Rotation());
  // With radius 0.11, a ball at height 0.11 gives 0.33 and one at 2.11 gives 0.33 / 1.3, about
  // 0.25.
  const float across = 3.0f * radius / (1.0f + 0.15f * std::max(0.0f, height - radius));
  shadow->transform.localScale = glm::vec3(across, 1, across);
}

void BallTrail::Start() {
  for (int index = 0; index < kLength; ++index) {
    copies[index] = &engine().CreateObject("BallTrail", &transform());
    DressTrailCopy(*copies[index], radius, index, kLength);
    copies[index]->SetActive(false);
  }
}

void BallTrail::Update() {
  const auto* body = gameObject().GetComponent<engine::Rigidbody>();
  const bool flying = body && glm::length(body->velocity()) > kTrailSpeed;
  if (!flying) recorded = 0;
  else {
    // Shifts towards the end, leaving index 0 for the newest position; copying backward is needed
    // because source and destination overlap.
    std::move_backward(history.begin(), history.end() - 1, history.end());
    history[0] = transform().Position();
    recorded = std::min<int>(recorded + 1, history.size());
  }
  for (int index = 0; index < kLength; ++index) {
    // Copy 0 reads entry 1 and copy 7 reads entry 15, the last of 16; a copy appears once its
    // entry has been recorded in this flight.
    const int at = (index + 1) * kFramesApart - 1;
    copies[index]->SetActive(at < recorded);
    if (at < recorded) {
      copies[index]->transform.SetPosition(history[at]);
      // The copies share the ball as their parent, so the first one's local rotation holds
      // them all upright.
      if (index == 0) copies[0]->transform.SetRotation(kUpright);
      else copies[index]->transform.localRotation = copies[0]->transform.localRotation;
    }
  }
}

void GoalFlash::Start() {
  flash = &engine().CreateObject("GoalFlash", &transform());
  flash->transform.localPosition = opening;
  flash->transform.SetLocalEulerAngles({-90, 0, 0});  // the glow's face turned to the player
  flashMaterial = DressFlash(*flash);
  flash->SetActive(false);
  for (int index = 0; index < kSparks; ++index) {
    sparks[index] = &engine().CreateObject("GoalSpark", &transform());
    DressSpark(*sparks[index], index);
    sparks[index]->SetActive(false);
  }
  if (auto* session = FieldGoalGame::GameManager::Instance) {
    // The handler is not removed here, so it checks this reference before it touches the
    // component, which may be gone by then.
    engine::Ref<engine::GameObject> self(&gameObject());
    session->ScoreUpdated += [this, self] {
      if (self.get() && gameObject().ActiveInHierarchy()) Burst();
    };
  }
}

void GoalFlash::Burst() {
  age = 0;
  flash->SetActive(true);
  for (int index = 0; index < kSparks; ++index) {
    // Evenly round the opening, a little towards the player, each at its own speed.
    const float angle = glm::two_pi<float>() * index / kSparks;
    const float speed = 3.0f + (index % 3);
    sparkVelocity[index] = glm::vec3(std::cos(angle) * speed, std::sin(angle) * speed + 2.0f, -1.5f);
    sparks[index]->transform.localPosition = opening;
    sparks[index]->SetActive(true);
  }
  Update();
}

void GoalFlash::Update() {
  if (age < 0) return;
  const float step = engine().time.deltaTime;
  // Half way, at 0.175 s, this is 0.5, giving alpha 0.5 and scale 2.5.
  const float flashLeft = 1.0f - age / kFlashSeconds;
  flash->SetActive(flashLeft > 0);
  if (flashLeft > 0) {
    flashMaterial->color.a = flashLeft;
    flash->transform.localScale = glm::vec3(1.0f + 3.0f * (1.0f - flashLeft));
  }
  const float sparkLeft = 1.0f - age / kSparkSeconds;
  for (int index = 0; index < kSparks; ++index) {
    sparks[index]->SetActive(sparkLeft > 0);
    sparkVelocity[index].y -= 9.81f * step;
    sparks[index]->transform.localPosition += sparkVelocity[index] * step;
    sparks[index]->transform.localScale = glm::vec3(std::max(sparkLeft, 0.0f));
  }
  // The sparks outlast the flash (0.8 s against 0.35 s), so both are already hidden when age goes
  // to -1, and Update returns early until the next burst.
  age = sparkLeft > 0 ? age + step : -1;
}
