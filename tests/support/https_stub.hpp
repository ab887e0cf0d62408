// A scripted HTTPS server on 127.0.0.1 for network tests: it presents a certificate of a
// local CA made in a folder of the test's, records every request and answers each with
// what the test's responder returns. The responder runs on the server's threads (it may
// sleep to make an answer late); Requests() may be read from the test's thread at any time.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

class HttpsStub {
public:
  struct Received {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::string body;
  };
  using Responder = std::function<Reply(const Received&)>;

  /// Starts serving on a free port with the local CA in `tlsFolder` (made if absent).
  HttpsStub(const std::filesystem::path& tlsFolder, Responder responder);
  ~HttpsStub();
  HttpsStub(const HttpsStub&) = delete;
  HttpsStub& operator=(const HttpsStub&) = delete;

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }
  const std::filesystem::path& CaBundle() const { return caBundle; }
  std::vector<Received> Requests() const;

private:
  Responder responder;
  std::unique_ptr<httplib::SSLServer> server;
  std::filesystem::path caBundle;
  int port = 0;
  std::thread listener;
  mutable std::mutex mutex;
  std::vector<Received> received;
};
