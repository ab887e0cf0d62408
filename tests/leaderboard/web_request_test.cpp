// Web requests over real HTTPS to a local server: what a request yields for each outcome,
// certificate checks that cannot be switched off, the response size limit, and a shutdown
// with a request still in flight.
#include "engine/net/web_request.hpp"
#include "tests/support/https_stub.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using engine::WebClient;
using engine::WebRequest;

bool PollUntilDone(WebClient& client, const WebRequest& request) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!request.IsDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    client.EarlyFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(WebRequest, ReportsStatusErrorsAndKeepsTheBody) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received& request) {
    return HttpsStub::Reply{std::stoi(request.path.substr(1)), "body of " + request.path};
  });
  WebClient client({stub.CaBundle().string()});
  struct Case {
    int status;
    const char* error;
  };
  for (const Case& c : {Case{200, ""}, Case{201, ""}, Case{404, "HTTP 404"}, Case{500, "HTTP 500"}}) {
    const WebRequest request = client.Get(stub.BaseUrl() + "/" + std::to_string(c.status));
    ASSERT_TRUE(PollUntilDone(client, request));
    EXPECT_EQ(request.Error(), c.error);
    EXPECT_EQ(request.StatusCode(), c.status);
    EXPECT_EQ(request.Text(), "body of /" + std::to_string(c.status));
  }
  EXPECT_EQ(client.InFlight(), 0u);
}

TEST(WebRequest, PostSendsTheBodyWithOneContentTypeHeader) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) { return HttpsStub::Reply{200, "ok"}; });
  WebClient client({stub.CaBundle().string()});
  const std::string body(5000, 'x');  // large enough that a client might ask to "Expect: 100-continue"
  const WebRequest request = client.Post(stub.BaseUrl() + "/post?ts=1&sign=ab", body, "application/json");
  ASSERT_TRUE(PollUntilDone(client, request));
  EXPECT_EQ(request.Error(), "");
  const auto received = stub.Requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, body);
  EXPECT_EQ(received[0].headers.count("Content-Type"), 1u);
  EXPECT_EQ(received[0].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(received[0].headers.count("Expect"), 0u);
  EXPECT_EQ(received[0].params.find("ts")->second, "1");
}

TEST(WebRequest, RefusesPeersItCannotVerify) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) { return HttpsStub::Reply{200, "secret data"}; });
  TempFolder other;
  HttpsStub unrelated(other.Path() / "tls", [](const HttpsStub::Received&) { return HttpsStub::Reply{}; });

  WebClient trustingAnotherCa({unrelated.CaBundle().string()});
  WebClient systemBundle;
  for (WebClient* client : {&trustingAnotherCa, &systemBundle}) {
    const WebRequest request = client->Get(stub.BaseUrl() + "/");
    ASSERT_TRUE(PollUntilDone(*client, request));
    EXPECT_NE(request.Error().find("certificate"), std::string::npos) << request.Error();
    EXPECT_EQ(request.Text(), "");
  }
  // Plain HTTP is never spoken, so there is no way around the check.
  WebClient client({stub.CaBundle().string()});
  const WebRequest plain = client.Get("http://127.0.0.1:1/");
  ASSERT_TRUE(PollUntilDone(client, plain));
  EXPECT_NE(plain.Error(), "");
  EXPECT_TRUE(stub.Requests().empty());
}

TEST(WebRequest, FailsABodyOverTheLimitAndDropsIt) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) {
    return HttpsStub::Reply{200, std::string(3 << 20, 'x')};
  });
  WebClient client({stub.CaBundle().string(), 1 << 20});
  const WebRequest request = client.Get(stub.BaseUrl() + "/big");
  ASSERT_TRUE(PollUntilDone(client, request));
  EXPECT_EQ(request.Error(), "response larger than 1048576 bytes");
  EXPECT_EQ(request.Text(), "");
}

TEST(WebRequest, ShutdownEndsRequestsInFlight) {
  TempFolder folder;
  std::atomic<bool> release = false;
  HttpsStub stub(folder.Path() / "tls", [&](const HttpsStub::Received&) {
    for (int i = 0; i < 10000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return HttpsStub::Reply{200, "late"};
  });
  std::optional<WebRequest> request;
  {
    WebClient client({stub.CaBundle().string()});
    request = client.Get(stub.BaseUrl() + "/slow");
    for (int i = 0; i < 20000 && stub.Requests().empty(); ++i) {
      client.EarlyFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(stub.Requests().empty());
    EXPECT_FALSE(request->IsDone());
  }
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->Error(), "request ended: the web client shut down");
  release = true;
}

}  // namespace
