#include "tools/sound_synth.hpp"

#include "engine/core/log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kSampleRate = 22050;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A fixed xorshift generator rather than <random>'s distributions, whose output differs
// between standard libraries: the committed files must be reproducible anywhere.
class Noise {
public:
  explicit Noise(std::uint32_t seed) : state(seed) {}
  /// Uniform in [-1, 1).
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 2147483648.0 - 1.0;
  }
  /// Uniform in [low, high).
  double Between(double low, double high) { return low + (Next() + 1) / 2 * (high - low); }

private:
  std::uint32_t state;
};

// A state-variable filter: its band-pass output gives the breathy colour of a net or a crowd,
// and its centre may move from one sample to the next.
class BandPass {
public:
  explicit BandPass(double damping) : damping(damping) {}
  double Next(double input, double centreHz) {
    const double f = 2 * std::sin(std::numbers::pi * centreHz / kSampleRate);
    low += f * band;
    const double high = input - low - damping * band;
    band += f * high;
    return band;
  }

private:
  double damping;
  double low = 0;
  double band = 0;
};

using Signal = std::vector<double>;

Signal Render(double seconds, const std::function<double(double)>& sampleAt) {
  Signal signal(static_cast<std::size_t>(seconds * kSampleRate));
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = sampleAt(static_cast<double>(i) / kSampleRate);
  return signal;
}

// A boot on leather: a low thump whose pitch drops fast, with a short click of contact.
Signal Kick() {
  Noise noise(0x6b1c);
  double phase = 0;
  return Render(0.3, [&](double t) {
    phase += kTwoPi * (55 + 120 * std::exp(-t / 0.025)) / kSampleRate;
    return std::sin(phase) * std::exp(-t / 0.07) + 0.6 * noise.Next() * std::exp(-t / 0.004);
  });
}

// A ball off a rubber tyre: a hollow, slightly inharmonic bonk that rings briefly.
Signal Bounce() {
  Noise noise(0xb0b);
  BandPass slap(0.8);
  return Render(0.35, [&](double t) {
    const double drop = 1 + 0.15 * std::exp(-t / 0.02);
    return 0.8 * std::sin(kTwoPi * 110 * drop * t) * std::exp(-t / 0.09) +
           0.4 * std::sin(kTwoPi * 253 * drop * t) * std::exp(-t / 0.05) +
           0.25 * std::sin(kTwoPi * 461 * t) * std::exp(-t / 0.03) +
           0.5 * slap.Next(noise.Next(), 900) * std::exp(-t / 0.01);
  });
}

// The ball in the net: a soft thud, then the swish of the mesh, whose pitch falls as it settles.
Signal Score() {
  Noise noise(0x5c0);
  BandPass mesh(0.35);
  return Render(0.7, [&](double t) {
    const double swish = std::min(1.0, t / 0.02) * std::exp(-t / 0.18);
    return 0.7 * std::sin(kTwoPi * 75 * t) * std::exp(-t / 0.05) +
           swish * mesh.Next(noise.Next(), 1300 + 1700 * std::exp(-t / 0.25));
  });
}

