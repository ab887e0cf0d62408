// A sound held in memory as 16-bit PCM, loaded once from a WAV file (through the Assets
// cache: assets.Load<AudioClip>(path, AudioClip::Load)) and shared by every player that plays
// it. Main thread only; players hold it by shared pointer, which keeps it alive while they do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioClip {
  /// What the clip is called in logs and in the silent output's record: the file name without
  /// its extension ("kick" for sounds/kick.wav).
  std::string name;
  /// Interleaved signed 16-bit samples, one per channel per frame.
  std::vector<std::int16_t> samples;
  /// Frames per second; 22050 for the game's own effects.
  int sampleRate = 22050;
  /// 1 for mono, 2 for stereo.
  int channels = 1;

  /// Seconds from the first frame to the end of the last.
  double Length() const;

  /// Reads a WAV file in any format SDL understands and converts it to 16-bit samples,
  /// keeping its rate and channels (a file that already holds them, as the game's own sounds
  /// do, is read without loading SDL). On failure logs one line and returns nullptr.
  static std::shared_ptr<AudioClip> Load(const std::filesystem::path& file);
};

}  // namespace engine
