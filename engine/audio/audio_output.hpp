// Where AudioSource players send their sound: an engine service with two implementations,
// the SDL2_mixer device output for the desktop and a silent one for headless runs that
// records every start. Provide it under this interface so players find it:
//   engine.Provide(engine::OpenAudioOutput());                                        // desktop
//   engine.Provide<engine::AudioOutput>(std::make_unique<engine::SilentAudioOutput>());  // headless
// Main thread only; owned by the engine, which destroys it after every player.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioClip;
class AudioSource;

class AudioOutput {
public:
  virtual ~AudioOutput() = default;
  /// Starts `clip` from its beginning on `player` at `volume` (0 to 1), looping or not,
  /// cutting off whatever that player was sounding.
  virtual void Play(const AudioSource& player, const AudioClip& clip, float volume, bool loop) = 0;
  /// Silences `player`; nothing happens if it is not sounding.
  virtual void Stop(const AudioSource& player) = 0;
  /// `player` is going away: whatever it holds in the output is released.
  virtual void Remove(const AudioSource& player) = 0;
};

/// One start of a clip on a player, as the silent output records it.
struct PlayedClip {
  /// The player that started; compare it, never follow it (the player may be gone).
  const AudioSource* player = nullptr;
  /// The clip's name.
  std::string clip;
  /// Game seconds when it started.
  double time = 0;
};

/// Plays nothing and records every start, in order, so that headless runs and tests can
/// tell what would have been heard.
class SilentAudioOutput final : public AudioOutput {
public:
  void Play(const AudioSource& player, const AudioClip& clip, float volume, bool loop) override;
  void Stop(const AudioSource&) override {}
  void Remove(const AudioSource&) override {}

  /// Every start since this output was made; the reference stays valid as long as it lives.
  const std::vector<PlayedClip>& Played() const { return played; }

private:
  std::vector<PlayedClip> played;
};

/// Opens the default audio device through SDL2_mixer (SDL_AUDIODRIVER chooses the driver),
/// one mixer channel per player. When the device (or the SDL library) cannot be opened, logs
/// one line and returns a SilentAudioOutput instead: the game runs on without sound.
std::unique_ptr<AudioOutput> OpenAudioOutput();

}  // namespace engine
