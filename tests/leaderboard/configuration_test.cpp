// The module's configuration: the file, the environment over it, and failures whose
// messages never quote what the file holds.
#include "shell/configuration.hpp"

#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

void Write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(Configuration, EnvironmentOverridesTheFile) {
  TempFolder folder;
  const auto file = folder.Path() / "fanar.json";
  Write(file, R"({"leaderboardUrl": "https://file.example", "signingSecret": "from-the-file", "caBundle": "/file/ca.pem",
                  "markerLink": "https://marker", "termsLink": "https://terms", "dataFolder": "/data", "other": 5})");
  ::unsetenv("FANAR_LEADERBOARD_URL");
  ::setenv("FANAR_SIGNING_SECRET", "from-the-environment", 1);
  ::setenv("FANAR_CA_BUNDLE", "", 1);
  std::string error;
  const auto configuration = Configuration::Load(file, error);
  ::unsetenv("FANAR_SIGNING_SECRET");
  ::unsetenv("FANAR_CA_BUNDLE");
  ASSERT_TRUE(configuration) << error;
  EXPECT_EQ(configuration->leaderboardUrl, "https://file.example");
  EXPECT_EQ(configuration->signingSecret, "from-the-environment");
  EXPECT_EQ(configuration->caBundle, "");
  EXPECT_EQ(configuration->markerLink, "https://marker");
  EXPECT_EQ(configuration->termsLink, "https://terms");
  EXPECT_EQ(configuration->dataFolder, "/data");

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

}  // namespace
