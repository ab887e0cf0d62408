#include "shell/configuration.hpp"

#include "engine/core/log.hpp"
#include "engine/net/signing.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace {

using Member = std::string Configuration::*;

struct Value {
  const char* key;
  const char* variable;  // the environment variable that overrides it, or nullptr
  Member member;
};

constexpr Value kValues[] = {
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

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// True for "https://HOST" or "https://HOST:PORT": a host name, an IPv4 address or a bracketed
// IPv6 address, then nothing (no path, query, user or trailing slash), since request paths
// are appended to it as they are.
bool IsHttpsOrigin(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  std::string_view host = url.substr(kScheme.size());
  std::string_view port;
  // The port follows the last colon outside the brackets of an IPv6 address.
  const std::size_t colon = host.rfind(':'), bracket = host.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (port.empty()) return false;
  }
  const auto is = [](std::string_view text, auto allowed) {
    return std::ranges::all_of(text, [&](char c) { return allowed(static_cast<unsigned char>(c)); });
  };
  const bool address = host.size() > 2 && host.front() == '[' && host.back() == ']' &&
                       is(host.substr(1, host.size() - 2), [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
  const bool name = !host.empty() && host.front() != '.' && host.front() != '-' &&
                    is(host, [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
  if (!address && !name) return false;
  if (port.empty()) return true;
  int number = 0;
  const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
  return failure == std::errc() && end == port.data() + port.size() && number >= 1 && number <= 65535;
}

}  // namespace

std::optional<Configuration> Configuration::Load(const std::filesystem::path& file, std::string& error) {
  Configuration configuration;
  // Where each value came from, for messages that name the place to fix and not the value.
  std::string origin[std::size(kValues)];
  const std::string fileName = "configuration file " + file.string();
  if (!file.empty()) {
    std::ifstream stream(file, std::ios::binary);
    std::error_code status;
    if (!std::filesystem::is_regular_file(file, status) || !stream) {
      error = fileName + " cannot be read";
      return std::nullopt;
    }
    // Parsed without exceptions: the library's messages quote the text near a syntax error,
    // which could be part of the secret.
    const auto document = nlohmann::json::parse(std::istreambuf_iterator<char>(stream), {}, nullptr, false);
    if (!document.is_object()) {
      error = fileName + " is not a JSON object";
      return std::nullopt;
    }
    for (const auto& entry : document.items()) {
      const std::string& key = entry.key();
      const nlohmann::json& item = entry.value();
      const auto limit = std::ranges::find_if(kLimits, [&](const auto& entry) { return key == entry.first; });
      if (limit != std::end(kLimits)) {
        if (!item.is_number_integer() || item.get<std::int64_t>() <= 0 || item.get<std::int64_t>() > std::numeric_limits<int>::max()) {
          error = fileName + ": \"" + key + "\" must be a positive whole number";
          return std::nullopt;
        }
        configuration.*limit->second = item.get<long>();
        continue;
      }
      const auto known = std::ranges::find_if(kValues, [&](const Value& value) { return key == value.key; });
      if (known == std::end(kValues)) {
        const auto near = std::ranges::find_if(kValues, [&](const Value& value) { return SameIgnoringCase(key, value.key); });
        // The key is shown escaped (as JSON), so that no control character reaches the log.
        const std::string shown = nlohmann::json(key).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        engine::Log::Warning(fileName + ": unknown key " + shown + " ignored" +
                             (near != std::end(kValues) ? std::string(" (did you mean \"") + near->key + "\"?)" : ""));
        continue;
      }
      if (!item.is_string()) {
        error = fileName + ": \"" + known->key + "\" must be a text";
        return std::nullopt;
      }
      configuration.*known->member = item.get<std::string>();
      origin[known - std::begin(kValues)] = fileName + ": " + known->key;
    }
  }
  for (std::size_t i = 0; i < std::size(kValues); ++i) {
    if (!kValues[i].variable) continue;
    if (const char* value = std::getenv(kValues[i].variable)) {
      configuration.*kValues[i].member = value;
      origin[i] = kValues[i].variable;
    }
  }

  // Checked now, not at the first post: a mistake here would otherwise show only in play.
  const auto fail = [&](std::size_t index, const std::string& why) {
    error = origin[index] + ": " + why;
    return std::nullopt;
  };
  if (!configuration.leaderboardUrl.empty() && !IsHttpsOrigin(configuration.leaderboardUrl))
    return fail(0, "must be an HTTPS origin, https://HOST or https://HOST:PORT, with no path or trailing slash");
  if (!configuration.signingSecret.empty()) {
    if (std::string problem = engine::SigningSecretProblem(configuration.signingSecret); !problem.empty())
      return fail(1, problem);
  } else if (!configuration.leaderboardUrl.empty()) {
    return fail(0, "a leaderboard address needs its signing secret (signingSecret or FANAR_SIGNING_SECRET)");
  }
  std::error_code status;
  if (!configuration.caBundle.empty() && !std::filesystem::is_regular_file(configuration.caBundle, status))
    return fail(2, "names no readable file");
  return configuration;
}
