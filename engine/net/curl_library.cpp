#include "engine/net/curl_library.hpp"

#include <dlfcn.h>

#include <optional>

namespace engine {

const CurlLibrary* CurlLibrary::Load(std::string& error) {
  static std::string failure;
  static const std::optional<CurlLibrary> library = []() -> std::optional<CurlLibrary> {
    // The name of libcurl's ABI, unchanged since 2006.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      failure = std::string("libcurl cannot be loaded: ") + (why ? why : "unknown error");
      return std::nullopt;
    }
    bool found = true;
    const auto entry = [&]<typename Function>(Function& function, const char* name) {
      function = reinterpret_cast<Function>(dlsym(handle, name));
      found = found && function;
    };
    CurlLibrary entries{};
    entry(entries.easyInit, "curl_easy_init");
    entry(entries.easyCleanup, "curl_easy_cleanup");
    entry(entries.easySetopt, "curl_easy_setopt");
    entry(entries.easyGetinfo, "curl_easy_getinfo");
    entry(entries.easyStrerror, "curl_easy_strerror");
    entry(entries.slistAppend, "curl_slist_append");
    entry(entries.slistFreeAll, "curl_slist_free_all");
    entry(entries.multiInit, "curl_multi_init");
    entry(entries.multiCleanup, "curl_multi_cleanup");
    entry(entries.multiAddHandle, "curl_multi_add_handle");
    entry(entries.multiRemoveHandle, "curl_multi_remove_handle");
    entry(entries.multiPerform, "curl_multi_perform");
    entry(entries.multiInfoRead, "curl_multi_info_read");
    entry(entries.multiPoll, "curl_multi_poll");
    entry(entries.multiStrerror, "curl_multi_strerror");
    const auto globalInit = reinterpret_cast<decltype(&curl_global_init)>(dlsym(handle, "curl_global_init"));
    if (!found || !globalInit || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      failure = "libcurl cannot be loaded: it lacks an entry point or cannot be set up";
      return std::nullopt;
    }
    return entries;
  }();
  if (!library) error = failure;
  return library ? &*library : nullptr;
}

}  // namespace engine
