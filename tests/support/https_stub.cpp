/*
 * Runs an HTTPS server on a thread of its own, which the constructor starts and the destructor
 * stops and joins. One handler serves GET and POST on any path: it records the request, then sends
 * the responder's reply as JSON.
 */
#include "tests/support/https_stub.hpp"

#include "services/local_ca.hpp"

#include <chrono>
#include <httplib.h>
#include <stdexcept>

HttpsStub::HttpsStub(const std::filesystem::path& tlsFolder, Responder responder) : responder(std::move(responder)) {
  std::string error;
  const auto files = EnsureLocalCertificate(tlsFolder, error);
  if (!files) throw std::runtime_error(error);
  caBundle = files->caCertificate;
  server = std::make_unique<httplib::SSLServer>(files->certificate.c_str(), files->privateKey.c_str());
  const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    Received copy{request.method, request.path, {request.params.begin(), request.params.end()},
                  {request.headers.begin(), request.headers.end()}, request.body};
    {
      // Held only while recording, so a responder that sleeps does not block Requests(), which
      // already shows the request.
      std::lock_guard lock(mutex);
      received.push_back(copy);
    }
    const Reply reply = this->responder(copy);
    response.status = reply.status;
    response.set_content(reply.body, "application/json");
  };
  server->Get(".*", handle);
  server->Post(".*", handle);
  port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("the stub cannot listen");
  // The constructor returns only once the server runs, so a test can connect at once.
  listener = std::thread([this] { server->listen_after_bind(); });
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsStub::~HttpsStub() {
  // Ends the listening call, without which the join would wait forever.
  server->stop();
  listener.join();
}

std::vector<HttpsStub::Received> HttpsStub::Requests() const {
  std::lock_guard lock(mutex);
  return received;
}
