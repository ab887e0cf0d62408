// The road of one kick in the real scene: a swipe on the swipe surface launches the waiting
// ball, the physics flies it, its contacts or its height decide a goal or a miss, the session
// counts it, the sounds play, the ball goes and the next one comes.
#include "engine/core/log.hpp"
#include "engine/physics/physics_world.hpp"
#include "game/difficulty_controller.hpp"
#include "game/shoot.hpp"
#include "tests/support/kicking_scene.hpp"
#include "ui/canvas_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using engine::Ref;
using engine::Rigidbody;

// The tolerance is on the length of the whole difference, not on each component. With an empty
// description gMock words the failure from the matcher's name.
MATCHER_P(Near, expected, "") { return glm::distance(arg, expected) < 1e-3f; }

class Kick : public ::testing::Test {
protected:
  // Reads through the reference, so it must be called while the ball still exists; a test that
  // needs the id after the removal takes it beforehand.
  int Id(const Ref<Rigidbody>& ball) const { return ball->gameObject().GetInstanceID(); }

  // A multimap, as one clip can start several times: count gives the number of starts, and find
  // gives the time of one of them.
  std::multimap<std::string, double> SoundsSince(double time) const {
    std::multimap<std::string, double> sounds;
    for (const auto& played : scene.PlayedSince(time)) sounds.emplace(played.clip, played.time);
    return sounds;
  }

  /// Balls on the kick spot that nobody has kicked or dropped.
  int WaitingBalls() const {
    // Kicked and dropped balls both have gravity switched on, so gravity still being off marks a
    // waiting ball. Children without a body are passed over.
    int waiting = 0;
    for (engine::Transform* child : scene.Object("ShotPoint").transform.Children())
      if (auto* body = child->gameObject().GetComponent<Rigidbody>(); body && !body->useGravity) ++waiting;
    return waiting;
  }

  KickingScene scene;
};

TEST_F(Kick, CleanSwipeWithoutWindScoresOnceAndTheBallGoesOneSecondAfterItsScoringContact) {
  scene.StartGame();
  Ref<Rigidbody> ball = scene.WaitForBall();
  ASSERT_TRUE(ball);
  // Set only once the ball is waiting, because each spawn may draw a new wind and would replace a
  // value set earlier.
  scene.Session().SetWind(0);
  // Negative means no goal yet, which the wait below relies on.
  double scoredAt = -1;
  scene.Session().UpdateScore.Add([&](int) { scoredAt = scene.engine.time.Now(); });

  scene.CleanSwipe();
  const double kickedAt = scene.engine.time.time;
  EXPECT_EQ(scene.Object("TyrePlaceholder").transform.Forward().x, 0.0f);
  // The clean swipe rises at 6000 px/s, so the launch is 6000 / 3000 + 4 = 6 upwards and 6000 /
  // 3000 + 14 = 16 forwards.
  EXPECT_THAT(ball->velocity(), Near(glm::vec3(0, 6, 16)));
  EXPECT_TRUE(ball->useGravity);
  // The swipe controller lets go of the ball at the kick, while the reference held by the test
  // goes on following it.
  EXPECT_FALSE(scene.Swipe().ball);
  EXPECT_EQ(scene.Session().lookingForFootball, std::vector<int>{Id(ball)});

  ASSERT_TRUE(scene.RunUntil([&] { return scoredAt >= 0; }, 2.0));
  EXPECT_EQ(scene.Session().KickScore(), 1);
  EXPECT_EQ(scene.Session().streakOffset, 1);
  EXPECT_TRUE(scene.Session().lookingForFootball.empty());
  // The kick sound at the kick; the ball in the net and the crowd together at the goal.
  const auto sounds = SoundsSince(kickedAt);
  EXPECT_EQ(sounds.count("kick"), 1u);
  EXPECT_EQ(sounds.find("kick")->second, kickedAt);
  ASSERT_EQ(sounds.count("score"), 1u);
  ASSERT_EQ(sounds.count("crowd"), 1u);
  EXPECT_EQ(sounds.find("score")->second, scoredAt);
  EXPECT_EQ(sounds.find("crowd")->second, scoredAt);

  ASSERT_TRUE(scene.RunUntil([&] { return !ball; }, 2.0));
  // The removal is noticed only at a frame's end, hence one frame of tolerance; the 1e-9 takes up
  // rounding.
  EXPECT_NEAR(scene.engine.time.time, scoredAt + 1.0, KickingScene::kFrame + 1e-9);
  // Sounds at the start time itself are included, as the kick sound above shows, so the small
  // offset admits only bounces after the goal.
  EXPECT_GE(SoundsSince(scoredAt + 1e-6).count("bounce"), 1u) << "it lands on the tyres in the box";
  // Checked again once the ball is gone: its later contacts in the box must not have counted a
  // second goal.
  EXPECT_EQ(scene.Session().KickScore(), 1);
  EXPECT_EQ(scene.Session().streakOffset, 1);
}

