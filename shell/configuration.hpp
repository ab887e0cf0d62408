// The module's configuration values: read once at start from a JSON file kept outside the
// repository, then overridden by environment variables. The runner loads it and provides it
// to the components as an engine service. Values (the signing secret above all) are never
// written to a log line by this code, and its messages never quote the file's content.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct Configuration {
  /// HTTPS origin of the leaderboard service, no trailing slash ("leaderboardUrl",
  /// FANAR_LEADERBOARD_URL). Empty: no post is sent and downloads deliver empty boards.
  std::string leaderboardUrl;
  /// The 40-character text shared with the leaderboard service and mixed into every score
  /// signature ("signingSecret", FANAR_SIGNING_SECRET). Never sent, never logged.
  std::string signingSecret;
  /// PEM bundle of the certificate authorities that web requests trust; empty for the
  /// system's ("caBundle", FANAR_CA_BUNDLE).
  std::string caBundle;
  /// Web page with the printable AR marker ("markerLink").
  std::string markerLink;
  /// Web page with the terms of the player-details form ("termsLink").
  std::string termsLink;
  /// The persistent data folder: preferences, bundle cache, snapshot ("dataFolder").
  std::string dataFolder;
  /// Limits of every web request, in milliseconds, bytes per second and seconds
  /// ("requestConnectTimeoutMs", "requestTimeoutMs", "requestLowSpeedBytesPerSecond",
  /// "requestLowSpeedSeconds"; positive whole numbers).
  long requestConnectTimeoutMs = 10'000;
  long requestTimeoutMs = 30'000;
  long requestLowSpeedBytesPerSecond = 16;
  long requestLowSpeedSeconds = 10;

  /// Reads `file` (when not empty), applies the environment over it and checks the result.
  /// Returns nothing and sets `error` to one line naming the key or variable at fault when
  /// the file cannot be read, is not a JSON object or gives a key a value of the wrong kind
  /// (a text key something else, a request limit anything but a positive whole number), when
  /// the leaderboard address is not an HTTPS origin or comes without a secret, when the secret
  /// is not 40 printable characters, or when caBundle names no file. Each unknown key gives
  /// one warning line.
  static std::optional<Configuration> Load(const std::filesystem::path& file, std::string& error);
};
