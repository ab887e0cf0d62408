// WAV files in any format SDL reads (PCM of any width, float, A-law, mu-law, ADPCM), decoded
// to 16-bit samples at their own rate and channels.
#include "engine/audio/audio_clip.hpp"

#include <SDL2/SDL.h>

#include <cstring>

// The entry point AudioClip::Load reaches through SdlLibrary.
extern "C" __attribute__((visibility("default"))) bool SdlLibraryDecodeWave(const std::filesystem::path& file,
                                                                             engine::AudioClip& clip, std::string& error) {
  const auto fail = [&](const char* why) {
    error = why;
    return false;
  };
  SDL_AudioSpec format;
  Uint8* data = nullptr;
  Uint32 size = 0;
  if (!SDL_LoadWAV(file.c_str(), &format, &data, &size)) return fail(SDL_GetError());
  std::unique_ptr<Uint8, void (*)(Uint8*)> wav(data, SDL_FreeWAV);
  if (format.channels == 0 || format.freq <= 0) return fail("no channels or no sample rate");

  SDL_AudioCVT convert;
  const int built = SDL_BuildAudioCVT(&convert, format.format, format.channels, format.freq, AUDIO_S16SYS,
                                      format.channels, format.freq);
  if (built < 0) return fail(SDL_GetError());
  std::vector<Uint8> bytes(static_cast<std::size_t>(size) * (convert.len_mult > 0 ? convert.len_mult : 1));
  std::memcpy(bytes.data(), data, size);
  convert.buf = bytes.data();
  convert.len = static_cast<int>(size);
  if (built == 1 && SDL_ConvertAudio(&convert) != 0) return fail(SDL_GetError());
  const std::size_t converted = built == 1 ? static_cast<std::size_t>(convert.len_cvt) : size;

  clip.sampleRate = format.freq;
  clip.channels = format.channels;
  // Whole frames only: a truncated file may end in the middle of one.
  const std::size_t frameBytes = sizeof(std::int16_t) * format.channels;
  clip.samples.resize(converted / frameBytes * format.channels);
  std::memcpy(clip.samples.data(), bytes.data(), clip.samples.size() * sizeof(std::int16_t));
  return true;
}
