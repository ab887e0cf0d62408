/*
 * Picks the clip for an effect and restarts its player; both players and the clips must be set
 * before the first call.
 */
#include "game/sound_manager.hpp"

void SoundManager::PlayAudio(SoundEffects effect) {
  switch (effect) {
    case SoundEffects::ballKick:
      audioSource->clip = ballKick;
      break;
    case SoundEffects::ballBounce:
      audioSource->clip = ballBounce;
      break;
    case SoundEffects::ballScore:
      audioSource->clip = ballScore;
      crowdAudioSource->clip = crowdScore;
      crowdAudioSource->Play();
      break;
  }
  audioSource->Play();
}
