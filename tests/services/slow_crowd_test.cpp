// Both services under a crowd of slow clients, more than there are workers: connections that
// never start TLS, and ones that send a request's first byte and then nothing. They are all
// held open while a normal client is served at once.
#include "tests/services/services_fixture.hpp"
#include "tests/support/raw_tls.hpp"

#include <httplib.h>

#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(SlowCrowd, ANormalClientIsServedAtOnceWhileHundredsOfSlowOnesAreHeld) {
  BothServices services;
  for (const auto& target : services.Targets()) {
    SCOPED_TRACE(target.name);
    std::vector<std::unique_ptr<RawTls>> crowd;
    for (int i = 0; i < 600; ++i) {
      const bool handshake = i % 2 == 0;
      crowd.push_back(std::make_unique<RawTls>(target.port, handshake));
      ASSERT_TRUE(crowd.back()->connected) << i;
      if (handshake) {
        ASSERT_TRUE(crowd.back()->Send("G"));
      }
    }
    httplib::SSLClient client("127.0.0.1", target.port);
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    const auto asked = Clock::now();
    const auto result = client.Get(target.path.c_str());
    const auto served = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    RecordProperty(std::string(target.name) + "_normal_client_ms", static_cast<int>(served.count()));
    EXPECT_LT(served, std::chrono::seconds(1)) << "the normal client waited for the slow ones";
    int held = 0;
    for (auto& slow : crowd) held += slow->ClosedWithin(std::chrono::milliseconds(0)) ? 0 : 1;
    EXPECT_EQ(held, 600) << "slow clients were dropped before their deadline";
  }
}

}  // namespace
