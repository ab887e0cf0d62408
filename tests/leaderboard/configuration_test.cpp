// The module's configuration: the file, the environment over it, and failures whose
// messages never quote what the file holds.
#include "shell/configuration.hpp"

#include "engine/core/log.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before a
// following Load reads it. Earlier content of the file is replaced.
void Write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

// Exactly 40 characters without a blank, as the checks on the secret demand. Its capital letters
// keep it from matching the searches for "hidden", so a test that must not see it in a message
// searches for it separately.
const std::string kGoodSecret = "Hidden-Secret-0123456789abcdefghijklmnop";

TEST(Configuration, EnvironmentOverridesTheFile) {
  TempFolder folder;
  const auto file = folder.Path() / "fanar.json";
  // The file's secret has 28 characters and its CA bundle is not expected to exist, so this loads
  // only if the environment replaces both before the values are checked. The key "other" must not
  // make the load fail.
  Write(file, R"({"leaderboardUrl": "https://file.example", "signingSecret": "from-the-file-but-overridden", "caBundle": "/file/ca.pem",
                  "markerLink": "https://marker", "termsLink": "https://terms", "dataFolder": "/data", "other": 5})");
  ::unsetenv("FANAR_LEADERBOARD_URL");
  ::setenv("FANAR_SIGNING_SECRET", kGoodSecret.c_str(), 1);
  ::setenv("FANAR_CA_BUNDLE", "", 1);
  std::string error;
  // The variables are removed right after the load and before the first ASSERT, which could leave
  // the test early and let them reach later tests.
  const auto configuration = Configuration::Load(file, error);
  ::unsetenv("FANAR_SIGNING_SECRET");
  ::unsetenv("FANAR_CA_BUNDLE");
  ASSERT_TRUE(configuration) << error;
  EXPECT_EQ(configuration->leaderboardUrl, "https://file.example");
  EXPECT_EQ(configuration->signingSecret, kGoodSecret);
  // A variable that is set but empty still overrides the file; it does not count as missing.
  EXPECT_EQ(configuration->caBundle, "");
  EXPECT_EQ(configuration->markerLink, "https://marker");
  EXPECT_EQ(configuration->termsLink, "https://terms");
  EXPECT_EQ(configuration->dataFolder, "/data");

  // An empty path means that no file is wanted, which is no error: the defaults apply. A path to a
  // file that does not exist does fail, as BadFilesFailWithoutQuotingThem checks.
  const auto noFile = Configuration::Load({}, error);
  ASSERT_TRUE(noFile);
  EXPECT_EQ(noFile->leaderboardUrl, "");
}

TEST(Configuration, RequestLimitsArePositiveWholeNumbers) {
  TempFolder folder;
  const auto file = folder.Path() / "fanar.json";
  Write(file, R"({"requestConnectTimeoutMs": 1500, "requestTimeoutMs": 4000, "requestLowSpeedBytesPerSecond": 8,
                  "requestLowSpeedSeconds": 3})");
  std::string error;
  const auto configuration = Configuration::Load(file, error);
  ASSERT_TRUE(configuration) << error;
  EXPECT_EQ(configuration->requestConnectTimeoutMs, 1500);
  EXPECT_EQ(configuration->requestTimeoutMs, 4000);
  EXPECT_EQ(configuration->requestLowSpeedBytesPerSecond, 8);
  EXPECT_EQ(configuration->requestLowSpeedSeconds, 3);
  EXPECT_EQ(Configuration::Load({}, error)->requestTimeoutMs, 30'000);

  // One value for each way to be wrong: zero, negative, a fraction, a number in quotes, 2^64 - 1,
  // which is too large for a signed 64-bit integer, and null.
  for (const char* value : {"0", "-5", "1.5", "\"4000\"", "18446744073709551615", "null"}) {
    Write(file, std::string(R"({"requestTimeoutMs": )") + value + "}");
    EXPECT_FALSE(Configuration::Load(file, error)) << value;
    EXPECT_NE(error.find("\"requestTimeoutMs\" must be a positive whole number"), std::string::npos) << error;
  }
}

