#include "engine/net/web_request.hpp"

#include "engine/core/log.hpp"
#include "engine/net/curl_library.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>

namespace engine {

std::string LogExcerpt(std::string_view text, std::size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string excerpt;
  std::size_t used = 0;
  for (; used < text.size() && excerpt.size() < limit; ++used) {
    const auto byte = static_cast<unsigned char>(text[used]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      excerpt += static_cast<char>(byte);
    } else {
      excerpt += "\\x";
      excerpt += kDigits[byte >> 4];
      excerpt += kDigits[byte & 0x0F];
    }
  }
  if (used < text.size()) excerpt += "... (" + std::to_string(text.size()) + " bytes)";
  return excerpt;
}

struct WebClient::Transfer {
  Transfer(const CurlLibrary& curl, std::shared_ptr<WebRequest::State> state)
      : curl(curl), easy(curl.easyInit()), state(std::move(state)) {}
  const CurlLibrary& curl;
  CURL* easy;
  curl_slist* headers = nullptr;
  std::string body;  // the upload, which libcurl reads in place
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::size_t maxResponseBytes = 0;
  std::optional<std::uint64_t> exactBytes;
  std::string refusal;  // why the reply was refused from its headers
  std::shared_ptr<WebRequest::State> state;

  ~Transfer() {
    curl.easyCleanup(easy);
    curl.slistFreeAll(headers);
  }

  static std::size_t Receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string& text = transfer.state->text;
    const std::size_t bytes = size * count;
    if (bytes > transfer.maxResponseBytes - text.size()) {
      transfer.state->tooLarge = true;
      return 0;  // makes libcurl abort the transfer with CURLE_WRITE_ERROR
    }
    text.append(data, bytes);
    return bytes;
  }

  // Refuses a successful reply whose Content-Length is not the expected size, before its body.
  static std::size_t Header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    static constexpr std::string_view name = "content-length:";
    long status = 0;
    transfer.curl.easyGetinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 || line.size() < name.size() ||
        !std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return line.size();
    std::string_view value = line.substr(name.size());
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    value = value.substr(0, value.find_first_of(" \t\r\n"));
    std::uint64_t announced = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), announced);
    if (error == std::errc() && end == value.data() + value.size() && announced == *transfer.exactBytes) return line.size();
    transfer.refusal = "Content-Length " + LogExcerpt(value, 24) + " where " + std::to_string(*transfer.exactBytes) +
                       " bytes were expected";
    return 0;  // makes libcurl abort the transfer before the body
  }
};

WebClient::WebClient(WebClientSettings settings) : settings(std::move(settings)) {}

WebClient::~WebClient() {
  // Nothing in flight is dropped unseen: each request ends within its own limits and says how.
  shuttingDown = true;
  Drive(true);
  if (multi) curl->multiCleanup(multi);
}

WebRequest WebClient::Get(const std::string& url, std::optional<std::uint64_t> exactBytes) {
  return Start("GET", url, [&](Transfer& transfer) {
    transfer.exactBytes = exactBytes;
    if (exactBytes) {
      curl->easySetopt(transfer.easy, CURLOPT_HEADERFUNCTION, &Transfer::Header);
      curl->easySetopt(transfer.easy, CURLOPT_HEADERDATA, &transfer);
    }
  });
}

WebRequest WebClient::Post(const std::string& url, std::string body, const std::string& contentType) {
  return Start("POST", url, [&](Transfer& transfer) {
    transfer.body = std::move(body);
    transfer.headers = curl->slistAppend(nullptr, ("Content-Type: " + contentType).c_str());
    // Without this libcurl adds "Expect: 100-continue" to larger bodies and waits for the answer.
    transfer.headers = curl->slistAppend(transfer.headers, "Expect:");
    CURL* easy = transfer.easy;
    curl->easySetopt(easy, CURLOPT_POST, 1L);
    curl->easySetopt(easy, CURLOPT_POSTFIELDS, transfer.body.data());
    curl->easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
    curl->easySetopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
  });
}