TEST_F(Kick, StrongestWindOfTheHardestLevelMakesTheCleanSwipeMissOnceAndEndsTheStreak) {
  scene.StartGame();
  ASSERT_TRUE(scene.WaitForBall());
  // A goal first, so that there is a streak to lose; otherwise the zero expected below would hold
  // from the beginning.
  scene.Session().SetWind(0);
  scene.CleanSwipe();
  ASSERT_TRUE(scene.RunUntil([&] { return scene.Session().KickScore() == 1; }, 2.0));
  ASSERT_EQ(scene.Session().streakOffset, 1);

  // The goal has already raised the level to 1, so 13 more steps give 14. The factor is 1.0 from
  // 13 to 16, and a 17th step would wrap to level 8.
  for (int i = 0; i < 13; ++i) DifficultyController::Instance->IncreaseDifficulty();
  ASSERT_EQ(scene.Swipe().WindIntensityFactor, 1.0f);
  for (float wind : {1.0f, -1.0f}) {
    SCOPED_TRACE(wind);
    Ref<Rigidbody> ball = scene.WaitForBall();
    ASSERT_TRUE(ball);
    // The limit of the range that a new ball's wind is drawn from, once to each side.
    scene.Session().SetWind(wind * scene.Swipe().WindIntensity * scene.Swipe().WindIntensityFactor);
    scene.CleanSwipe();
    // Taken now, since the ball no longer exists when the tracking list is checked.
    const int id = Id(ball);
    ASSERT_TRUE(scene.RunUntil([&] { return !ball; }, 3.0));
    EXPECT_EQ(scene.Session().KickScore(), 1);
    EXPECT_EQ(scene.Session().streakOffset, 0);
    EXPECT_FALSE(scene.Session().isOnStreak);
    EXPECT_THAT(scene.Session().lookingForFootball, ::testing::Not(::testing::Contains(id)));
  }
  // Each miss was reported by the height check alone, which removed its ball.
  EXPECT_FALSE(engine::Log::Contains("GoalAreaBottom"));
}

TEST_F(Kick, BaseKickReachesTheTyresBouncesAndMisses) {
  scene.StartGame();
  Ref<Rigidbody> ball = scene.WaitForBall();
  scene.Session().SetWind(0);
  scene.Swipe({540, 200}, {540, 210}, 1.0);  // so slow that it launches at about (0, 4, 14)
  const double kickedAt = scene.engine.time.time;
  // 10 px in one second is 10 px/s, which adds only 10 / 3000 = 0.0033 to the base speeds of 4 and
  // 14.
  EXPECT_THAT(ball->velocity(), Near(glm::vec3(0, 4.0f + 10.0f / 3000, 14.0f + 10.0f / 3000)));
  ASSERT_TRUE(scene.RunUntil([&] { return !ball; }, 3.0));
  EXPECT_EQ(SoundsSince(kickedAt).count("bounce"), 1u);
  EXPECT_EQ(scene.Session().KickScore(), 0);
  EXPECT_TRUE(scene.Session().lookingForFootball.empty());
}

TEST_F(Kick, SwipeFarToEitherSideMisses) {
  scene.StartGame();
  for (float side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side);
    Ref<Rigidbody> ball = scene.WaitForBall();
    scene.Session().SetWind(0);
    // 933 px across and 700 up in 7 frames: 8000 px/s sideways with the clean 6000 upwards.
    const float across = 933.33f * side;
    // Centred on x = 540, so to the right it runs from about 73 to 1007.
    scene.Swipe({540 - across / 2, 300}, {540 + across / 2, 1000}, 7 * KickingScene::kFrame);
    // Sideways speed is divided by 4000 and has no base value: 8000 / 4000 = 2. Upwards it is 6000
    // / 3000 + 4 = 6.
    EXPECT_NEAR(ball->velocity().x, 8000.0f * side / 4000, 0.01f);
    EXPECT_NEAR(ball->velocity().y, 6.0f, 0.01f);
    ASSERT_TRUE(scene.RunUntil([&] { return !ball; }, 3.0));
    EXPECT_EQ(scene.Session().KickScore(), 0);
  }
}

