// The usage-analytics service: takes custom events by name and keeps them in the data
// folder as JSON lines (DATA/analytics.jsonl), one object per event, and in the log.
// An engine service; main thread only. Never throws: a failed write is a log line.
#pragma once

#include <filesystem>
#include <string_view>

namespace engine {

class Engine;

class UsageAnalytics {
public:
  /// Events go to `dataFolder`/analytics.jsonl (the folder is created when missing) and
  /// carry `engine`'s game time.
  UsageAnalytics(const Engine& engine, std::filesystem::path dataFolder);

  /// Appends {"event": name, "time": game seconds, "wallTime": UTC ISO 8601} as one line
  /// and logs "[analytics] " + name. When the file cannot be written, one error line is
  /// logged, and no other until a write succeeds again.
  void SendCustomEvent(std::string_view name);

private:
  const Engine& engine;
  std::filesystem::path file;
  bool failing = false;
};

}  // namespace engine
