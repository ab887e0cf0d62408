// The device's web browser: opens a link outside the module. On the desktop the stand-in
// browser logs and records each link instead of leaving the run. An engine service; main
// thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Browser {
public:
  /// Opens `url` when it is an http or https address; anything else is refused with one log line.
  void OpenURL(std::string_view url);
  /// The links opened so far, in order.
  const std::vector<std::string>& Opened() const { return opened; }

private:
  std::vector<std::string> opened;
};

}  // namespace engine
