#include "shell/configuration.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace {

using Member = std::string Configuration::*;

// The file key, the environment variable (or nullptr) and the field of each value.
constexpr std::tuple<const char*, const char*, Member> kValues[] = {
    {"leaderboardUrl", "FANAR_LEADERBOARD_URL", &Configuration::leaderboardUrl},
    {"signingSecret", "FANAR_SIGNING_SECRET", &Configuration::signingSecret},
    {"caBundle", "FANAR_CA_BUNDLE", &Configuration::caBundle},
    {"markerLink", nullptr, &Configuration::markerLink},
    {"termsLink", nullptr, &Configuration::termsLink},
    {"dataFolder", nullptr, &Configuration::dataFolder},
};

// The file key and the field of each request limit.
constexpr std::pair<const char*, long Configuration::*> kLimits[] = {
    {"requestConnectTimeoutMs", &Configuration::requestConnectTimeoutMs},
    {"requestTimeoutMs", &Configuration::requestTimeoutMs},
    {"requestLowSpeedBytesPerSecond", &Configuration::requestLowSpeedBytesPerSecond},
    {"requestLowSpeedSeconds", &Configuration::requestLowSpeedSeconds},
};

}  // namespace

std::optional<Configuration> Configuration::Load(const std::filesystem::path& file, std::string& error) {
  Configuration configuration;
  if (!file.empty()) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      error = "configuration file " + file.string() + " cannot be read";
      return std::nullopt;
    }
    // Parsed without exceptions: the library's messages quote the text near a syntax error,
    // which could be part of the secret.
    const auto document = nlohmann::json::parse(std::istreambuf_iterator<char>(stream), {}, nullptr, false);
    if (!document.is_object()) {
      error = "configuration file " + file.string() + " is not a JSON object";
      return std::nullopt;
    }
    for (const auto& [key, variable, member] : kValues) {
      const auto found = document.find(key);
      if (found == document.end()) continue;
      if (!found->is_string()) {
        error = "configuration file " + file.string() + ": \"" + key + "\" must be a text";
        return std::nullopt;
      }
      configuration.*member = found->get<std::string>();
    }
    for (const auto& [key, member] : kLimits) {
      const auto found = document.find(key);
      if (found == document.end()) continue;
      if (!found->is_number_integer() || found->get<std::int64_t>() <= 0 ||
          found->get<std::int64_t>() > std::numeric_limits<int>::max()) {
        error = "configuration file " + file.string() + ": \"" + key + "\" must be a positive whole number";
        return std::nullopt;
      }
      configuration.*member = found->get<long>();
    }
  }
  for (const auto& [key, variable, member] : kValues) {
    if (!variable) continue;
    if (const char* value = std::getenv(variable)) configuration.*member = value;
  }
  return configuration;
}
