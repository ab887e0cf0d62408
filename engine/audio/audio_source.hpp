// A player attached to a game object: plays one clip at a time through the engine's
// AudioOutput. Whether it is playing and how far it has got are counted in game time, so
// headless runs and the desktop agree. Main thread only; owned by its GameObject.
#pragma once

#include "engine/audio/audio_clip.hpp"
#include "engine/core/component.hpp"

#include <memory>

namespace engine {

class AudioSource final : public Component {
public:
  /// What Play starts; none by default. A change takes effect at the next Play.
  std::shared_ptr<const AudioClip> clip;
  /// Loudness from 0 (silent) to 1 (the clip as recorded); 1 by default. Read when Play starts.
  float volume = 1;
  /// Start again from the beginning each time the clip ends; off by default. Read when Play starts.
  bool loop = false;

  /// Starts `clip` from its beginning. On a player that is already playing, the sound it was
  /// making stops first, whether the clip is a new one or the same. Without a clip the player
  /// only stops.
  void Play();
  /// Stops at once; isPlaying is false afterwards.
  void Stop();
  /// True from Play until the clip's length has passed in game time (for ever when looping),
  /// or until Stop.
  bool isPlaying() const;
  /// Game seconds into the clip that plays (within the current loop round); 0 when not playing.
  double time() const;

  void OnDisable() override;
  void OnDestroy() override;
  void Dump(nlohmann::json& fields) const override;

private:
  std::shared_ptr<const AudioClip> playing;  // the clip of the last Play, until Stop
  bool looping = false;                      // `loop` as it was at that Play
  double startedAt = 0;                      // game seconds
};

}  // namespace engine
