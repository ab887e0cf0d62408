// AudioOutput on the default device through SDL2_mixer, one mixer channel per player.
#include "engine/audio/audio_clip.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/core/log.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace engine {
namespace {

// The device's own format: clips are converted to it when they start, so a player owns the
// exact bytes the mixer reads until its next start or its removal.
class MixerAudioOutput final : public AudioOutput {
public:
  // Replaces the defaults below with what the opened device really uses, which may differ from
  // what OpenMixer asked for; Play converts to these values.
  MixerAudioOutput() { Mix_QuerySpec(&frequency, &format, &deviceChannels); }

  ~MixerAudioOutput() override {
    // Every channel stops before its chunk is freed. The sample buffers go later still, with the
    // members, after the device is closed.
    Mix_HaltChannel(-1);
    for (Channel& channel : channels) Mix_FreeChunk(channel.chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void Play(const AudioSource& player, const AudioClip& clip, float volume, bool loop) override {
    const int index = ChannelOf(player);
    // Must come before the buffer is resized, since resizing may move bytes the mixer is still
    // reading. It also means that an empty clip simply silences the player.
    Halt(index);
    if (clip.samples.empty()) return;
    Channel& channel = channels[index];
    SDL_AudioCVT convert;
    if (SDL_BuildAudioCVT(&convert, AUDIO_S16SYS, static_cast<Uint8>(clip.channels), clip.sampleRate, format,
                          static_cast<Uint8>(deviceChannels), frequency) < 0) {
      Log::Error("audio clip " + clip.name + " not played: " + SDL_GetError());
      return;
    }
    const int bytes = static_cast<int>(clip.samples.size() * sizeof(std::int16_t));
    // SDL converts in place, so the buffer needs room for the largest stage. 1000 mono samples
    // take 2000 bytes; for a 16-bit stereo device at twice their rate they grow to about 8000.
    channel.buffer.resize(static_cast<std::size_t>(bytes) * std::max(1, convert.len_mult));
    std::memcpy(channel.buffer.data(), clip.samples.data(), bytes);
    convert.buf = channel.buffer.data();
    convert.len = bytes;
    if (convert.needed && SDL_ConvertAudio(&convert) != 0) {
      Log::Error("audio clip " + clip.name + " not played: " + SDL_GetError());
      return;
    }
    // The chunk's length is the converted one, as the buffer may be larger than the result.
    channel.chunk = Mix_QuickLoad_RAW(channel.buffer.data(), convert.needed ? convert.len_cvt : bytes);
    if (!channel.chunk) return;
    // Out-of-range volumes are clamped first: 0.5 gives 64 of 128, and 1.7 gives 128.
    Mix_Volume(index, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
    Mix_PlayChannel(index, channel.chunk, loop ? -1 : 0);
  }

  void Stop(const AudioSource& player) override {
    // The player keeps its channel for the next Play; a player that never played is ignored and
    // gets none.
    if (auto found = channelOf.find(&player); found != channelOf.end()) Halt(found->second);
  }

  void Remove(const AudioSource& player) override {
    auto found = channelOf.find(&player);
    if (found == channelOf.end()) return;
    Halt(found->second);
    // Only the number is given back. The entry stays in `channels`, because the positions there
    // are the mixer's channel numbers.
    freeChannels.push_back(found->second);
    channelOf.erase(found);
  }

private:
  struct Channel {
    Mix_Chunk* chunk = nullptr;  // borrows `buffer`
    std::vector<Uint8> buffer;
  };

  int ChannelOf(const AudioSource& player) {
    if (auto found = channelOf.find(&player); found != channelOf.end()) return found->second;
    int index;
    if (!freeChannels.empty()) {
      index = freeChannels.back();
      freeChannels.pop_back();
    } else {
      index = static_cast<int>(channels.size());
      channels.emplace_back();
      // Keeps the mixer's channel count equal to the vector's size. Growing the vector moves the
      // entries but not their heap bytes, so chunks already playing stay valid.
      Mix_AllocateChannels(static_cast<int>(channels.size()));
    }
    channelOf[&player] = index;
    return index;
  }

  // Halting waits for the mixer to let go of the chunk, so its bytes may be freed after.
  void Halt(int index) {
    Mix_HaltChannel(index);
    // Freeing a null chunk does nothing, so a channel that has not played yet can be halted too.
    Mix_FreeChunk(channels[index].chunk);
    channels[index].chunk = nullptr;
  }

  int frequency = MIX_DEFAULT_FREQUENCY;
  Uint16 format = MIX_DEFAULT_FORMAT;
  int deviceChannels = 2;
  std::vector<Channel> channels;
  std::vector<int> freeChannels;
  // Keyed by the player's address: without Remove, a new player at the same address would inherit
  // the old one's channel.
  std::unordered_map<const AudioSource*, int> channelOf;
};

AudioOutput* OpenMixer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Warning(std::string("no audio device (") + SDL_GetError() + "); playing silently");
    return nullptr;
  }
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    Log::Warning(std::string("no audio device (") + Mix_GetError() + "); playing silently");
    // Undoes the successful init above, which otherwise only the output's destructor would
    // balance.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return new MixerAudioOutput();
}

}  // namespace
}  // namespace engine

// The entry point OpenAudioOutput reaches through SdlLibrary; the output is the caller's.
extern "C" __attribute__((visibility("default"))) engine::AudioOutput* SdlLibraryOpenAudioOutput() {
  return engine::OpenMixer();
}
