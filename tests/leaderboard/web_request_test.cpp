// Web requests over real HTTPS to a local server: what a request yields for each outcome,
// certificate checks that cannot be switched off, the response size and time limits, a
// shutdown with requests still in flight, and the excerpts that log lines quote.
#include "engine/net/web_request.hpp"
#include "leaderboard_fixture.hpp"
#include "services/local_ca.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/https_stub.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using engine::WebClient;
using engine::WebRequest;

// Drives the client from the test's own thread: each turn checks the deadline, pumps one
// EarlyFrame and naps. After 20 seconds it returns false, so a request that never completes fails
// the caller's ASSERT_TRUE instead of hanging the run.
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
  // The path picks the reply: "/404" loses its slash, becomes the number 404 and is sent back as
  // the status. Paths for this stub must therefore be numeric, as std::stoi throws on anything
  // else.
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received& request) {
    return HttpsStub::Reply{std::stoi(request.path.substr(1)), "body of " + request.path};
  });
  WebClient client({stub.CaBundle().string()});
  struct Case {
    int status;
    const char* error;
  };
  // 201 counts as success just like 200, with an empty error. For 404 and 500 the body must still
  // be readable next to the error.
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
  // The count is checked as well as the value, because find yields a single entry and would not
  // reveal a second header, such as the form type libcurl adds to a POST by default.
  EXPECT_EQ(received[0].headers.count("Content-Type"), 1u);
  EXPECT_EQ(received[0].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(received[0].headers.count("Expect"), 0u);
  EXPECT_EQ(received[0].params.find("ts")->second, "1");
}

TEST(WebRequest, RefusesPeersItCannotVerify) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) { return HttpsStub::Reply{200, "secret data"}; });
  TempFolder other;
  // This stub is here for its CA alone: a client given that bundle has a valid authority to trust,
  // but the wrong one for the server it calls.
  HttpsStub unrelated(other.Path() / "tls", [](const HttpsStub::Received&) { return HttpsStub::Reply{}; });

  WebClient trustingAnotherCa({unrelated.CaBundle().string()});
  // With no bundle configured the client relies on the system's authorities, which do not know the
  // CA made for this test.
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
  // A refused certificate ends the connection during the handshake, before the request is sent, so
  // the stub records nothing from the two clients above.
  EXPECT_TRUE(stub.Requests().empty());
}

TEST(WebRequest, FailsABodyOverTheLimitAndDropsIt) {
  TempFolder folder;
  HttpsStub stub(folder.Path() / "tls", [](const HttpsStub::Received&) {
    // 3 << 20 is 3145728 bytes, three times the limit of 1 << 20 = 1048576 set on the client
    // below. The status is 200, so the error can come from the size alone.
    return HttpsStub::Reply{200, std::string(3 << 20, 'x')};
  });
  WebClient client({stub.CaBundle().string(), 1 << 20});
  const WebRequest request = client.Get(stub.BaseUrl() + "/big");
  ASSERT_TRUE(PollUntilDone(client, request));
  EXPECT_EQ(request.Error(), "response larger than 1048576 bytes");
  EXPECT_EQ(request.Text(), "");
}

TEST(WebRequest, ShutdownWaitsForRequestsInFlightAndLogsEach) {
  TempFolder folder;
  // The reply takes 300 ms: too late for the single EarlyFrame below, yet well within the 1000 ms
  // limit, so it arrives while the client is being destroyed.
  HttpsStub stub(folder.Path() / "tls", [&](const HttpsStub::Received&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return HttpsStub::Reply{200, "late\nreply"};
  });
  SilentPeer silent;
  // Declared outside the block so that the request handles outlive the client and can still be
  // asked for their outcome.
  std::optional<WebRequest> late, unanswered;
  const std::size_t from = engine::Log::Lines().size();
  {
    engine::WebClientSettings settings{stub.CaBundle().string()};
    // This also bounds the shutdown: the silent peer never answers, so the client's destructor
    // waits for that request until it times out.
    settings.timeoutMs = 1000;
    WebClient client(settings);
    late = client.Get(stub.BaseUrl() + "/slow?sign=abc");
    unanswered = client.Post(silent.BaseUrl() + "/argame2/score?ts=1", "{}", "application/json");
    client.EarlyFrame();
  }
  ASSERT_TRUE(late->IsDone());
  EXPECT_EQ(late->StatusCode(), 200);
  EXPECT_EQ(late->Text(), "late\nreply");
  // The address is logged without its query, which keeps the signature out of the log, and the
  // newline in the body appears as \x0a, so the reply cannot start a line of its own.
  EXPECT_EQ(LinesContaining("web request finished as the run ended: GET " + stub.BaseUrl() + "/slow: HTTP 200: late\\x0areply", from), 1u);
  ASSERT_TRUE(unanswered->IsDone());
  EXPECT_NE(unanswered->Error().find("timed out"), std::string::npos) << unanswered->Error();
  EXPECT_EQ(LinesContaining("web request lost as the run ended: POST " + silent.BaseUrl() + "/argame2/score: ", from), 1u);
  EXPECT_EQ(LinesContaining("sign=abc", from), 0u);
}