TEST(Configuration, BadFilesFailWithoutQuotingThem) {
  TempFolder folder;
  const auto file = folder.Path() / "fanar.json";
  struct Case {
    const char* text;
    const char* message;
  };
  // The first two do not parse (a missing brace, an unquoted word), the third is valid JSON but an
  // array, and the fourth is an object with a number as its secret. All hold "hidden", so a
  // message that echoed a parser's excerpt or a neighbouring value would be caught below.
  for (const Case& c : {Case{R"({"signingSecret": "hidden-value-1234" )", "is not a JSON object"},
                        Case{R"({"signingSecret": hidden-value-1234})", "is not a JSON object"},
                        Case{R"(["hidden-value-1234"])", "is not a JSON object"},
                        Case{R"({"signingSecret": 1234, "x": "hidden-value-1234"})", "\"signingSecret\" must be a text"}}) {
    Write(file, c.text);
    std::string error;
    EXPECT_FALSE(Configuration::Load(file, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find("hidden"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(Configuration::Load(folder.Path() / "missing.json", error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

// Every value is checked when the configuration is read, not at the first post; the message
// names the key or the variable to fix and never the value.
TEST(Configuration, UnusableValuesFailAtLoadNamingTheirPlace) {
  TempFolder folder;
  const auto file = folder.Path() / "fanar.json";
  // A ready key and value to splice into the cases, so that those about the address cannot fail
  // for want of a secret.
  const std::string secret = R"("signingSecret": ")" + kGoodSecret + R"(")";
  struct Case {
    std::string json;
    const char* environmentSecret;  // FANAR_SIGNING_SECRET, or nullptr for none
    const char* message;            // empty: the configuration is usable
  };
  // The first three are usable: a host name, then IPv4 and bracketed IPv6 with a port. An origin
  // ends after the host or port, so even a lone trailing slash is refused, as are port 99999 and
  // an empty port. The secret with a blank is 40 characters long, so only the blank can refuse it,
  // and it is checked even without an address. When the secret comes from the environment, the
  // message must name the variable instead of the key.
  const Case cases[] = {
      {R"({"leaderboardUrl": "https://scores.hidden.example", )" + secret + "}", nullptr, ""},
      {R"({"leaderboardUrl": "https://127.0.0.1:8443", )" + secret + "}", nullptr, ""},
      {R"({"leaderboardUrl": "https://[::1]:8443", )" + secret + "}", nullptr, ""},
      {R"({"leaderboardUrl": "http://scores.hidden.example", )" + secret + "}", nullptr, "leaderboardUrl: must be an HTTPS origin"},
      {R"({"leaderboardUrl": "https://scores.hidden.example/", )" + secret + "}", nullptr, "leaderboardUrl: must be an HTTPS origin"},
      {R"({"leaderboardUrl": "https://scores.hidden.example/api", )" + secret + "}", nullptr, "leaderboardUrl: must be an HTTPS origin"},
      {R"({"leaderboardUrl": "https://scores.hidden.example:99999", )" + secret + "}", nullptr, "leaderboardUrl: must be an HTTPS origin"},
      {R"({"leaderboardUrl": "hidden garbage", )" + secret + "}", nullptr, "leaderboardUrl: must be an HTTPS origin"},
      {R"({"leaderboardUrl": "https://[::1]/", )" + secret + "}", nullptr, "leaderboardUrl: must be an HTTPS origin"},
      {R"({"leaderboardUrl": "https://hidden.example:", )" + secret + "}", nullptr, "leaderboardUrl: must be an HTTPS origin"},
      {R"({"leaderboardUrl": "https://scores.hidden.example"})", nullptr, "leaderboardUrl: a leaderboard address needs its signing secret"},
      {R"({"leaderboardUrl": "https://scores.hidden.example", "signingSecret": "hidden"})", nullptr, "signingSecret: the signing secret has 6 characters, not 40"},
      {R"({"signingSecret": "hidden-with-a-blank 0123456789abcdefghij"})", nullptr, "signingSecret: the signing secret holds a blank"},
      {R"({"leaderboardUrl": "https://scores.hidden.example"})", "hidden", "FANAR_SIGNING_SECRET: the signing secret has 6 characters"},
      {R"({"caBundle": "/hidden/ca.pem"})", nullptr, "caBundle: names no readable file"},
  };
  ::unsetenv("FANAR_LEADERBOARD_URL");
  ::unsetenv("FANAR_CA_BUNDLE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Write(file, c.json);
    if (c.environmentSecret) ::setenv("FANAR_SIGNING_SECRET", c.environmentSecret, 1);
    std::string error;
    // Only the outcome is kept, so the variable can be cleared before any check and the next case
    // starts without it.
    const bool loaded = Configuration::Load(file, error).has_value();
    ::unsetenv("FANAR_SIGNING_SECRET");
    // An empty message marks a usable case and asks for a successful load. The search below then
    // passes by itself, because an empty text is found at position 0 of any string.
    EXPECT_EQ(loaded, *c.message == '\0') << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find("hidden"), std::string::npos) << error;
    EXPECT_EQ(error.find(kGoodSecret), std::string::npos) << error;
  }
}

TEST(Configuration, UnknownKeysAreWarnedAndAFolderIsNoFile) {
  TempFolder folder;
  const auto file = folder.Path() / "fanar.json";
  Write(file, R"({"leaderboardURL": "https://hidden.example", "colour": "hidden"})");
  engine::Log::SetEcho(nullptr);
  // Lines left by earlier tests would spoil the count of exactly two warnings, one for each
  // unknown key.
  engine::Log::Clear();
  std::string error;
  const auto configuration = Configuration::Load(file, error);
  ASSERT_TRUE(configuration) << error;
  // The misspelt key differs from the real one only in letter case and is still not taken as the
  // address, so no signing secret is demanded and the load succeeds.
  EXPECT_EQ(configuration->leaderboardUrl, "");
  ASSERT_EQ(engine::Log::Lines().size(), 2u);
  EXPECT_TRUE(engine::Log::Contains(R"(unknown key "leaderboardURL" ignored (did you mean "leaderboardUrl"?))"));
  EXPECT_TRUE(engine::Log::Contains(R"(unknown key "colour" ignored)"));
  EXPECT_FALSE(engine::Log::Contains("hidden"));
  engine::Log::SetEcho(stderr);

  // The path exists but is a folder, so a check for existence alone would not be enough to refuse
  // it.
  EXPECT_FALSE(Configuration::Load(folder.Path(), error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

}  // namespace
