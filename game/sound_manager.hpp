// The kicking game's sound effects: kick, tyre bounce and goal on one effects player, so a
// new effect cuts off the one before, and the crowd's cheer on a player of its own, so a goal
// sounds as ball-in-net plus crowd together. Reached through Instance; main thread only;
// lives with the kicking-game scene, which sets every field.
#pragma once

#include "engine/audio/audio_source.hpp"
#include "engine/core/engine.hpp"
#include "game/game_types.hpp"

#include <memory>

class SoundManager : public engine::Component, public engine::Registry<SoundManager> {
public:
  /// Plays the ball effects, one at a time.
  engine::AudioSource* audioSource = nullptr;
  /// The scene's background sound; set up and driven by the scene, never by this class.
  engine::AudioSource* backgroundAudioSource = nullptr;
  /// Plays the crowd cheer after a goal.
  engine::AudioSource* crowdAudioSource = nullptr;
  std::shared_ptr<const engine::AudioClip> ballKick;
  std::shared_ptr<const engine::AudioClip> ballBounce;
  /// The ball in the net.
  std::shared_ptr<const engine::AudioClip> ballScore;
  /// The crowd cheer that goes with ballScore.
  std::shared_ptr<const engine::AudioClip> crowdScore;

  /// Puts the effect's clip on audioSource (a value outside SoundEffects keeps the clip it
  /// has) and starts it from the beginning; ballScore also starts crowdScore on
  /// crowdAudioSource at the same moment.
  void PlayAudio(SoundEffects effect);
};
