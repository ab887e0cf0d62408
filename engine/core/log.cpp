/*
 * Keeps the log lines in one process-wide vector and echoes each line to a stream as it is
 * written. Writing, reading, searching and clearing all work on that vector. The echo stream is a
 * separate setting, and lines are stored even when it is null.
 */
#include "engine/core/log.hpp"

#include <algorithm>

namespace engine {
namespace {

// A long run keeps logging (a contact reported every physics step, say): only the newest
// lines stay in memory.
constexpr std::size_t kKeptLines = 50000;

// Created on first use, so static initialisers elsewhere can already log.
std::vector<LogLine>& Store() {
  static std::vector<LogLine> lines;
  return lines;
}

std::FILE*& Echo() {
  static std::FILE* stream = stderr;
  return stream;
}

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Warning: return "warning: ";
    case LogLevel::Error: return "error: ";
    case LogLevel::Info: break;
  }
  return "";
}

}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  std::vector<LogLine>& lines = Store();
  // Trims in bulk: the write that finds 100,000 lines drops the oldest 50,000, so the costly shift
  // happens once in 50,000 writes.
  if (lines.size() >= 2 * kKeptLines) lines.erase(lines.begin(), lines.end() - kKeptLines);
  lines.push_back({level, std::string(text)});
  if (std::FILE* stream = Echo()) {
    std::fprintf(stream, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
  }
}

const std::vector<LogLine>& Log::Lines() { return Store(); }

void Log::Clear() { Store().clear(); }

bool Log::Contains(std::string_view fragment) {
  return std::any_of(Store().begin(), Store().end(),
                     [&](const LogLine& line) { return line.text.find(fragment) != std::string::npos; });
}

void Log::SetEcho(std::FILE* stream) { Echo() = stream; }

}  // namespace engine
