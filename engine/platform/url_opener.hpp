// Opening a web link in the device's browser. The desktop backend hands http and https
// links to the desktop's opener (xdg-open) as one argument of a program run without a
// shell; anything else is refused with a log line. The recording backend keeps the links
// it was given, for headless runs and tests. An engine service; main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace engine {

class UrlOpener {
public:
  virtual ~UrlOpener() = default;
  /// Opens `url` in the browser; false (with one log line) when it was not handed over.
  virtual bool OpenURL(std::string_view url) = 0;
};

/// True for an absolute http or https link with a host and nothing that a link cannot
/// hold (blanks, control characters).
bool IsWebLink(std::string_view url);

class DesktopUrlOpener final : public UrlOpener {
public:
  /// `program` is looked up on PATH and run as `program URL`.
  explicit DesktopUrlOpener(std::string program = "xdg-open") : program(std::move(program)) {}
  ~DesktopUrlOpener() override;
  bool OpenURL(std::string_view url) override;

private:
  /// Collects the openers that have finished, so that none is left a zombie.
  void Reap();
  std::string program;
  std::vector<pid_t> running;
};

class RecordingUrlOpener final : public UrlOpener {
public:
  bool OpenURL(std::string_view url) override;
  /// Every link given, in order, refused ones included.
  std::vector<std::string> opened;
};

}  // namespace engine
