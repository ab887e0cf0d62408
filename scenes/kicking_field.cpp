// The kicking field. World y is up and the goal lies straight ahead in +z, so the launch
// velocity (15 f + h (f + 1) / 4000, 4 + p / 3000, 14 + p / 3000) m/s flies at it (p and h are
// the vertical and horizontal swipe speeds in px/s, f the x of the goal anchor's forward, 0
// here). Numbers below are as measured in this scene.
//
// Ball. Radius 0.11 m, mass 0.43 kg (a match ball), drag 0.1 /s, bounciness 0.4. A wind w
// pushes with w / 10 N for one 0.008 s step every 0.15 s, 0.0008 w N·s a push, so the ball's
// mass sets how far the wind moves it: at 0.43 kg the four or five pushes before the goal
// move a clean kick 0.0024 m per unit of wind by the time it gets there: 0.25 m at w = 100,
// 0.62 m at 250 (the strongest wind of the easy levels), 0.89 m at 375 (the strongest of the
// middle levels, in off the post), and from about 390 on, a fifth of the hard levels' range,
// the ball hits the post or passes it. The drag takes 7 % off the speed by the goal: it lowers
// the flight a little and leaves the base kick long enough to reach the tyres.
//
// Kick spot "ShotPoint": the ball's centre waits at (0, 0.5, 0), on a tee, above both
// out-of-play levels. Its "ShotPoint" collider is a small box behind the ball (z -0.45 to
// -0.25), where the player stands, so the waiting ball never touches it and a dropped ball
// falls past it.
//
// Goal (one builder, the same in both views): a box of tyres open at the front, 11 m ahead.
//   tyre wall     x ±1.2, y 0 to 1.0, z 10.8 to 11.0: a low kick bounces off it
//   posts         x ±1.0 to ±1.2, y 0 to 3.3, z 10.8 to 13.2: the opening is 2.0 m wide
//   crossbar      y 3.1 to 3.3 over the whole box: the opening is 1.0 to 3.1 m high
//   tyre bed      y 0.6 to 0.8 (a lip of 0.2 m behind the wall keeps a goal from rolling
//                 out) and back tyres z 13.0 to 13.2 (bounciness 0.1, they soak up the kick)
//   "TyreBottom"  trigger inside the box, x ±0.95, y 0.85 to 3.05, z 11.05 to 12.95
// Everything solid carries "Tyres" (a bounce sound). Where kicks arrive at the goal: the base
// kick (4, 14) m/s hits the tyre wall; p = 3000 enters at 1.37 m; the clean swipe p = 6000,
// (0, 6, 16) m/s, at 2.17 m, the middle of the opening; p = 9000 at 2.85 m; p = 10500 hits the
// crossbar and faster ones clear it. Sideways the ball arrives h / 5800 m off centre: h = 5000
// still scores, h = 6000 (1500 px across with 1500 px up, a 45° swipe) hits the post and more
// passes it. A goal comes to rest on the tyre bed, above both out-of-play levels, and so is
// removed 1 s after its scoring contact, as the ball's rule says.
//
// Out of play. Both out-of-play levels lie at y 0.2, just above the floor, and the ball's
// centre comes below that as it comes down on it (it rests at 0.11). AR: the plane
// "DestroyFootBallPlane" has nothing solid under it, so a miss falls through the floor and is
// removed at the step its centre passes the level. Non-AR: "NonARDestroyFootBallPlane" marks
// the level and its box collider (y -0.2 to 0) is the field's solid surface, flush with the
// grass: a miss comes down on the grass, has passed the level by then and rolls in view for
// its 2 s. As the levels agree, a ball still in flight when the view changes meets its own
// level on the other view's surface too. The goal-area bottom ("DestroyerPlane", a trigger
// x ±8, z 7 to 23) lies below both, top at y -0.6: a falling ball's centre is at least 0.69 m
// under the level before it could touch it (at 0.008 s a step, a fall under 80 m/s cannot
// skip that), so the height check always reports the miss first and removes the ball; the
// bottom is a safety net should a plane be missing.
//
// Ground. "Ground" is the visible field of non-AR mode; its box collider is created off and
// stays off: the out-of-play plane's collider is the surface balls land on, in every non-AR
// visit whether or not AR mode came before (entering AR mode switches the ground collider
// off and entering non-AR mode leaves it, so a ground that took part would take part only
// until the first visit to AR mode).
//
// Zones and boundary. The player stands behind the kick spot: three play zones side by side
// (x -4.5 to -1.5 left, -1.5 to 1.5 centre, 1.5 to 4.5 right; z -4 to -0.5; y 0 to 2.5), the
// AR camera (0, 1.4, -1.5) in the centre one with its "Camera" collider. The tyre boundary
// is the space right in front of the AR goal (x ±3, y 0.05 to 3.55, z 8.5 to 10.7): the kick
// spot gets there only when the view has brought the goal within 2.5 m of it. No volume
// overlaps a static collider, which it would report on every step.
//
// Views. The AR rig holds the AR camera (pitched 10° down: the waiting ball and the whole
// goal are in view) and the AR goal, whose anchor steers the kicks. The non-AR rig holds its
// camera (0, 1.5, -3); the non-AR goal, ground and plane are objects of their own, switched
// with it. The scene starts in AR mode.
#include "scenes/kicking_field.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/core/assets.hpp"
#include "engine/core/log.hpp"
#include "engine/physics/collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/renderer.hpp"
#include "engine/ui/graphic.hpp"
#include "game/difficulty_controller.hpp"
#include "game/football.hpp"
#include "game/play_zones.hpp"
#include "game/shoot.hpp"
#include "game/sound_manager.hpp"
#include "game/swipe_manager.hpp"
#include "scenes/art_components.hpp"
#include "scenes/field_art.hpp"
#include "scenes/ui_builder.hpp"
#include "view/non_ar_mode_controller.hpp"