TEST_F(Kick, DownwardSwipeDropsTheBallUnkickedAndSilently) {
  scene.StartGame();
  Ref<Rigidbody> ball = scene.WaitForBall();
  const double before = scene.engine.time.time;
  // Counted just before the swipe, so that a routine started by it would show as a higher number.
  const std::size_t routines = scene.engine.RoutineCount();
  scene.Swipe({540, 1200}, {600, 800}, 0.25);
  EXPECT_EQ(scene.engine.RoutineCount(), routines) << "no wind for an unkicked ball";
  EXPECT_FALSE(scene.Swipe().isValidTouch);
  EXPECT_FALSE(scene.Swipe().ball);
  EXPECT_TRUE(ball->useGravity);
  // Holds only before the first physics step under gravity: even at 2 m/s² a step of 0.008 s would
  // add 0.016, well beyond the tolerance of 0.001.
  EXPECT_THAT(ball->velocity(), Near(glm::vec3(0.0f)));
  EXPECT_TRUE(scene.Session().lookingForFootball.empty());
  ASSERT_TRUE(scene.RunUntil([&] { return !ball; }, 1.0));  // it falls through the AR floor
  EXPECT_TRUE(SoundsSince(before).empty());
}

TEST_F(Kick, NextBallWaitsOnTheKickSpotOneAndAHalfSecondsAfterEachSwipe) {
  scene.StartGame();
  const struct {
    const char* name;
    glm::vec2 from, to;
  } swipes[] = {{"kick", {540, 200}, {540, 1700}}, {"drop", {540, 1200}, {540, 900}}};
  // Both a kick and a drop must order the next ball; the second round also needs the ball that the
  // first one ordered.
  for (const auto& swipe : swipes) {
    SCOPED_TRACE(swipe.name);
    ASSERT_TRUE(scene.WaitForBall());
    scene.Swipe(swipe.from, swipe.to, 0.25);
    const double swipedAt = scene.engine.time.time;
    EXPECT_TRUE(scene.Swipe().isSpawing);
    ASSERT_TRUE(scene.RunUntil([&] { return static_cast<bool>(scene.Swipe().ball); }, 2.0));
    EXPECT_NEAR(scene.engine.time.time, swipedAt + 1.5, KickingScene::kFrame + 1e-9);
    EXPECT_FALSE(scene.Swipe().isSpawing);
    EXPECT_EQ(&scene.Swipe().ball->transform().Parent()->gameObject(), &scene.Object("ShotPoint"));
    EXPECT_EQ(scene.Swipe().ball->transform().Position(), scene.Object("ShotPoint").transform.Position());
  }
}

TEST_F(Kick, GameOverDestroysTheWaitingBallAndAPendingSpawnCreatesNone) {
  scene.StartGame();
  Ref<Rigidbody> waiting = scene.WaitForBall();
  ASSERT_TRUE(scene.Object("KickPlatform").activeSelf());
  // No frame runs between this call and the checks, so the waiting ball has to be gone as soon as
  // the event returns.
  scene.Session().GameOver.Invoke();
  EXPECT_FALSE(waiting);
  EXPECT_FALSE(scene.Swipe().ball);
  EXPECT_FALSE(scene.Object("KickPlatform").activeSelf());

  scene.Session().StartGame.Invoke();
  Ref<Rigidbody> kicked = scene.WaitForBall();
  scene.CleanSwipe();
  // One second into the delay of 1.5 s, so the spawn is still pending when the game ends. The
  // further second below carries the clock past the moment it falls due.
  scene.engine.RunFor(1.0);
  scene.Session().GameOver.Invoke();
  ASSERT_TRUE(kicked) << "a ball in flight is left to land";
  scene.engine.RunFor(1.0);
  EXPECT_FALSE(scene.Swipe().ball);
  EXPECT_EQ(WaitingBalls(), 0);
  EXPECT_TRUE(engine::Log::Contains("SpawnNewBall: game state GameOver"));
}

TEST_F(Kick, TargetOutOfViewHidesTheWaitingBallAndIgnoresSwipes) {
  scene.StartGame();
  Ref<Rigidbody> ball = scene.WaitForBall();
  CanvasManager::Instance->IsTargetVisible = false;
  // The ball's visibility follows the flag when a frame runs, not when the flag is written.
  scene.engine.Frame();
  EXPECT_FALSE(ball->gameObject().activeSelf());
  scene.CleanSwipe();
  // The same ball still held and gravity still off together show that the swipe neither kicked nor
  // dropped it.
  EXPECT_EQ(scene.Swipe().ball.get(), ball.get());
  EXPECT_FALSE(ball->useGravity);

  // A swipe that begins in view and ends after the target is lost kicks nothing either.
  CanvasManager::Instance->IsTargetVisible = true;
  scene.engine.Frame();
  auto& input = scene.engine.input;
  input.QueuePointer(engine::PointerPhase::Down, {540, 190});
  input.QueuePointer(engine::PointerPhase::Move, {540, 200});
  scene.engine.Frame();
  CanvasManager::Instance->IsTargetVisible = false;
  // This frame lets the game see the target lost while the finger is still down; the release is
  // queued only afterwards.
  scene.engine.Frame();
  input.QueuePointer(engine::PointerPhase::Up, {540, 1700});
  scene.engine.Frame();
  EXPECT_EQ(scene.Swipe().ball.get(), ball.get());
  EXPECT_TRUE(scene.Session().lookingForFootball.empty());

  CanvasManager::Instance->IsTargetVisible = true;
  scene.engine.Frame();
  EXPECT_TRUE(ball->gameObject().activeSelf());
  // The same ball has to launch at full clean speed, so the ignored swipes must leave nothing
  // behind that blocks or alters the next one.
  scene.CleanSwipe();
  EXPECT_FALSE(scene.Swipe().ball);
  EXPECT_THAT(ball->velocity(), Near(glm::vec3(0, 6, 16)));
}

