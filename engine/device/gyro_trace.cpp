/*
 * Parses readings into one time-sorted list per quantity and answers a query with the latest
 * reading at or before the asked time. Parse splits lines into words, ParseGyroSample validates
 * them, and Add keeps the order that At's binary search relies on. Sample then combines the three
 * lists, filling in defaults where a quantity has no reading yet.
 */
#include "engine/device/gyro_trace.hpp"

#include "engine/core/log.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace engine {
namespace {

// Lets a clock that falls just short through rounding still reach a reading: adding 0.1 ten times
// gives slightly less than 1, yet finds the one at 1.
constexpr double kTimeTolerance = 1e-6;

// The whole text must be consumed, so "1.5x" is refused. from_chars accepts "inf" and "nan", hence
// the finite check.
std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// `error` must not be null; it is written only on failure.
std::optional<GyroSample> ParseGyroSample(double time, std::span<const std::string> words, std::string* error) {
  if (words.empty()) {
    *error = "missing quantity (rate, gravity or attitude)";
    return std::nullopt;
  }
  GyroSample sample;
  sample.time = time;
  std::size_t count = 3;
  if (words[0] == "rate") {
    sample.quantity = GyroQuantity::Rate;
  } else if (words[0] == "gravity") {
    sample.quantity = GyroQuantity::Gravity;
  } else if (words[0] == "attitude") {
    sample.quantity = GyroQuantity::Attitude;
    count = 4;
  } else {
    *error = "unknown quantity '" + words[0] + "' (rate, gravity or attitude)";
    return std::nullopt;
  }
  if (words.size() != count + 1) {
    *error = "'" + words[0] + "' takes " + std::to_string(count) + " numbers";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = ParseNumber(words[i + 1]);
    // The bound of 1e6 also keeps the float cast and the squares summed by glm::length below from
    // overflowing.
    if (!number || std::abs(*number) > 1e6) {
      *error = "'" + words[i + 1] + "' is not a number";
      return std::nullopt;
    }
    sample.value[static_cast<int>(i)] = static_cast<float>(*number);
  }
  if (sample.quantity == GyroQuantity::Attitude) {
    // A length near zero gives no direction, and normalising would divide by it.
    if (glm::length(sample.value) < 1e-6f) {
      *error = "an attitude quaternion cannot be zero";
      return std::nullopt;
    }
    sample.value = glm::normalize(sample.value);
  }
  return sample;
}

std::unique_ptr<GyroTrace> GyroTrace::Load(const std::filesystem::path& file) {
  std::error_code status;
  std::ifstream in(file);
  // Opening a directory as a stream can succeed on some platforms, so the kind of file is checked
  // as well; the error_code form reports failure without throwing.
  if (!std::filesystem::is_regular_file(file, status) || !in) {
    Log::Error("gyroscope trace " + file.string() + ": cannot be read");
    return nullptr;
  }
  return Parse(in, file.string());
}

std::unique_ptr<GyroTrace> GyroTrace::Parse(std::istream& in, const std::string& what) {
  auto trace = std::make_unique<GyroTrace>();
  std::string text;
  for (int lineNumber = 1; std::getline(in, text); ++lineNumber) {
    std::istringstream line(text);
    std::vector<std::string> words;
    // A '#' ends the line only at the start of a word: "0 #note" reads as 0, while "0#note" stays
    // one word and fails as a number.
    for (std::string word; line >> word && !word.starts_with('#');) words.push_back(word);
    if (words.empty()) continue;
    std::string error;
    const auto time = ParseNumber(words[0]);
    std::optional<GyroSample> sample;
    if (!time || *time < 0)
      error = "'" + words[0] + "' is not a time in seconds";
    else
      sample = ParseGyroSample(*time, std::span(words).subspan(1), &error);
    if (sample)
      trace->Add(*sample);
    else
      Log::Warning("gyroscope trace " + what + ":" + std::to_string(lineNumber) + ": " + error +
                   "; line skipped");
  }
  return trace;
}

void GyroTrace::Add(const GyroSample& sample) {
  auto& list = samples[static_cast<std::size_t>(sample.quantity)];
  // upper_bound places a new reading after those of equal time, which is what makes the later one
  // win in At.
  const auto later = std::upper_bound(list.begin(), list.end(), sample.time,
                                      [](double time, const GyroSample& other) { return time < other.time; });
  list.insert(later, sample);
}

std::optional<glm::vec4> GyroTrace::At(GyroQuantity quantity, double time) const {
  const auto& list = samples[static_cast<std::size_t>(quantity)];
  // Finds the first reading past the time; the one before it is in force. With readings at 1 and
  // 3, time 2 gives the first and time 0.5 gives none.
  const auto after = std::upper_bound(list.begin(), list.end(), time + kTimeTolerance,
                                      [](double t, const GyroSample& other) { return t < other.time; });
  if (after == list.begin()) return std::nullopt;
  return std::prev(after)->value;
}

GyroReading GyroTrace::Sample(double time) {
  GyroReading reading;
  reading.attitude = UprightAttitude();
  // The quaternion constructor takes w first, whereas the sample stores it last. The attitude must
  // be settled before gravity, whose fallback is computed from it.
  if (const auto attitude = At(GyroQuantity::Attitude, time))
    reading.attitude = glm::quat((*attitude).w, (*attitude).x, (*attitude).y, (*attitude).z);
  const auto gravity = At(GyroQuantity::Gravity, time);
  reading.gravity = gravity ? glm::vec3(*gravity) : GravityFromAttitude(reading.attitude);
  if (const auto rate = At(GyroQuantity::Rate, time)) reading.rotationRateUnbiased = glm::vec3(*rate);
  return reading;
}

}  // namespace engine
