/*
 * Keeps a player's state as a clip, a loop flag and a start in game seconds, and answers isPlaying
 * and time from these without asking the output. Play copies the public fields, so changing them
 * later leaves those answers alone.
 */
#include "engine/audio/audio_source.hpp"

#include "engine/audio/audio_output.hpp"
#include "engine/core/engine.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

void AudioSource::Play() {
  AudioOutput* output = engine().Find<AudioOutput>();
  playing = clip;
  looping = loop;
  startedAt = engine().time.Now();
  if (!output) return;  // an engine without audio still keeps the players' game-time state
  if (clip) {
    output->Play(*this, *clip, volume, loop);
  } else {
    output->Stop(*this);
  }
}

void AudioSource::Stop() {
  // A clip that ran out still counts here: only Stop, or a Play without a clip, clears it.
  if (!playing) return;
  playing.reset();
  if (AudioOutput* output = engine().Find<AudioOutput>()) output->Stop(*this);
}

bool AudioSource::isPlaying() const {
  if (!playing) return false;
  return looping || engine().time.Now() - startedAt < playing->Length();
}

double AudioSource::time() const {
  if (!isPlaying()) return 0;
  const double elapsed = engine().time.Now() - startedAt;
  const double length = playing->Length();
  // A 2-second loop started 5 seconds ago gives 1; fmod by a zero length would give NaN.
  return looping && length > 0 ? std::fmod(elapsed, length) : elapsed;
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
  if (AudioOutput* output = engine().Find<AudioOutput>()) output->Remove(*this);
}

void AudioSource::Dump(nlohmann::json& fields) const {
  fields["clip"] = clip ? clip->name : "";
  fields["volume"] = volume;
  fields["loop"] = loop;
  fields["isPlaying"] = isPlaying();
  fields["time"] = time();
}

}  // namespace engine
