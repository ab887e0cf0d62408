/*
 * Drives the engine's tweens on a simulated clock and reads the animated values at exact moments.
 * A tween is started on a target, optionally given an ease, a delay or a completion, and then
 * advanced by running frames. The tests fix what happens when tweens overlap, chain, are killed or
 * lose their target. Shakes and text reveals are covered as well, including the random source a
 * shake draws from.
 */
#include "tests/ui/ui_fixture.hpp"

#include "engine/ui/canvas_group.hpp"
#include "engine/ui/rich_text.hpp"

#include <cmath>

namespace {

// Frames of 1/8 s, exact in binary, so tween ends fall on frame boundaries.
class Tweening : public UiFixture {
protected:
  // One object carries a group, an image and its transform, so a test can animate each of them and
  // destroy all three targets at once.
  Tweening() {
    engine.SetClock(std::make_unique<engine::SimulatedClock>(0.125));
    object = &CreateRect(engine, "Panel", canvas);
    group = &object->AddComponent<engine::CanvasGroup>();
    image = &object->AddComponent<engine::Image>();
  }
  void Run(double seconds) { engine.RunFor(seconds); }

  engine::GameObject* object = nullptr;
  engine::CanvasGroup* group = nullptr;
  engine::Image* image = nullptr;
};

TEST_F(Tweening, ShowAndHideInOneFrameTheLaterWinsAndBothComplete) {
  group->alpha = 0.4f;
  std::vector<std::string> completed;
  Tweens().Fade(*group, 1, 0.5f).OnComplete([&] { completed.push_back("show"); });
  Tweens().Fade(*group, 0, 0.5f).OnComplete([&] { completed.push_back("hide"); });
  float last = group->alpha;
  // Four frames of 0.125 s make up the whole 0.5 s. The alpha may not rise in any of them, which
  // it would if the show still had a say.
  for (int frame = 0; frame < 4; ++frame) {
    engine.Frame();
    EXPECT_LE(group->alpha, last);
    last = group->alpha;
  }
  EXPECT_EQ(group->alpha, 0.0f);
  // Both tweens end in the same frame, and their completions run in the order in which they were
  // started.
  EXPECT_EQ(completed, (std::vector<std::string>{"show", "hide"}));
  Run(1);
  EXPECT_EQ(completed.size(), 2u);  // once each
  EXPECT_EQ(Tweens().Count(), 0);
}

TEST_F(Tweening, DefaultEaseIsOutQuadAndOthersAsAsked) {
  struct Case {
    std::optional<engine::Ease> ease;
    float atHalf;
  };
  // Halfway through, the default gives 1 - (1 - 0.5)^2 = 0.75, the quadratic ease-in gives 0.5^2 =
  // 0.25, and the two symmetric ones give 0.5.
  const Case cases[] = {{std::nullopt, 0.75f}, {engine::Ease::Linear, 0.5f}, {engine::Ease::InQuad, 0.25f},
                        {engine::Ease::InOutQuad, 0.5f}};
  for (const Case& c : cases) {
    image->SetFillAmount(0);
    engine::Tween& tween = Tweens().FillAmount(*image, 1, 1);
    if (c.ease) tween.SetEase(*c.ease);
    Run(0.5);
    EXPECT_FLOAT_EQ(image->FillAmount(), c.atHalf);
    Run(0.5);
    EXPECT_FLOAT_EQ(image->FillAmount(), 1);
  }
  // A gauge asked past full shows full.
  Tweens().FillAmount(*image, 1.5f, 0.5f);
  Run(0.5);
  EXPECT_FLOAT_EQ(image->FillAmount(), 1);
}

TEST_F(Tweening, CompletionComesOnceWhenTheDurationHasPassedAndMayChain) {
  std::vector<double> times;
  Tweens().Fade(*image, 0, 0.5f).OnComplete([&] {
    times.push_back(engine.time.time);
    // The next tween is started from inside a completion, while tweens are being updated. Its 0.25
    // s count from that moment, so it ends at 0.5 + 0.25 = 0.75 s.
    Tweens().Fade(*image, 1, 0.25f).OnComplete([&] { times.push_back(engine.time.time); });
  });
  const double start = engine.time.time;
  // Three frames, one short of the end, so the completion must not have run yet.
  Run(0.375);
  EXPECT_TRUE(times.empty());
  Run(1);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_DOUBLE_EQ(times[0] - start, 0.5);
  EXPECT_DOUBLE_EQ(times[1] - start, 0.75);
  EXPECT_FLOAT_EQ(image->color.a, 1);

  // A completion that throws costs one error line, not the frame or the other tweens.
  Tweens().Fade(*group, 0, 0.25f).OnComplete([] { throw std::runtime_error("boom"); });
  Tweens().Fade(*image, 0, 0.25f);
  Run(0.5);
  EXPECT_TRUE(engine::Log::Contains("tween completion failed: boom"));
  EXPECT_FLOAT_EQ(image->color.a, 0);
}

TEST_F(Tweening, LaterMoveWinsWhileBothRunAndDelaysTakeTheirStartLate) {
  engine::Transform& panel = object->transform;
  Tweens().LocalMoveY(panel, 100, 1).SetEase(engine::Ease::Linear);
  Run(0.5);
  EXPECT_FLOAT_EQ(panel.localPosition.y, 50);
  Tweens().LocalMoveY(panel, -100, 0.5f).SetEase(engine::Ease::Linear);  // from 50, where the first got to
  Run(0.25);
  // Half of the second move is done: from 50 towards -100 that is 50 - 75 = -25. The first move
  // alone would be at 75 by now.
  EXPECT_FLOAT_EQ(panel.localPosition.y, -25);
  Run(1);
  EXPECT_FLOAT_EQ(panel.localPosition.y, -100);

  Tweens().Scale(panel, 2, 0.5f).SetDelay(0.5f).SetEase(engine::Ease::Linear);
  Run(0.25);
  panel.localScale = glm::vec3(4);  // changed during the delay: the tween starts from here
  // 0.75 s after the call, 0.25 s of the tween has run past its delay. That is half the way from 4
  // to 2, so 3.
  Run(0.5);
  EXPECT_FLOAT_EQ(panel.localScale.x, 3);
  Run(0.5);
  EXPECT_FLOAT_EQ(panel.localScale.x, 2);
}

TEST_F(Tweening, RotationTurnsTheShortestWay) {
  struct Case {
    float from;
    float to;
    float halfway;  // degrees, 0..360
  };
  // From 170 to -170 the short way is 20 degrees through 180, and from 10 to 350 it is 20 degrees
  // back through 0. Half of -67.5 is -33.75, which reads as 326.25.
  const Case cases[] = {{170, -170, 180}, {10, 350, 0}, {0, 90, 45}, {-90, 90, 0}, {0, -67.5f, 326.25f}};
  for (const Case& c : cases) {
    engine::Transform& arrow = object->transform;
    arrow.SetLocalEulerAngles({0, 0, c.from});
    Tweens().LocalRotate(arrow, {0, 0, c.to}, 1).SetEase(engine::Ease::Linear);
    Run(0.5);
    const float z = std::fmod(arrow.LocalEulerAngles().z + 360.0f, 360.0f);
    // -90 to 90 is a half turn either way; it must at least pass 0 or 180.
    if (std::abs(c.to - c.from) == 180)
      EXPECT_TRUE(std::abs(z - 0) < 0.1f || std::abs(z - 180) < 0.1f || std::abs(z - 360) < 0.1f) << z;
    else
      EXPECT_NEAR(std::fmod(z + 0.05f, 360.0f), c.halfway + 0.05f, 0.1f) << c.from << " to " << c.to;
    Run(0.5);
    const glm::quat expected = engine::Transform::Euler({0, 0, c.to});
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
    EXPECT_NEAR(std::abs(glm::dot(arrow.localRotation, expected)), 1.0f, 1e-5f);
  }
}

TEST_F(Tweening, ShakeMovesTheScaleAndEndsWhereItStarted) {
  engine::Transform& score = object->transform;
  score.localScale = glm::vec3(1.5f);
  Tweens().ShakeScale(score, 0.5f, 0.5f, 10, 90, true);
  float furthest = 0;
  // Three frames are 0.375 s of the 0.5 s, so the shake is still running when the second one
  // starts.
  for (int frame = 0; frame < 3; ++frame) {
    engine.Frame();
    furthest = std::max(furthest, glm::length(score.localScale - glm::vec3(1.5f)));
  }
  EXPECT_GT(furthest, 0.05f);
  // A second shake while the first runs rests on the same scale, not on a shaken one.
  Tweens().ShakeScale(score, 0.5f, 0.5f, 10, 90, true);
  Run(1);
  // Exact equality, because the rest scale has to be put back and not merely approached; otherwise
  // repeated shakes would let it drift.
  EXPECT_EQ(score.localScale, glm::vec3(1.5f));

  // The same seed gives the same shake.
  auto sample = [](std::uint64_t seed) {
    // Each sample gets its own world, so neither the fixture's random numbers nor an earlier
    // sample can affect it.
    UiWorld world;
    world.engine.random.Seed(seed);
    engine::Transform& shaken = CreateRect(world.engine, "Score", world.canvas).transform;
    world.Tweens().ShakeScale(shaken, 0.5f, 0.5f, 10, 90, true);
    world.engine.RunFor(0.2);
    return shaken.localScale;
  };
  EXPECT_EQ(sample(7), sample(7));
  EXPECT_NE(sample(7), sample(8));
}

TEST_F(Tweening, DestroyedTargetsEndQuietlyAndKillSkipsOrRunsCompletion) {
  int completions = 0;
  Tweens().Fade(*group, 0, 1).OnComplete([&] { ++completions; });
  Tweens().Scale(object->transform, 2, 1).OnComplete([&] { ++completions; });
  Run(0.25);
  engine.Destroy(*object);
  Run(2);
  // The targets are gone before either tween ends, so both are dropped without running their
  // completions.
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(Tweens().Count(), 0);

  engine::GameObject& other = CreateRect(engine, "Other", canvas);
  auto& otherGroup = other.AddComponent<engine::CanvasGroup>();
  Tweens().Fade(otherGroup, 0, 1).OnComplete([&] { ++completions; });
  Tweens().Scale(other.transform, 3, 1);
  // Kill matches the target's address. The group and the transform are different targets even on
  // one object, so only the fade is counted.
  EXPECT_EQ(Tweens().Kill(&otherGroup), 1);
  Run(2);
  EXPECT_EQ(completions, 0);
  // No frame ran between the start and the kill, so the alpha has not moved.
  EXPECT_FLOAT_EQ(otherGroup.alpha, 1);
  EXPECT_FLOAT_EQ(other.transform.localScale.x, 3);  // the scale on the transform ran on

  Tweens().Fade(otherGroup, 0.25f, 1).OnComplete([&] { ++completions; });
  Run(0.25);
  // With true, the tween jumps to its end value and runs its completion before Kill returns; the
  // later wait must not run it again.
  EXPECT_EQ(Tweens().Kill(&otherGroup, true), 1);
  EXPECT_FLOAT_EQ(otherGroup.alpha, 0.25f);
  EXPECT_EQ(completions, 1);
  Run(2);
  EXPECT_EQ(completions, 1);
}

TEST_F(Tweening, TextRevealScramblesTheRestAndKeepsTagsWhole) {
  auto& label = CreateLabel(engine, "Streak", canvas, "");
  const std::string target = "<color=#FFD700>On a <b>Streak!</b></color>";
  Tweens().TextReveal(label, target, 1, true, engine::ScrambleMode::All).SetEase(engine::Ease::Linear);
  Run(0.5);
  const std::string plain = label.PlainText();
  EXPECT_TRUE(label.text.starts_with("<color=#FFD700>On a <b>S")) << label.text;
  EXPECT_TRUE(label.text.ends_with("</b></color>")) << label.text;
  // "On a Streak!" has twelve characters without its tags. Half of the time reveals six of them,
  // "On a S", and the other six are scrambled.
  ASSERT_EQ(plain.size(), 12u);
  EXPECT_EQ(plain.substr(0, 6), "On a S");
  // The cast is needed because isalnum is undefined for negative char values.
  for (const char c : plain.substr(6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << plain;
  Run(0.5);
  EXPECT_EQ(label.text, target);

  // Without scrambling, what is not yet revealed is not shown.
  Tweens().TextReveal(label, "Goal", 1, false).SetEase(engine::Ease::Linear);
  Run(0.5);
  // Two of the four letters are out at half time, and nothing fills the place of the rest.
  EXPECT_EQ(label.text, "Go");
}

}  // namespace