WebRequest WebClient::Start(const std::string& method, const std::string& url, const std::function<void(Transfer&)>& prepare) {
  auto state = std::make_shared<WebRequest::State>();
  // The query (a signature, say) stays out of log lines.
  state->what = method + " " + LogExcerpt(url.substr(0, url.find('?')));
  WebRequest request(state);
  std::string error;
  if (!curl) curl = CurlLibrary::Load(error);
  if (curl && !multi) multi = curl->multiInit();
  if (!multi) {
    state->error = curl ? "libcurl cannot start a request" : error;
    state->done = true;
    return request;
  }
  auto transfer = std::make_unique<Transfer>(*curl, state);
  prepare(*transfer);
  CURL* easy = transfer->easy;
  transfer->maxResponseBytes = transfer->exactBytes ? std::min<std::uint64_t>(settings.maxResponseBytes, *transfer->exactBytes)
                                                   : settings.maxResponseBytes;
  curl->easySetopt(easy, CURLOPT_URL, url.c_str());
  curl->easySetopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl->easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caBundle.empty()) {
    curl->easySetopt(easy, CURLOPT_CAINFO, settings.caBundle.c_str());
    // That file alone, without libcurl's default folder of authorities: then libcurl parses
    // the file once and keeps it for the client's later connections instead of parsing it
    // on each (a bundle of the system's authorities costs tens of milliseconds).
    curl->easySetopt(easy, CURLOPT_CAPATH, nullptr);
  }
  curl->easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  curl->easySetopt(easy, CURLOPT_TIMEOUT_MS, settings.timeoutMs);
  curl->easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
  curl->easySetopt(easy, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds);
  curl->easySetopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
  curl->easySetopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::Receive);
  curl->easySetopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl->easySetopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl->easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Each request goes once, on a connection of its own: libcurl sends a request again when a
  // reused connection closes before any answer, and a service that had read it (a post)
  // would then take it twice.
  curl->easySetopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl->easySetopt(easy, CURLOPT_FORBID_REUSE, 1L);

  if (CURLMcode added = curl->multiAddHandle(multi, easy); added != CURLM_OK) {
    transfer->state->error = curl->multiStrerror(added);
    transfer->state->done = true;
    return request;
  }
  transfers.push_back(std::move(transfer));
  return request;
}

void WebClient::FrameStart(bool simulatedClock) {
  lockstep = simulatedClock;
  if (lockstep) Drive(true);
}

void WebClient::EarlyFrame() {
  if (!lockstep) Drive(false);
}

void WebClient::Drive(bool wait) {
  // Each transfer has a total time limit, so waiting for all of them ends.
  while (!transfers.empty()) {
    int running = 0;
    curl->multiPerform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl->multiInfoRead(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl->easyGetinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      // Read the result before removing the handle: the message is freed with it.
      const CURLcode result = message->data.result;
      curl->multiRemoveHandle(multi, transfer->easy);
      Finish(*transfer, result);
      std::erase_if(transfers, [transfer](const auto& owned) { return owned.get() == transfer; });
    }
    if (!wait || transfers.empty()) return;
    curl->multiPoll(multi, nullptr, 0, 100, nullptr);
  }
}

void WebClient::Finish(Transfer& transfer, CURLcode result) {
  WebRequest::State& state = *transfer.state;
  curl->easyGetinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &state.statusCode);
  if (!transfer.refusal.empty()) {
    state.error = transfer.refusal;
  } else if (state.tooLarge) {
    state.error = "response larger than " + std::to_string(transfer.maxResponseBytes) + " bytes";
    std::string().swap(state.text);
  } else if (result != CURLE_OK) {
    state.error = transfer.errorBuffer[0] != '\0' ? transfer.errorBuffer : curl->easyStrerror(result);
    std::string().swap(state.text);
  } else if (state.statusCode >= 400) {
    state.error = "HTTP " + std::to_string(state.statusCode);
  } else if (transfer.exactBytes && state.text.size() != *transfer.exactBytes) {
    state.error = "response of " + std::to_string(state.text.size()) + " bytes where " + std::to_string(*transfer.exactBytes) +
                  " were expected";
    std::string().swap(state.text);
  }
  state.done = true;
  // Nobody will look at this outcome (the run is ending, or the caller let go of the request):
  // it gets its line here.
  const bool unobserved = transfer.state.use_count() == 1;
  if (!shuttingDown && !unobserved) return;
  const std::string when = shuttingDown ? "as the run ended" : "with nobody waiting";
  if (state.error.empty()) {
    Log::Info("web request finished " + when + ": " + state.what + ": HTTP " + std::to_string(state.statusCode) +
              ": " + LogExcerpt(state.text));
  } else {
    Log::Error("web request lost " + when + ": " + state.what + ": " + LogExcerpt(state.error));
  }
}

}  // namespace engine
