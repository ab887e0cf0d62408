/*
 * Looks up libcurl's functions at run time and hands out one process-wide table of pointers to
 * them. The first call does the lookups and the set-up. Its outcome, failure included, is kept and
 * answers each later call without another attempt.
 */
#include "engine/net/curl_library.hpp"

#include "engine/platform/loaded_library.hpp"

#include <optional>

namespace engine {

const CurlLibrary* CurlLibrary::Load(std::string& error) {
  // Static so that later calls can report the same reason again.
  static std::string failure;
  static const std::optional<CurlLibrary> library = []() -> std::optional<CurlLibrary> {
    // The name of libcurl's ABI, unchanged since 2006.
    LoadedLibrary loaded("libcurl.so.4");
    CurlLibrary entries{};
    loaded.Find(entries.easyInit, "curl_easy_init");
    loaded.Find(entries.easyCleanup, "curl_easy_cleanup");
    loaded.Find(entries.easySetopt, "curl_easy_setopt");
    loaded.Find(entries.easyGetinfo, "curl_easy_getinfo");
    loaded.Find(entries.easyStrerror, "curl_easy_strerror");
    loaded.Find(entries.slistAppend, "curl_slist_append");
    loaded.Find(entries.slistFreeAll, "curl_slist_free_all");
    loaded.Find(entries.multiInit, "curl_multi_init");
    loaded.Find(entries.multiCleanup, "curl_multi_cleanup");
    loaded.Find(entries.multiAddHandle, "curl_multi_add_handle");
    loaded.Find(entries.multiRemoveHandle, "curl_multi_remove_handle");
    loaded.Find(entries.multiPerform, "curl_multi_perform");
    loaded.Find(entries.multiInfoRead, "curl_multi_info_read");
    loaded.Find(entries.multiPoll, "curl_multi_poll");
    loaded.Find(entries.multiStrerror, "curl_multi_strerror");
    decltype(&curl_global_init) globalInit = nullptr;
    loaded.Find(globalInit, "curl_global_init");
    // Checked before globalInit is called, since a failed lookup could leave that pointer null.
    if (!loaded.Problem().empty()) {
      failure = "libcurl cannot be loaded: " + loaded.Problem();
      return std::nullopt;
    }
    // Must succeed before the table is handed out, as libcurl needs its global set-up before other
    // calls.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      failure = "libcurl cannot be loaded: it cannot be set up";
      return std::nullopt;
    }
    return entries;
  }();
  // On success `error` keeps whatever the caller had in it.
  if (!library) error = failure;
  // Points into static storage: callers share it and must not free it.
  return library ? &*library : nullptr;
}

}  // namespace engine
