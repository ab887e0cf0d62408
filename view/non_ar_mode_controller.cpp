/*
 * Switches the scene between two sets of objects when one of two events is raised. Each handler
 * records the mode, swaps the active camera object, points the swipe manager at that mode's tyres
 * and camera, and shows or hides the non-AR props. Until an event arrives, the scene stays as it
 * was built.
 */
#include "view/non_ar_mode_controller.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/collider.hpp"
#include "game/swipe_manager.hpp"

#include <nlohmann/json.hpp>

namespace {

void SetActive(engine::GameObject* object, bool active) {
  // An unset reference is skipped, so the handlers can run with some objects left out.
  if (object) object->SetActive(active);
}

void SetActive(engine::Transform* transform, bool active) {
  if (transform) transform->gameObject().SetActive(active);
}

void EnableBoxCollider(engine::Transform* transform, bool enabled) {
  if (!transform) return;
  // Objects without a box collider are left alone.
  if (auto* collider = transform->gameObject().GetComponent<engine::BoxCollider>()) collider->SetEnabled(enabled);
}

}  // namespace

void NonARModeController::Start() {
  StartARMode.Add([this] { OnStartARMode(); });
  StartNonARMode.Add([this] { OnStartNonARMode(); });
}

void NonARModeController::OnStartARMode() {
  IsARMode = true;
  SetActive(ARCameraObject, true);
  SetActive(NonARCameraObject, false);
  if (swipeManager) {
    // Tyres and camera are replaced together so that both belong to the same mode. Neither handler
    // changes whether ARTyres is shown.
    swipeManager->Tyres = ARTyres;
    swipeManager->Camera = ARCamera;
  }
  SetActive(ground, false);
  EnableBoxCollider(ground, false);
  SetActive(NonARTyres, false);
  engine::Log::Info("Starting AR Mode");
  SetActive(nonARDestroyerPlane, false);
  EnableBoxCollider(nonARDestroyerPlane, false);
}

void NonARModeController::OnStartNonARMode() {
  IsARMode = false;
  SetActive(ARCameraObject, false);
  SetActive(NonARCameraObject, true);
  if (swipeManager) {
    swipeManager->Tyres = NonARTyres;
    swipeManager->Camera = NonARCamera;
  }
  SetActive(ground, true);
  SetActive(nonARDestroyerPlane, true);
  SetActive(NonARTyres, true);
  // Undoes the disabling done when AR mode starts.
  EnableBoxCollider(nonARDestroyerPlane, true);
  engine::Log::Info("Starting Non-AR Mode");
}

void NonARModeController::Dump(nlohmann::json& fields) const { fields["IsARMode"] = IsARMode; }
