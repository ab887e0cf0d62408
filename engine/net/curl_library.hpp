// libcurl is loaded with the first web request, and with it the more than twenty libraries it
// brings (GnuTLS, Kerberos, LDAP, SSH, HTTP/2, IDN...): a run that sends no request, as most
// do, never loads them. Only its headers are compiled in. Main thread (the web client's).
#pragma once

#include <curl/curl.h>

#include <string>

namespace engine {

struct CurlLibrary {
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  decltype(&curl_multi_init) multiInit;
  decltype(&curl_multi_cleanup) multiCleanup;
  decltype(&curl_multi_add_handle) multiAddHandle;
  decltype(&curl_multi_remove_handle) multiRemoveHandle;
  decltype(&curl_multi_perform) multiPerform;
  decltype(&curl_multi_info_read) multiInfoRead;
  decltype(&curl_multi_poll) multiPoll;
  decltype(&curl_multi_strerror) multiStrerror;

  /// The library, loaded and set up (curl_global_init) on the first call; null with `error`
  /// set to one line when it cannot be.
  static const CurlLibrary* Load(std::string& error);
};

}  // namespace engine
