// SDL and SDL_mixer (windows and their OpenGL contexts, the audio device, sensors, the
// clipboard, WAV decoding) are a library of their own, loaded on first use: SDL brings about
// 50 shared libraries (X11, Wayland, PulseAudio, ALSA, the codecs), and loading them is most
// of a start-up's cost, which a run without a window, pictures, sound or sensors never pays.
// Its code is in engine/platform/sdl/. Main thread only.
#pragma once

#include "engine/device/sensor_gyro.hpp"
#include "engine/render/gl_context.hpp"

#include <filesystem>
#include <string>

namespace engine {

struct AudioClip;
class AudioOutput;

struct SdlLibrary {
  /// GlContext::Open's work; nullptr with `error` set to one line.
  GlContext* (*openGlContext)(const GlContextOptions& options, std::string& error);
  /// The SDL_mixer output on the default device; nullptr (after one warning) when there is none.
  AudioOutput* (*openAudioOutput)();
  /// The first gyroscope SDL finds; nullptr (after one log line) when the machine has none.
  SensorGyro::Device* (*openSensor)();
  /// Decodes a WAV file in any format SDL understands into `clip`'s samples, rate and
  /// channels; false with `error` set to why not.
  bool (*decodeWave)(const std::filesystem::path& file, AudioClip& clip, std::string& error);
  /// Whether the window system's clipboard can be reached (SDL's video is up: a window exists).
  bool (*clipboardReachable)();
  /// Puts `text` on that clipboard; false with `error` set to why it could not.
  bool (*setClipboardText)(const std::string& text, std::string& error);
  /// The clipboard's text into `text`; false when it holds none or cannot be reached.
  bool (*clipboardText)(std::string& text);

  /// The library, loaded on the first call; nullptr (with one log line, once) when it cannot be.
  static const SdlLibrary* Load();
  /// The library when it is loaded already, else nullptr: never loads it.
  static const SdlLibrary* Loaded();
};

}  // namespace engine