// A crowd cheering: many voices on rising, wavering pitches over a roar of breath, swelling
// in and dying away.
Signal Crowd() {
  struct Voice {
    double pitch, rise, vibratoHz, vibratoPhase, onset, loudness, phase = 0;
  };
  Noise noise(0xc40d);
  std::vector<Voice> voices(36);
  for (Voice& voice : voices)
    voice = {noise.Between(170, 480), noise.Between(1.05, 1.3), noise.Between(4, 7), noise.Between(0, kTwoPi),
             noise.Between(0, 0.35), noise.Between(0.4, 1)};
  BandPass roar(0.9);
  BandPass vowel(1.2);
  constexpr double length = 2.0;
  return Render(length, [&](double t) {
    double sung = 0;
    for (Voice& voice : voices) {
      if (t < voice.onset) continue;
      const double since = t - voice.onset;
      const double hz = voice.pitch * (1 + (voice.rise - 1) * std::min(1.0, since / 0.4)) *
                        (1 + 0.02 * std::sin(kTwoPi * voice.vibratoHz * t + voice.vibratoPhase));
      voice.phase += kTwoPi * hz / kSampleRate;
      const double buzz = std::sin(voice.phase) + 0.5 * std::sin(2 * voice.phase) + 0.3 * std::sin(3 * voice.phase);
      sung += voice.loudness * std::min(1.0, since / 0.08) * buzz;
    }
    const double swell = std::min(1.0, t / 0.25) * std::min(1.0, (length - t) / 0.8);
    return swell * (vowel.Next(sung / voices.size(), 750) + 0.6 * roar.Next(noise.Next(), 1100));
  });
}

// A camera shutter: the blades' sharp click, a short rattle, and the softer clack of their
// return 80 ms later.
Signal Shutter() {
  Noise noise(0x5407);
  BandPass blade(0.5);
  return Render(0.2, [&](double t) {
    const double open = std::exp(-t / 0.006);
    const double closed = t < 0.08 ? 0 : 0.7 * std::exp(-(t - 0.08) / 0.01);
    const double rattle = 0.25 * std::sin(kTwoPi * 2400 * t) * std::exp(-t / 0.02);
    return blade.Next(noise.Next(), 3200) * (open + closed) + 0.4 * noise.Next() * open + rattle;
  });
}

// Scales the peak to 80 % of full scale and fades the last 10 ms out, so that no effect
// ends in a click.
std::vector<std::int16_t> Quantize(const Signal& signal) {
  double peak = 0;
  for (double value : signal) peak = std::max(peak, std::abs(value));
  const double gain = peak > 0 ? 0.8 * 32767 / peak : 0;
  const std::size_t fade = std::min(signal.size(), static_cast<std::size_t>(kSampleRate / 100));
  std::vector<std::int16_t> samples(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const std::size_t left = signal.size() - 1 - i;
    const double fadeGain = left < fade ? static_cast<double>(left) / fade : 1.0;
    samples[i] = static_cast<std::int16_t>(std::lround(signal[i] * gain * fadeGain));
  }
  return samples;
}

void PutLittleEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The 44-byte canonical RIFF header, then the samples little-endian.
std::string EncodeWav(const std::vector<std::int16_t>& samples) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string bytes = "RIFF";
  PutLittleEndian(bytes, 36 + dataBytes, 4);
  bytes += "WAVEfmt ";
  PutLittleEndian(bytes, 16, 4);
  PutLittleEndian(bytes, 1, 2);  // PCM
  PutLittleEndian(bytes, 1, 2);  // mono
  PutLittleEndian(bytes, kSampleRate, 4);
  PutLittleEndian(bytes, kSampleRate * 2, 4);  // bytes per second
  PutLittleEndian(bytes, 2, 2);                // bytes per frame
  PutLittleEndian(bytes, 16, 2);               // bits per sample
  bytes += "data";
  PutLittleEndian(bytes, dataBytes, 4);
  for (std::int16_t sample : samples) PutLittleEndian(bytes, static_cast<std::uint16_t>(sample), 2);
  return bytes;
}

}  // namespace

bool WriteSoundEffects(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    engine::Log::Error("sound effects not written: cannot create " + folder.string() + ": " + error.message());
    return false;
  }
  const std::pair<const char*, Signal (*)()> effects[] = {
      {"kick.wav", Kick}, {"bounce.wav", Bounce}, {"score.wav", Score}, {"crowd.wav", Crowd}, {"shutter.wav", Shutter}};
  for (const auto& [name, make] : effects) {
    const std::string bytes = EncodeWav(Quantize(make()));
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
      engine::Log::Error("sound effects not written: cannot write " + (folder / name).string());
      return false;
    }
  }
  return true;
}
