// The engine's audio: clips loaded from WAV files, players that restart and end in game
// time, the silent output's record, the device output on SDL's dummy and disk drivers, and
// the game's own effects as the synthesizer makes them.
#include "engine/audio/audio_clip.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/core/assets.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/sound_synth.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace {

using engine::AudioClip;
using engine::AudioSource;

const std::filesystem::path kCommittedSounds = std::filesystem::path(FANAR_SOURCE_DIR) / "assets" / "sounds";

std::shared_ptr<const AudioClip> SilentClip(std::string name, double seconds) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->samples.resize(static_cast<std::size_t>(seconds * clip->sampleRate));
  return clip;
}

// Sets an environment variable for one test and puts it back as it was afterwards, so that
// the other tests of the same program see the caller's audio driver.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (previous) {
      setenv(name, previous->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

private:
  const char* name;
  std::optional<std::string> previous;
};

class EngineAudio : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    engine.SetClock(std::make_unique<engine::SimulatedClock>(0.02));
  }
  engine::Engine engine;
};

TEST_F(EngineAudio, SynthesizedEffectsAreShortMonoClipsAndMatchTheCommittedFiles) {
  TempFolder folder;
  ASSERT_TRUE(WriteSoundEffects(folder.Path()));
  const std::pair<const char*, double> effects[] = {{"kick", 1.0}, {"bounce", 1.0}, {"score", 1.0}, {"crowd", 2.5}, {"shutter", 0.5}};
  for (const auto& [name, longest] : effects) {
    SCOPED_TRACE(name);
    const auto made = AudioClip::Load(folder.Path() / (std::string(name) + ".wav"));
    const auto committed = AudioClip::Load(kCommittedSounds / (std::string(name) + ".wav"));
    ASSERT_TRUE(made && committed);
    EXPECT_EQ(made->name, name);
    EXPECT_EQ(made->sampleRate, 22050);
    EXPECT_EQ(made->channels, 1);
    EXPECT_GT(made->Length(), 0.1);
    EXPECT_LE(made->Length(), longest);
    EXPECT_GT(*std::max_element(made->samples.begin(), made->samples.end()), 16000);
    // A different maths library may round a sample the other way; nothing more.
    ASSERT_EQ(made->samples.size(), committed->samples.size());
    for (std::size_t i = 0; i < made->samples.size(); ++i)
      ASSERT_LE(std::abs(made->samples[i] - committed->samples[i]), 1) << "sample " << i;
  }
  EXPECT_TRUE(engine::Log::Lines().empty());
}

// The game's own sounds are read without SDL; a file laid out any other way goes to SDL's
// decoder, which gives the same clip for the same samples (here behind one chunk more).
TEST_F(EngineAudio, TheGamesOwnLayoutAndSdlsDecoderGiveTheSameClip) {
  std::ifstream in(kCommittedSounds / "kick.wav", std::ios::binary);
  const std::string canonical{std::istreambuf_iterator<char>(in), {}};
  std::string listed = canonical.substr(0, 36) + std::string("LIST\x04\0\0\0INFO", 12) + canonical.substr(36);
  const std::uint32_t riffBytes = static_cast<std::uint32_t>(listed.size() - 8);
  for (int i = 0; i < 4; ++i) listed[4 + i] = static_cast<char>(riffBytes >> (8 * i) & 0xff);
  TempFolder folder;
  std::ofstream(folder.Path() / "kick.wav", std::ios::binary) << listed;
  const auto read = AudioClip::Load(kCommittedSounds / "kick.wav");
  const auto decoded = AudioClip::Load(folder.Path() / "kick.wav");
  ASSERT_TRUE(read && decoded);
  EXPECT_EQ(decoded->name, read->name);
  EXPECT_EQ(decoded->sampleRate, read->sampleRate);
  EXPECT_EQ(decoded->channels, read->channels);
  EXPECT_EQ(decoded->samples, read->samples);
  EXPECT_FALSE(read->samples.empty());
}