// A flick whose press, moves and release all reach the engine in one frame took at most a
// frame; timing it as zero would launch the ball at an infinite speed.
TEST_F(Kick, SwipeThatBeginsAndEndsInOneFrameIsTimedAsOneFrame) {
  scene.StartGame();
  Ref<Rigidbody> ball = scene.WaitForBall();
  auto& input = scene.engine.input;
  input.QueuePointer(engine::PointerPhase::Down, {540, 190});
  input.QueuePointer(engine::PointerPhase::Move, {540, 200});
  input.QueuePointer(engine::PointerPhase::Move, {540, 500});
  input.QueuePointer(engine::PointerPhase::Up, {540, 500});
  scene.engine.Frame();
  // The drag counts from the first move at y = 200, not from the press at 190: 500 - 200 = 300 px.
  // With a frame of 1/60 s that is 18000 px/s, so the ball launches at 10 upwards and 20 forwards.
  const float power = 300 / static_cast<float>(KickingScene::kFrame);
  EXPECT_FLOAT_EQ(scene.Swipe().dragPower, power);
  EXPECT_THAT(ball->velocity(), Near(glm::vec3(0, power / 3000 + 4, power / 3000 + 14)));
}

// A restart right after a kick leaves the kick's spawn pending beside the new game's own;
// the second must not put another ball beside the waiting one.
TEST_F(Kick, RestartWithinTheSpawnDelayStillKeepsOneBallWaiting) {
  scene.StartGame();
  ASSERT_TRUE(scene.WaitForBall());
  scene.CleanSwipe();
  scene.Session().GameOver.Invoke();
  scene.Session().StartGame.Invoke();
  // Long enough for the kick's own spawn, due 1.5 s after the swipe, to come up as well.
  scene.engine.RunFor(2.0);
  // Counted on the kick spot, because the controller refers to one ball only and a second beside
  // it would go unnoticed there.
  EXPECT_EQ(WaitingBalls(), 1);
  // The spawn that creates no ball must clear the flag too.
  EXPECT_FALSE(scene.Swipe().isSpawing);
}

TEST_F(Kick, KickControlRunsTheFinePhysicsStepAndIsHandedEveryNewBall) {
  EXPECT_FLOAT_EQ(scene.engine.time.fixedDeltaTime, 0.008f);
  EXPECT_FLOAT_EQ(scene.engine.time.maximumDeltaTime, 0.2f);
  auto* shoot = scene.Object("KickControl").GetComponent<Shoot>();
  scene.StartGame();
  // Two rounds, since a ball handed over only at the start of the game would pass the first.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(scene.WaitForBall());
    EXPECT_EQ(shoot->ball.get(), scene.Swipe().ball.get());
    scene.CleanSwipe();
  }
}

TEST_F(Kick, DropSpawnFallsUnderLowGravityAndTheNextBallFollowsThreeSecondsLater) {
  scene.StartGame();
  ASSERT_TRUE(scene.WaitForBall());
  scene.Swipe().SpawnNewBallWithDrop();
  // Kept to tell this ball from its successor, because the controller's reference moves on to the
  // next one.
  Ref<Rigidbody> dropped = scene.Swipe().ball;
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->useGravity);
  EXPECT_TRUE(scene.Swipe().isSpawing);
  // The low gravity is set on the physics world, not on the dropped ball alone.
  EXPECT_FLOAT_EQ(scene.engine.Get<engine::PhysicsWorld>().gravity.y, -2.0f);
  // Stops at 2.9 s, just short of the delay of 3 s; the next 0.2 s reach 3.1 s. The two checks
  // thus enclose the moment of the spawn.
  scene.engine.RunFor(2.9);
  EXPECT_EQ(scene.Swipe().ball.get(), dropped.get());
  scene.engine.RunFor(0.2);
  EXPECT_NE(scene.Swipe().ball.get(), dropped.get());
  EXPECT_FALSE(scene.Swipe().isSpawing);
}

}  // namespace
