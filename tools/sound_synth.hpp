// Makes the kicking game's own sound effects from nothing but arithmetic and a seeded noise
// source, so the same files come out on every run: kick.wav, bounce.wav, score.wav,
// crowd.wav and the face-paint camera's shutter.wav, 16-bit mono at 22050 Hz. The files in assets/sounds/ were made by it.
#pragma once

#include <filesystem>

/// Writes the four effects into `folder`, creating it if needed and replacing files of the
/// same names. On failure logs one line and returns false.
bool WriteSoundEffects(const std::filesystem::path& folder);