#include <string>

namespace {

using engine::GameObject;

constexpr float kBallRadius = 0.11f;  ///< metres
constexpr float kBallMass = 0.43f;    ///< kilograms
constexpr float kBallDrag = 0.1f;     ///< per second
constexpr float kBallBounciness = 0.4f;
constexpr float kTyresBounciness = 0.5f;
constexpr float kBackTyresBounciness = 0.1f;  ///< they soak up a goal, which then stays in the box
constexpr glm::vec3 kShotPoint{0.0f, 0.5f, 0.0f};
constexpr float kGoalDistance = 11.0f;   ///< metres from the kick spot to the goal's front
constexpr float kOutOfPlayLevel = 0.2f;  ///< metres above the floor

/// An object at `center` with a box collider of `size` (world axes: every parent here is unrotated).
GameObject& CreateBox(engine::Engine& engine, std::string name, engine::Transform* parent, glm::vec3 center,
                      glm::vec3 size, std::string tag, bool isTrigger) {
  GameObject& box = engine.CreateObject(std::move(name), parent);
  box.transform.SetPosition(center);
  box.tag = std::move(tag);
  auto& collider = box.AddComponent<engine::BoxCollider>();
  collider.size = size;
  collider.isTrigger = isTrigger;
  collider.bounciness = kTyresBounciness;
  return box;
}

/// The posts and tyres with their scoring volume, goal-area bottom and tyre boundary, under
/// `root`; returns the goal's anchor, facing +z. The posts, tyres and scoring volume form the
/// group "Tyres", whose renderer bounds the goal for the view's target test; the boundary
/// stays outside it, since hiding the tyres while the player is too close must leave the
/// boundary watching for the player to step back.
engine::Transform& BuildGoal(engine::Engine& engine, GameObject& root) {
  GameObject& tyres = engine.CreateObject("Tyres", &root.transform);
  engine::Transform* parent = &tyres.transform;
  const float z = kGoalDistance;
  tyres.AddComponent<engine::Renderer>().localBounds = {{0, 1.65f, z + 1.0f}, {1.2f, 1.65f, 1.2f}};
  // Each solid part is a stack of tyres, their holes facing along the axis given.
  auto tyreStack = [&](std::string name, glm::vec3 center, glm::vec3 size, int holesAlong, bool frame = false) -> GameObject& {
    GameObject& part = CreateBox(engine, std::move(name), parent, center, size, "Tyres", false);
    DressTyres(part, size, holesAlong, frame);
    return part;
  };
  tyreStack("TyreWall", {0, 0.5f, z - 0.1f}, {2.4f, 1.0f, 0.2f}, 2);
  tyreStack("LeftPost", {-1.1f, 1.65f, z + 1.0f}, {0.2f, 3.3f, 2.4f}, 0, true);
  tyreStack("RightPost", {1.1f, 1.65f, z + 1.0f}, {0.2f, 3.3f, 2.4f}, 0, true);
  tyreStack("Crossbar", {0, 3.2f, z + 1.0f}, {2.4f, 0.2f, 2.4f}, 1, true);
  tyreStack("BackTyres", {0, 1.65f, z + 2.1f}, {2.4f, 3.3f, 0.2f}, 2).GetComponent<engine::BoxCollider>()->bounciness =
      kBackTyresBounciness;
  tyreStack("TyreBed", {0, 0.7f, z + 1.0f}, {2.0f, 0.2f, 2.0f}, 1);
  CreateBox(engine, "ScoringVolume", parent, {0, 1.95f, z + 1.0f}, {1.9f, 2.2f, 1.9f}, "TyreBottom", true);
  tyres.AddComponent<GoalFlash>().opening = {0, 2.05f, z - 0.3f};  // in front of the opening
  CreateBox(engine, "GoalAreaBottom", &root.transform, {0, -0.7f, z + 4.0f}, {16.0f, 0.2f, 16.0f}, "DestroyerPlane",
            true);
  CreateBox(engine, "TyreBoundary", &root.transform, {0, 1.8f, z - 1.4f}, {6.0f, 3.5f, 2.2f}, "Untagged", true)
      .AddComponent<TyreBoundary>();
  GameObject& anchor = engine.CreateObject("TyrePlaceholder", &root.transform);
  anchor.transform.SetPosition({0, 0, z});
  return anchor.transform;
}

engine::Camera& CreateCamera(engine::Engine& engine, std::string name, engine::Transform& parent, glm::vec3 position,
                             float pitch) {
  GameObject& object = engine.CreateObject(std::move(name), &parent);
  object.transform.SetPosition(position);
  object.transform.SetLocalEulerAngles({pitch, 0, 0});
  return object.AddComponent<engine::Camera>();
}

GameObject& CreateBall(engine::Transform& parent, const std::vector<engine::Transform*>& grounds) {
  GameObject& ball = parent.gameObject().engine().CreateObject("FootBall", &parent);
  auto& body = ball.AddComponent<engine::Rigidbody>();
  body.mass = kBallMass;
  body.drag = kBallDrag;
  body.useGravity = false;
  auto& sphere = ball.AddComponent<engine::SphereCollider>();
  sphere.radius = kBallRadius;
  sphere.bounciness = kBallBounciness;
  ball.AddComponent<Football>();
  DressBall(ball, kBallRadius);
  auto& shadow = ball.AddComponent<BallShadow>();
  shadow.grounds = grounds;
  shadow.radius = kBallRadius;
  ball.AddComponent<BallTrail>().radius = kBallRadius;
  return ball;
}

/// A sound effect of the module's assets, shared through the asset cache.
std::shared_ptr<const engine::AudioClip> LoadSound(engine::Engine& engine, const std::string& name) {
  auto* assets = engine.Find<engine::Assets>();
  if (!assets) {
    engine::Log::Error("kicking field: no asset service, the game plays without sound effects");
    return nullptr;
  }
  return assets->Load<const engine::AudioClip>(assets->Resolve("sounds/" + name + ".wav").string(),
                                               [](const std::string& file) { return engine::AudioClip::Load(file); });
}

void BuildSoundManager(engine::Engine& engine) {
  GameObject& object = engine.CreateObject("SoundManager");
  auto& sounds = object.AddComponent<SoundManager>();
  sounds.audioSource = &object.AddComponent<engine::AudioSource>();
  sounds.backgroundAudioSource = &object.AddComponent<engine::AudioSource>();
  sounds.crowdAudioSource = &object.AddComponent<engine::AudioSource>();
  sounds.crowdAudioSource->volume = 0.8f;
  sounds.ballKick = LoadSound(engine, "kick");
  sounds.ballBounce = LoadSound(engine, "bounce");
  sounds.ballScore = LoadSound(engine, "score");
  sounds.crowdScore = LoadSound(engine, "crowd");
}

void BuildPlayZones(engine::Engine& engine) {
  auto& manager = engine.CreateObject("PlayZones").AddComponent<PlayZoneManager>();
  engine::Transform* parent = &manager.transform();
  struct Zone {
    const char* tag;
    float x;
    GameObject** marker;
  };
  for (const Zone& zone : {Zone{"PlayZoneLeft", -3.0f, &manager.playZoneLeft},
                           Zone{"PlayZoneCenter", 0.0f, &manager.playZoneCenter},
                           Zone{"PlayZoneRight", 3.0f, &manager.playZoneRight}}) {
    GameObject& volume =
        CreateBox(engine, zone.tag, parent, {zone.x, 1.25f, -2.25f}, {3.0f, 2.5f, 3.5f}, zone.tag, true);
    volume.AddComponent<PlayZoneCollider>();
    GameObject& marker = engine.CreateObject(std::string(zone.tag) + "Marker", &volume.transform);
    marker.transform.SetPosition({zone.x, 0.0f, -2.25f});
    marker.SetActive(false);
    *zone.marker = &marker;
  }
}

}  // namespace

