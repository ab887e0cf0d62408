/*
 * Keeps an in-memory record of starts for silent runs, and picks the output: SDL's when it yields
 * one, the recording one otherwise.
 */
#include "engine/audio/audio_output.hpp"

#include "engine/audio/audio_clip.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/core/engine.hpp"
#include "engine/platform/sdl_library.hpp"

namespace engine {

void SilentAudioOutput::Play(const AudioSource& player, const AudioClip& clip, float, bool) {
  played.push_back({&player, clip.name, player.engine().time.Now()});
}

std::unique_ptr<AudioOutput> OpenAudioOutput() {
  const SdlLibrary* sdl = SdlLibrary::Load();
  // The raw pointer handed back is owned by the unique_ptr from here.
  if (AudioOutput* mixer = sdl ? sdl->openAudioOutput() : nullptr) return std::unique_ptr<AudioOutput>(mixer);
  return std::make_unique<SilentAudioOutput>();
}

}  // namespace engine