TEST_F(EngineAudio, AFileThatIsMissingOrNotAWaveLogsOneLineAndLoadsNothing) {
  TempFolder folder;
  const std::filesystem::path missing = folder.Path() / "missing.wav";
  const std::filesystem::path garbage = folder.Path() / "garbage.wav";
  std::ofstream(garbage) << "RIFF but not really a wave file";
  for (const auto& file : {missing, garbage}) {
    engine::Log::Clear();
    EXPECT_EQ(AudioClip::Load(file), nullptr);
    ASSERT_EQ(engine::Log::Lines().size(), 1u);
    EXPECT_NE(engine::Log::Lines()[0].text.find(file.string()), std::string::npos);
  }
}

TEST_F(EngineAudio, APlayerRestartsOnEveryPlayEndsAfterItsLengthInGameTimeAndTheSilentOutputRecordsEachStart) {
  auto silent = std::make_unique<engine::SilentAudioOutput>();
  const auto& played = silent->Played();
  engine.Provide<engine::AudioOutput>(std::move(silent));
  auto& player = engine.CreateObject("player").AddComponent<AudioSource>();
  player.clip = SilentClip("half", 0.5);
  engine.RunFor(0.1);

  player.Play();
  engine.RunFor(0.2);
  EXPECT_NEAR(player.time(), 0.2, 1e-6);
  player.Play();  // the same clip again: back to its beginning
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(player.time(), 0);
  engine.RunFor(0.46);
  EXPECT_TRUE(player.isPlaying());
  engine.RunFor(0.06);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_EQ(player.time(), 0);

  player.loop = true;
  player.Play();
  engine.RunFor(1.2);
  EXPECT_TRUE(player.isPlaying());
  EXPECT_NEAR(player.time(), 0.2, 1e-6);
  player.Stop();
  EXPECT_FALSE(player.isPlaying());

  ASSERT_EQ(played.size(), 3u);
  const double starts[] = {0.1, 0.3, 0.82};
  for (std::size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(played[i].player, &player);
    EXPECT_EQ(played[i].clip, "half");
    EXPECT_NEAR(played[i].time, starts[i], 1e-6);
  }
}

// The mixer runs on SDL's own audio thread in real time: the disk driver's file is watched
// for the first audible byte, for a few seconds at most.
bool DiskReceivesSound(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.find_first_not_of('\0') != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(EngineAudio, TheDeviceOutputPlaysOnTheDummyAndDiskDriversAndTheDiskReceivesSamples) {
  TempFolder folder;
  const std::filesystem::path written = folder.Path() / "mixed.raw";
  ScopedVariable diskFile("SDL_DISKAUDIOFILE", written.c_str());
  engine::Assets assets;
  const auto kick = assets.Load<AudioClip>(kCommittedSounds / "kick.wav", AudioClip::Load);
  ASSERT_TRUE(kick);
  for (const char* driver : {"dummy", "disk"}) {
    SCOPED_TRACE(driver);
    ScopedVariable audioDriver("SDL_AUDIODRIVER", driver);
    engine::Engine run;
    run.Provide(engine::OpenAudioOutput());
    EXPECT_EQ(dynamic_cast<engine::SilentAudioOutput*>(run.Find<engine::AudioOutput>()), nullptr);
    auto& player = run.CreateObject("player").AddComponent<AudioSource>();
    auto& other = run.CreateObject("other").AddComponent<AudioSource>();
    player.clip = kick;
    other.clip = kick;
    other.volume = 0.5f;
    player.Play();
    other.Play();
    player.Play();
    other.Stop();
    run.Destroy(other.gameObject());
    run.Frame();  // frees `other` and its channel while `player` sounds on
    if (std::string(driver) == "disk") {
      EXPECT_TRUE(DiskReceivesSound(written));
    }
  }
  EXPECT_TRUE(engine::Log::Lines().empty());
}

TEST_F(EngineAudio, AnUnavailableDeviceLogsOneLineAndFallsBackToTheSilentOutput) {
  ScopedVariable audioDriver("SDL_AUDIODRIVER", "no-such-driver");
  std::unique_ptr<engine::AudioOutput> output = engine::OpenAudioOutput();
  EXPECT_NE(dynamic_cast<engine::SilentAudioOutput*>(output.get()), nullptr);
  EXPECT_EQ(engine::Log::Lines().size(), 1u);
}

}  // namespace