void BuildKickingField(engine::Engine& engine) {
  GameObject& shotPoint = CreateBox(engine, "ShotPoint", nullptr, kShotPoint, {0.4f, 0.4f, 0.2f}, "ShotPoint", false);
  shotPoint.GetComponent<engine::BoxCollider>()->center = {0, 0, -0.35f};
  GameObject& shotPointDrop = engine.CreateObject("ShotPointDrop");
  shotPointDrop.transform.SetPosition({0, 2.5f, 0});
  GameObject& kickPlatform = engine.CreateObject("KickPlatform");
  kickPlatform.transform.SetPosition({0, 0.2f, 0});
  DressKickPlatform(kickPlatform, 0.2f);
  kickPlatform.SetActive(false);
  engine.CreateObject("DestroyFootBallPlane").transform.SetPosition({0, kOutOfPlayLevel, kGoalDistance});

  GameObject& arRig = engine.CreateObject("ARCameraRig");
  engine::Camera& arCamera = CreateCamera(engine, "ARCamera", arRig.transform, {0, 1.4f, -1.5f}, 10.0f);
  arCamera.gameObject().tag = "Camera";
  arCamera.gameObject().AddComponent<engine::SphereCollider>().radius = 0.15f;
  GameObject& arTyres = engine.CreateObject("ARTyres", &arRig.transform);
  engine::Transform& tyrePlaceholder = BuildGoal(engine, arTyres);
  // The AR view's own ground, turning with its goal, for when no camera picture shows the real one.
  GameObject& arGround = engine.CreateObject("ARGround", &arTyres.transform);
  arGround.transform.SetPosition({0, 0, kGoalDistance});
  DressGrass(arGround, {80.0f, 120.0f}, 0.0f);

  GameObject& nonARRig = engine.CreateObject("NonARCameraRig");
  engine::Camera& nonARCamera = CreateCamera(engine, "NonARCamera", nonARRig.transform, {0, 1.5f, -3.0f}, 8.0f);
  GameObject& nonARTyres = engine.CreateObject("NonARTyres");
  BuildGoal(engine, nonARTyres);
  GameObject& ground =
      CreateBox(engine, "Ground", nullptr, {0, 0, kGoalDistance}, {40.0f, 0.2f, 60.0f}, "Untagged", false);
  auto& groundCollider = *ground.GetComponent<engine::BoxCollider>();
  groundCollider.center = {0, -0.1f, 0};
  groundCollider.SetEnabled(false);
  DressGrass(ground, {40.0f, 60.0f}, 0.0f);
  GameObject& nonARPlane = CreateBox(engine, "NonARDestroyFootBallPlane", nullptr, {0, kOutOfPlayLevel, kGoalDistance},
                                     {40.0f, 0.2f, 60.0f}, "Untagged", false);
  auto& planeCollider = *nonARPlane.GetComponent<engine::BoxCollider>();
  planeCollider.center = {0, -0.3f, 0};
  planeCollider.SetEnabled(false);
  for (GameObject* nonAR : {&nonARRig, &nonARTyres, &ground, &nonARPlane}) nonAR->SetActive(false);

  AddSun(engine);
  BuildPlayZones(engine);
  BuildSoundManager(engine);
  auto& shoot = engine.CreateObject("KickControl").AddComponent<Shoot>();

  GameObject& surface = CreateCanvas(engine, "SwipeRaycast");
  auto& image = surface.AddComponent<engine::Image>();
  image.color = {1, 1, 1, 0};  // the surface only takes touches; nothing of it is drawn
  image.raycastTarget = false;  // until the target is first in view
  auto& swipe = surface.AddComponent<SwipeManager>();
  swipe.shotPoint = &shotPoint;
  swipe.kickPlatform = &kickPlatform;
  swipe.shotPointDrop = &shotPointDrop;
  swipe.ballTemplate = [grounds = std::vector<engine::Transform*>{&arGround.transform, &ground.transform}](
                           engine::Transform& parent) -> GameObject& { return CreateBall(parent, grounds); };
  swipe.swipeRaycast = &image;
  swipe.shoot = &shoot;
  swipe.tyrePlaceholder = &tyrePlaceholder;
  swipe.Tyres = &arTyres.transform;
  swipe.Camera = &arCamera;
  swipe.ARCamera = &arCamera;
  swipe.NonARCamera = &nonARCamera;
  swipe.WindIntensityFactor = 0.5f;  // the easy levels' multiplier, until the level first changes

  engine.CreateObject("DifficultyController").AddComponent<DifficultyController>().swipeManager = &swipe;

  auto& views = engine.CreateObject("NonARModeController").AddComponent<NonARModeController>();
  views.ARCameraObject = &arRig;
  views.NonARCameraObject = &nonARRig;
  views.swipeManager = &swipe;
  views.ARTyres = &arTyres.transform;
  views.NonARTyres = &nonARTyres.transform;
  views.NonARCamera = &nonARCamera;
  views.ARCamera = &arCamera;
  views.ground = &ground.transform;
  views.nonARDestroyerPlane = &nonARPlane.transform;
}
