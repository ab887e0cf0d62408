// The engine's log: every diagnostic line of the module and the engine goes through here.
// The newest lines (at least 50,000) are kept in memory so that tests and the headless
// runner can read what was written.
// Main thread only (background work hands its messages to the main thread first).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
public:
  static void Info(std::string_view text) { Write(LogLevel::Info, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Write(LogLevel level, std::string_view text);

  /// The lines written since the last Clear, in order (the oldest dropped past the limit).
  static const std::vector<LogLine>& Lines();
  static void Clear();
  /// True if some line's text contains `fragment`.
  static bool Contains(std::string_view fragment);

  /// Where lines are echoed as they are written: stderr by default, nullptr for none.
  static void SetEcho(std::FILE* stream);
};

}  // namespace engine
