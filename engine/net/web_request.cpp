#include "engine/net/web_request.hpp"

#include <algorithm>
#include <mutex>

namespace engine {

struct WebClient::Transfer {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string body;  // the upload, which libcurl reads in place
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::size_t maxResponseBytes = 0;
  std::shared_ptr<WebRequest::State> state = std::make_shared<WebRequest::State>();

  ~Transfer() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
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
};

WebClient::WebClient(WebClientSettings settings) : settings(std::move(settings)) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi = curl_multi_init();
}

WebClient::~WebClient() {
  for (auto& transfer : transfers) {
    curl_multi_remove_handle(multi, transfer->easy);
    transfer->state->error = "request ended: the web client shut down";
    transfer->state->done = true;
  }
  transfers.clear();
  curl_multi_cleanup(multi);
}

WebRequest WebClient::Get(const std::string& url) {
  return Start(std::make_unique<Transfer>(), url);
}

WebRequest WebClient::Post(const std::string& url, std::string body, const std::string& contentType) {
  auto transfer = std::make_unique<Transfer>();
  transfer->body = std::move(body);
  transfer->headers = curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
  // Without this libcurl adds "Expect: 100-continue" to larger bodies and waits for the answer.
  transfer->headers = curl_slist_append(transfer->headers, "Expect:");
  CURL* easy = transfer->easy;
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  return Start(std::move(transfer), url);
}

WebRequest WebClient::Start(std::unique_ptr<Transfer> transfer, const std::string& url) {
  CURL* easy = transfer->easy;
  transfer->maxResponseBytes = settings.maxResponseBytes;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caBundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caBundle.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::Receive);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);

  WebRequest request(transfer->state);
  if (CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
    transfer->state->error = curl_multi_strerror(added);
    transfer->state->done = true;
    return request;
  }
  transfers.push_back(std::move(transfer));
  return request;
}

void WebClient::EarlyFrame() {
  if (transfers.empty()) return;
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    // Read the result before removing the handle: the message is freed with it.
    const CURLcode result = message->data.result;
    curl_multi_remove_handle(multi, transfer->easy);
    Finish(*transfer, result);
    std::erase_if(transfers, [transfer](const auto& owned) { return owned.get() == transfer; });
  }
}

void WebClient::Finish(Transfer& transfer, CURLcode result) {
  WebRequest::State& state = *transfer.state;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &state.statusCode);
  if (state.tooLarge) {
    state.error = "response larger than " + std::to_string(settings.maxResponseBytes) + " bytes";
    std::string().swap(state.text);
  } else if (result != CURLE_OK) {
    state.error = transfer.errorBuffer[0] != '\0' ? transfer.errorBuffer : curl_easy_strerror(result);
    std::string().swap(state.text);
  } else if (state.statusCode >= 400) {
    state.error = "HTTP " + std::to_string(state.statusCode);
  }
  state.done = true;
}

}  // namespace engine
