#include "engine/audio/audio_clip.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/sdl_library.hpp"

#include <array>
#include <cstring>
#include <fstream>

namespace engine {
namespace {

// The layout the game's own sounds are written in: the 44-byte canonical header of 16-bit
// PCM, mono or stereo, then every sample, little-endian, up to the file's end. Its samples
// need no decoding, so it is read here without SDL (a run that plays no sound never loads
// it); false for any other file, which SDL's decoder reads as it reads this one.
bool ReadCanonicalWave(const std::filesystem::path& file, AudioClip& clip) {
  std::error_code status;
  const std::uintmax_t fileBytes = std::filesystem::file_size(file, status);
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 44> header;
  if (status || !in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
  const auto field = [&](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | header[at + i];
    return value;
  };
  const auto text = [&](std::size_t at, const char* expected) {
    return std::memcmp(header.data() + at, expected, std::strlen(expected)) == 0;
  };
  const std::uint32_t channels = field(22, 2), rate = field(24, 4), frameBytes = field(32, 2), dataBytes = field(40, 4);
  const bool canonical = text(0, "RIFF") && field(4, 4) == fileBytes - 8 && text(8, "WAVEfmt ") && field(16, 4) == 16 &&
                         field(20, 2) == 1 && (channels == 1 || channels == 2) && rate >= 8000 && rate <= 192000 &&
                         frameBytes == 2 * channels && field(28, 4) == rate * frameBytes && field(34, 2) == 16 &&
                         text(36, "data") && dataBytes == fileBytes - header.size() && dataBytes % frameBytes == 0;
  if (!canonical) return false;
  std::vector<unsigned char> bytes(dataBytes);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), dataBytes)) return false;
  clip.sampleRate = static_cast<int>(rate);
  clip.channels = static_cast<int>(channels);
  clip.samples.resize(dataBytes / 2);
  for (std::size_t i = 0; i < clip.samples.size(); ++i)
    clip.samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return true;
}

}  // namespace

double AudioClip::Length() const {
  if (sampleRate <= 0 || channels <= 0) return 0;
  return static_cast<double>(samples.size() / channels) / sampleRate;
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::filesystem::path& file) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = file.stem().string();
  if (ReadCanonicalWave(file, *clip)) return clip;
  const SdlLibrary* sdl = SdlLibrary::Load();
  std::string error = "the SDL library cannot be loaded";
  if (sdl && sdl->decodeWave(file, *clip, error)) return clip;
  Log::Error("audio clip " + file.string() + " not loaded: " + error);
  return nullptr;
}

}  // namespace engine
