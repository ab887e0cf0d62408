#include "engine/platform/browser.hpp"

#include "engine/core/log.hpp"

namespace engine {

void Browser::OpenURL(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    Log::Warning("browser: not a web address, not opened: '" + std::string(url) + "'");
    return;
  }
  opened.emplace_back(url);
  Log::Info("browser: opening " + opened.back());
}

}  // namespace engine