TEST(WebRequest, APeerThatNeverAnswersFailsTheRequestAtItsTimeLimit) {
  SilentPeer silent;
  engine::WebClientSettings settings;
  settings.timeoutMs = 300;
  WebClient client(settings);
  const auto started = std::chrono::steady_clock::now();
  const WebRequest request = client.Get(silent.BaseUrl() + "/");
  ASSERT_TRUE(PollUntilDone(client, request));
  // Ten times the 300 ms limit leaves room for a slow machine, and is still far below the 20
  // seconds after which PollUntilDone would give up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_NE(request.Error().find("timed out"), std::string::npos) << request.Error();
}

TEST(WebRequest, LogExcerptIsShortPrintableAndUnambiguous) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string excerpt;
  };
  // The backslash is itself escaped, as \x5c, so a literal "\x0a" in a text cannot be confused
  // with an escaped newline. Bytes outside ASCII are escaped one by one, which turns "é" into
  // \xc3\xa9. A text over the limit is cut and followed by its full size: 50 << 20 is 52428800.
  const Case cases[] = {
      {R"({"result":"stored"})", 200, R"({"result":"stored"})"},
      {"line\nforged: score posted", 200, "line\\x0aforged: score posted"},
      {"back\\slash\r\x7f", 200, "back\\x5cslash\\x0d\\x7f"},
      {"caf\xc3\xa9", 200, "caf\\xc3\\xa9"},
      {std::string(50 << 20, 'x'), 8, "xxxxxxxx... (52428800 bytes)"},
      {"", 200, ""},
  };
  // A failure prints the expected excerpt rather than the text, which is 50 MiB long in one case.
  for (const Case& c : cases) EXPECT_EQ(engine::LogExcerpt(c.text, c.limit), c.excerpt) << c.excerpt;
}

// A run with its own services trusts the system's authorities, the configured bundle and
// each service's CA: a server of another CA named in FANAR_CA_BUNDLE is still reached.
TEST(WebRequest, TheRunnerTrustsTheSystemTheConfiguredAndItsOwnAuthorities) {
  TempFolder folder;
  HttpsStub other(folder.Path() / "other", [](const HttpsStub::Received&) { return HttpsStub::Reply{200, "ours"}; });
  const std::filesystem::path data = folder.Path() / "data";
  const FanarResult run = RunFanar("--headless --data " + data.string() + " --seconds 0.1",
                                   "FANAR_CA_BUNDLE=" + other.CaBundle().string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto text = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string trusted = text(data / "trusted-ca.pem");
  char* systemBundle = nullptr;
  CURL* easy = curl_easy_init();
  // Asks libcurl for its default bundle path. The file is read before curl_easy_cleanup, while the
  // handle that supplied the path still exists.
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemBundle);
  const std::string system = systemBundle ? text(systemBundle) : "";
  curl_easy_cleanup(easy);
  // An empty string is found in any text, so without this check the search for the system's part
  // below could pass with nothing to look for.
  ASSERT_FALSE(system.empty()) << "the system has a CA bundle";
  for (const std::string& part : {system, text(other.CaBundle()), text(data / "leaderboard/tls/ca.pem"), text(data / "content/tls/ca.pem")})
    EXPECT_NE(trusted.find(part), std::string::npos);

  // Finding the certificates as text is not enough: the merged file must also load as a bundle and
  // verify a real connection to the other CA's server.
  WebClient client(engine::WebClientSettings{(data / "trusted-ca.pem").string()});
  const WebRequest request = client.Get(other.BaseUrl() + "/x");
  ASSERT_TRUE(PollUntilDone(client, request));
  EXPECT_EQ(request.Error(), "");
  EXPECT_EQ(request.Text(), "ours");
}

}  // namespace
