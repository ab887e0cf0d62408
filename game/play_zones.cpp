/*
 * Turns trigger contacts into events. A zone volume touched by the camera maps its own tag to a
 * zone and raises it on the manager, whose handler, added in Start, switches the floor markers.
 * The tyre volume passes its contacts straight to the canvas manager as a yes or no.
 */
#include "game/play_zones.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/collider.hpp"
#include "ui/canvas_manager.hpp"

#include <optional>
#include <string_view>

namespace {

std::optional<PlayZone> ZoneOfTag(std::string_view tag) {
  if (tag == "PlayZoneLeft") return PlayZone::Left;
  if (tag == "PlayZoneCenter") return PlayZone::Center;
  if (tag == "PlayZoneRight") return PlayZone::Right;
  return std::nullopt;
}

void RaiseTooCloseToTyres(bool isTooClose) {
  if (CanvasManager::Instance) CanvasManager::Instance->TooCloseToTyres.Invoke(isTooClose);
}

}  // namespace

void PlayZoneManager::Start() {
  // The manager listens to its own event, so zone volumes need to know only the event and not the
  // markers.
  UpdatePlayZone.Add([this](PlayZone zone) { OnUpdatePlayZone(zone); });
}

void PlayZoneManager::OnUpdatePlayZone(PlayZone zone) {
  engine::GameObject* shown = zone == PlayZone::Right    ? playZoneRight
                              : zone == PlayZone::Center ? playZoneCenter
                                                         : playZoneLeft;
  // Each marker goes straight to its new state: raised on every physics step, the shown one
  // would otherwise be switched off and on again each time.
  for (engine::GameObject* marker : {playZoneLeft, playZoneCenter, playZoneRight})
    if (marker) marker->SetActive(marker == shown);
}

void PlayZoneCollider::OnTriggerStay(engine::Collider& other) {
  auto* manager = PlayZoneManager::Instance;
  // Until the manager's Start has subscribed there is nobody to tell, and the contact is dropped.
  if (other.gameObject().tag != "Camera" || !manager || !manager->UpdatePlayZone.HasSubscribers()) return;
  if (const auto zone = ZoneOfTag(gameObject().tag)) manager->UpdatePlayZone.Invoke(*zone);
}

void TyreBoundary::OnTriggerStay(engine::Collider& other) {
  const bool isShotPoint = other.gameObject().tag == "ShotPoint";
  if (isShotPoint) engine::Log::Info("Trigger Enter");
  RaiseTooCloseToTyres(isShotPoint);
}

void TyreBoundary::OnTriggerExit(engine::Collider& other) {
  // Just the kick spot's leaving clears the warning; other objects going out change nothing.
  if (other.gameObject().tag != "ShotPoint") return;
  engine::Log::Info("Trigger Exit");
  RaiseTooCloseToTyres(false);
}
