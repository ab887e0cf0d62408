// The kicking game's sound effects: which clip each player starts for each effect, and how a
// new effect or a second goal restarts the players.
#include "engine/audio/audio_output.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "game/sound_manager.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using engine::AudioSource;
using engine::PlayedClip;

// Makes a clip of zero samples that still has a real length: a player holds it for `seconds`, so
// 0.3 s gives 0.3 * sampleRate samples, rounded down. The name is what the tests recognise a clip
// by.
std::shared_ptr<const engine::AudioClip> SilentClip(std::string name, double seconds) {
  auto clip = std::make_shared<engine::AudioClip>();
  clip->name = std::move(name);
  clip->samples.resize(static_cast<std::size_t>(seconds * clip->sampleRate));
  return clip;
}

class SoundEffectsTest : public ::testing::Test {
protected:
  SoundEffectsTest() {
    engine::Log::SetEcho(nullptr);
    engine.SetClock(std::make_unique<engine::SimulatedClock>(0.02));
    auto silent = std::make_unique<engine::SilentAudioOutput>();
    // The raw pointer is taken before the move because the engine owns the output from then on and
    // `silent` is left null.
    output = silent.get();
    engine.Provide<engine::AudioOutput>(std::move(silent));
    engine::GameObject& object = engine.CreateObject("SoundManager");
    sounds = &object.AddComponent<SoundManager>();
    // The three players sit on one object, so only their addresses tell them apart; StartsFrom
    // keys its map by them.
    sounds->audioSource = &object.AddComponent<AudioSource>();
    sounds->backgroundAudioSource = &object.AddComponent<AudioSource>();
    sounds->crowdAudioSource = &object.AddComponent<AudioSource>();
    sounds->ballKick = SilentClip("kick", 0.3);
    sounds->ballBounce = SilentClip("bounce", 0.35);
    sounds->ballScore = SilentClip("score", 0.7);
    sounds->crowdScore = SilentClip("crowd", 2.0);
    // Nothing may start during this run: the tests count starts from index 0 of Played(), so one
    // stray clip would shift StartsFrom(1) and the total of four.
    engine.RunFor(0.5);
  }

  /// The starts recorded from the `first` one on, by player (the two starts of a goal come
  /// in no promised order).
  std::map<const AudioSource*, PlayedClip> StartsFrom(std::size_t first) const {
    std::map<const AudioSource*, PlayedClip> starts;
    const auto& played = output->Played();
    for (std::size_t i = first; i < played.size(); ++i) {
      // The map holds one start for each player, so a repeated start would overwrite the first and
      // go unseen in size(); this check reports it.
      EXPECT_EQ(starts.count(played[i].player), 0u) << "a player started twice";
      starts[played[i].player] = played[i];
    }
    return starts;
  }

  engine::Engine engine;
  engine::SilentAudioOutput* output = nullptr;
  SoundManager* sounds = nullptr;
};

TEST_F(SoundEffectsTest, EachEffectRestartsTheEffectsPlayerWithItsClipAndOnlyAGoalStartsTheCrowd) {
  struct Case {
    SoundEffects effect;
    const char* clip;
    bool crowd;
  };
  // The last case casts a value that none of the cases above uses. The bounce played at the top of
  // the loop is the clip it is expected to keep, which is why it names "bounce".
  const Case cases[] = {{SoundEffects::ballKick, "kick", false},
                        {SoundEffects::ballBounce, "bounce", false},
                        {SoundEffects::ballScore, "score", true},
                        {static_cast<SoundEffects>(7), "bounce", false}};  // keeps the clip it had
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    // Each case begins 0.1 s into a 0.35 s bounce, so the effect under test meets a player that is
    // still sounding. `before` is read after this start and leaves it out of the count.
    sounds->PlayAudio(SoundEffects::ballBounce);
    engine.RunFor(0.1);
    const std::size_t before = output->Played().size();
    const double now = engine.time.Now();
    sounds->PlayAudio(c.effect);

    auto starts = StartsFrom(before);
    ASSERT_EQ(starts.size(), c.crowd ? 2u : 1u);
    ASSERT_EQ(starts.count(sounds->audioSource), 1u);
    EXPECT_EQ(starts[sounds->audioSource].clip, c.clip);
    // Exact equality holds because no frame runs between reading `now` and the start; for the same
    // reason the player's position below is still 0.
    EXPECT_EQ(starts[sounds->audioSource].time, now);
    EXPECT_EQ(sounds->audioSource->time(), 0);
    EXPECT_EQ(sounds->audioSource->clip->name, c.clip);
    if (c.crowd) {
      EXPECT_EQ(starts[sounds->crowdAudioSource].clip, "crowd");
      EXPECT_EQ(starts[sounds->crowdAudioSource].time, now);
    }
    engine.RunFor(2.5);  // everything has ended before the next case
  }
  EXPECT_FALSE(sounds->backgroundAudioSource->isPlaying());
}

TEST_F(SoundEffectsTest, AGoalRightAfterABounceCutsTheBounceAndStartsScoreAndCrowdTogether) {
  sounds->PlayAudio(SoundEffects::ballBounce);
  engine.RunFor(0.1);
  const double goal = engine.time.Now();
  sounds->PlayAudio(SoundEffects::ballScore);
  engine.RunFor(0.3);  // the bounce would still sound now had it not been cut off

  EXPECT_EQ(sounds->audioSource->clip->name, "score");
  EXPECT_NEAR(sounds->audioSource->time(), 0.3, 1e-6);
  EXPECT_NEAR(sounds->crowdAudioSource->time(), 0.3, 1e-6);
  // Index 0 is the bounce; the goal's two starts follow it.
  auto starts = StartsFrom(1);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[sounds->audioSource].clip, "score");
  EXPECT_EQ(starts[sounds->crowdAudioSource].clip, "crowd");
  EXPECT_EQ(starts[sounds->audioSource].time, goal);
  EXPECT_EQ(starts[sounds->crowdAudioSource].time, goal);

  // The next kick cuts off the ball in the net but not the cheer.
  sounds->PlayAudio(SoundEffects::ballKick);
  EXPECT_EQ(sounds->audioSource->clip->name, "kick");
  EXPECT_TRUE(sounds->crowdAudioSource->isPlaying());
  // The kick must leave the crowd's player alone: a restart would put its position back at 0.
  EXPECT_NEAR(sounds->crowdAudioSource->time(), 0.3, 1e-6);
}

TEST_F(SoundEffectsTest, TwoGoalsInQuickSuccessionRestartBothPlayers) {
  sounds->PlayAudio(SoundEffects::ballScore);
  engine.RunFor(0.2);
  const double second = engine.time.Now();
  sounds->PlayAudio(SoundEffects::ballScore);
  // The first cheer would have ended by now, 0.2 + 1.9 = 2.1 s after its start with a clip of 2.0
  // s. The restarted one is at 1.9 s, so a playing crowd proves the restart.
  engine.RunFor(1.9);  // past the first cheer's end, within the second's

  EXPECT_TRUE(sounds->crowdAudioSource->isPlaying());
  EXPECT_NEAR(sounds->crowdAudioSource->time(), 1.9, 1e-6);
  // Two starts for each goal; those from index 2 on belong to the second.
  ASSERT_EQ(output->Played().size(), 4u);
  auto starts = StartsFrom(2);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[sounds->audioSource].time, second);
  EXPECT_EQ(starts[sounds->crowdAudioSource].time, second);
}

}  // namespace
