/*
 * Logs each custom event first, then appends it as one JSON line to a file reopened for every
 * call, so an event whose write fails still shows in the log.
 */
#include "engine/platform/usage_analytics.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

namespace engine {
namespace {

std::string WallTimeUtc() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // Three padded digits keep the fraction right: 7 ms past the second gives ".007Z", not ".7Z".
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds));
  return text;
}

}  // namespace

UsageAnalytics::UsageAnalytics(const Engine& engine, std::filesystem::path dataFolder)
    : engine(engine), file(std::move(dataFolder) / "analytics.jsonl") {}

void UsageAnalytics::SendCustomEvent(std::string_view name) {
  Log::Info("[analytics] " + std::string(name));
  const nlohmann::json event{{"event", name}, {"time", engine.time.Now()}, {"wallTime", WallTimeUtc()}};
  // Replacing invalid UTF-8 keeps a malformed name from making the dump throw.
  const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  // Run for every event, so a folder deleted meanwhile comes back; the error_code overload reports
  // failure instead of throwing.
  std::error_code folderError;
  std::filesystem::create_directories(file.parent_path(), folderError);
  std::string reason = folderError.message();
  if (!folderError) {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    // Flushing now brings a write error into the stream state tested next; the destructor would
    // swallow it.
    if (out) out << line << std::flush;
    if (out) {
      // Re-arms the error line: fail, fail, success, fail logs two errors.
      failing = false;
      return;
    }
    reason = std::strerror(errno);
  }
  if (!failing) Log::Error("[analytics] cannot write " + file.string() + ": " + reason);
  failing = true;
}

}  // namespace engine
