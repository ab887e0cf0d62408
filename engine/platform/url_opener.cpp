#include "engine/platform/url_opener.hpp"

#include "engine/core/log.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>

extern char** environ;

namespace engine {
namespace {

/// True for a web link; otherwise one log line shows the link with anything unprintable
/// replaced, so that the line stays one line.
bool CheckLink(std::string_view url) {
  if (IsWebLink(url)) return true;
  std::string shown(url.substr(0, 200));
  std::replace_if(shown.begin(), shown.end(), [](unsigned char c) { return c < ' ' || c == 0x7f; }, '?');
  Log::Warning("browser: only http and https links are opened; refused '" + shown + "'");
  return false;
}

}  // namespace

bool IsWebLink(std::string_view url) {
  const auto lower = [](std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
  };
  std::size_t hostStart = 0;
  if (lower(url.substr(0, 7)) == "http://")
    hostStart = 7;
  else if (lower(url.substr(0, 8)) == "https://")
    hostStart = 8;
  else
    return false;
  // The host: the authority without the user part before an "@" and the port after the
  // last ":" outside an IPv6 address's brackets; a link needs one.
  std::string_view host = url.substr(hostStart, url.find_first_of("/?#", hostStart) - hostStart);
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos)
    host = host.substr(0, colon);
  if (host.empty() || host == "[]") return false;
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

DesktopUrlOpener::~DesktopUrlOpener() { Reap(); }

void DesktopUrlOpener::Reap() {
  std::erase_if(running, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
}

bool DesktopUrlOpener::OpenURL(std::string_view url) {
  Reap();
  if (!CheckLink(url)) return false;
  std::string link(url);
  char* arguments[] = {program.data(), link.data(), nullptr};
  pid_t child = 0;
  if (const int failure = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ)) {
    Log::Error("browser: cannot run " + program + ": " + std::strerror(failure));
    return false;
  }
  running.push_back(child);
  Log::Info("browser: opening " + link);
  return true;
}

bool RecordingUrlOpener::OpenURL(std::string_view url) {
  opened.emplace_back(url);
  if (!CheckLink(url)) return false;
  Log::Info("browser: opening " + std::string(url));
  return true;
}

}  // namespace engine
