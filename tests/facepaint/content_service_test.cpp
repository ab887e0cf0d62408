// The content service as its peers see it (paths that are only names under its root, ETags,
// ranges, what it counts), and the runner with it: the embedded default a fresh machine gets,
// and a bundle download cut by SIGKILL.
#include "engine/content/bundle_manifest.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/render/texture.hpp"
#include "tests/facepaint/face_paint_fixture.hpp"
#include "tests/support/fanar_process.hpp"
#include "tools/link_pages.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// An unreadable file comes back as an empty string, not an error. Binary mode keeps the bytes
// exact for the hash and size comparisons below.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Run before a runner starts on the same folder; the store goes out of scope on return. The
// assertion ends only this helper, so the calling test carries on after a failure here.
void StoreAddress(const std::filesystem::path& data, const std::string& address) {
  std::string error;
  auto prefs = engine::PreferenceStore::Open(data, &error);
  ASSERT_TRUE(prefs) << error;
  prefs->SetInt("scene_id", 0);
  prefs->SetString("facepaint_url", address);
}

// A missing or empty dump makes the parse throw, which fails the test at that point.
nlohmann::json Dump(const std::filesystem::path& file) { return nlohmann::json::parse(ReadText(file)); }

}  // namespace

class ContentService : public FacePaintFixture {
protected:
  // Each request opens its own client and checks the certificate against the service's CA bundle.
  // A failed connection or handshake gives a result that tests false, so callers assert it before
  // reading through it.
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::SSLClient client("127.0.0.1", server->Port());
    client.set_ca_cert_path(server->CaBundle().c_str());
    client.enable_server_certificate_verification(true);
    return client.Get(path.c_str(), headers);
  }
};

TEST_F(ContentService, ServesOnlyFilesUnderItsRootWithTheirHashAndRanges) {
  std::ofstream(work.Path() / "secret.txt") << "outside";
  std::filesystem::create_symlink(work.Path() / "secret.txt", sampleSite / "Android/link-out");
  // A relative target resolves from the link's own folder, so this one leads to Android/Android
  // inside the root and is expected to be served.
  std::filesystem::create_symlink("Android", sampleSite / "Android/link-in");
  // This leads to the same file as link-in, yet 404 is expected: how the link is written counts,
  // not just where it ends.
  std::filesystem::create_symlink(sampleSite / "Android/Android", sampleSite / "Android/absolute-link-in");
  std::ofstream(sampleSite / "Android/.hidden") << "hidden";
  // The refused paths cover climbing out plainly and percent-encoded in both letter cases, a dot
  // file, a bare folder, a doubled slash, an encoded NUL and a backslash.
  const struct {
    const char* path;
    int status;
  } cases[] = {
      {"/Android/Android", 200},         {"/Android/link-in", 200},           {"/Android/link-out", 404},
      {"/Android/absolute-link-in", 404},
      {"/../secret.txt", 404},           {"/Android/../../secret.txt", 404},  {"/Android/%2e%2e/%2E%2E/secret.txt", 404},
      {"/Android/.hidden", 404},         {"/Android", 404},                   {"/Android//Android", 404},
      {"/Android/Android%00.txt", 404},  {"/Android\\Android", 404},          {"/", 404},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    const auto result = Get(test.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, test.status);
    // The status alone would not show a 404 whose body still carried the outside file's text.
    if (test.status == 404) {
      EXPECT_EQ(result->body.find("outside"), std::string::npos);
    }
  }

  const std::string bundle = ReadText(sampleSite / "Android/facepaintbundle");
  const std::string etag = "\"" + engine::Sha256Hex(std::vector<std::uint8_t>(bundle.begin(), bundle.end())) + "\"";
  // The counter is cumulative, so the check at the end works on the difference from this reading.
  const std::uint64_t before = server->BytesServed(kBundlePath);
  auto whole = Get(kBundlePath);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, bundle);
  EXPECT_EQ(whole->get_header_value("ETag"), etag);
  auto unchanged = Get(kBundlePath, {{"If-None-Match", etag}});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_TRUE(unchanged->body.empty());
  // Both ends of a byte range are inclusive: 10-19 is ten bytes, hence substr(10, 10).
  auto part = Get(kBundlePath, {{"Range", "bytes=10-19"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, bundle.substr(10, 10));
  // The whole reply adds the bundle's size, the 304 adds nothing and the range adds 10; headers
  // are not counted.
  EXPECT_EQ(server->BytesServed(kBundlePath) - before, bundle.size() + 10);
}

TEST_F(ContentService, ServesOurTermsPageAndPrintableMarkerAsABrowserOpensThem) {
  // The pages are written after the fixture has started the service, so it must find files added
  // to its root while it runs.
  ASSERT_TRUE(WriteLinkPages(sampleSite));
  const auto terms = Get("/terms.html");
  ASSERT_TRUE(terms);
  EXPECT_EQ(terms->status, 200);
  EXPECT_EQ(terms->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(terms->body.find("<h1>Kicking game: terms and conditions</h1>"), std::string::npos);
  const auto marker = Get("/marker.png");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->get_header_value("Content-Type"), "image/png");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // texture is loaded from it.
  std::ofstream(work.Path() / "marker.png", std::ios::binary) << marker->body;
  const auto picture = engine::Texture::Load(work.Path() / "marker.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 1240);
  EXPECT_EQ(picture->Height(), 1754);
  // Black frame on a white page, for any printer.
  EXPECT_EQ(glm::vec3(picture->GetPixel(20, 20)), glm::vec3(1));
  // Integer arithmetic: 1754 * 7 / 100 is 122, so the sample is taken at x 620, y 1632.
  EXPECT_EQ(glm::vec3(picture->GetPixel(picture->Width() / 2, picture->Height() - 1754 * 7 / 100)), glm::vec3(0));
}

TEST_F(ContentService, AFreshRunOpensTheCameraWithTheSampleAndOfflineOrAnEmptyAddressDoNot) {
  const std::string folder = (work.Path() / "run").string();
  // This leaves a data folder with a scene stored but no content address, so the run below has to
  // supply the address itself.
  ASSERT_EQ(RunFanar("host --data " + folder + " set scene_id 0").exitCode, 0);
  for (int run = 0; run < 2; ++run) {  // the second run's service has a new port: its address replaces the old
    SCOPED_TRACE(run);
    const FanarResult result = RunFanar("--headless --data " + folder + " --seconds 3 --dump " + folder + "/dump.json");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const nlohmann::json dump = Dump(folder + "/dump.json");
    EXPECT_EQ(dump["scene"], 2) << result.output;
    EXPECT_TRUE(dump["prefs"]["facepaint_url"].get<std::string>().starts_with("https://127.0.0.1:"));
    EXPECT_NE(result.output.find("maskName :flag"), std::string::npos);
  }
  const std::string offline = (work.Path() / "offline").string();
  ASSERT_EQ(RunFanar("host --data " + offline + " set scene_id 0").exitCode, 0);
  const std::string empty = (work.Path() / "empty").string();
  ASSERT_EQ(RunFanar("host --data " + empty + " set scene_id 0").exitCode, 0);
  // This folder holds the key with an empty value, while the offline one has no such key; both
  // must end in the same message.
  ASSERT_EQ(RunFanar("host --data " + empty + " set facepaint_url '' --text").exitCode, 0);
  for (const std::string& command : {"--offline --data " + offline, "--data " + empty}) {
    SCOPED_TRACE(command);
    const FanarResult result = RunFanar("--headless " + command + " --seconds 2");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("facepaint_url is not set"), std::string::npos) << result.output;
    // The run must end normally without ever reporting the camera scene, which is scene 2.
    EXPECT_EQ(result.output.find("scene 2"), std::string::npos);
  }
}

TEST_F(ContentService, ADownloadKilledMidwayLeavesNoBundleAndTheNextRunDownloadsAgain) {
  const std::uint64_t size = std::filesystem::file_size(sampleSite / "Android/facepaintbundle");
  // At 8 KiB a second the 16 KiB awaited below take about two seconds, which leaves time to kill
  // the runner if the bundle is well above that size.
  auto slow = Serve(sampleSite, 8 * 1024);
  std::filesystem::create_directories(data);
  StoreAddress(data, slow->BaseUrl());
  std::ofstream(work.Path() / "config.json") << nlohmann::json{{"caBundle", slow->CaBundle().string()}}.dump();
  // The stored address is still used under --offline, as the byte counts of both services show.
  const std::string run = "--headless --offline --data " + data.string() + " --config " + (work.Path() / "config.json").string();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // If exec fails, _exit ends the child without running the exit handlers and stream flushes
  // inherited from the test process.
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + std::string(FANAR_BINARY) + " " + run + " --seconds 60 >/dev/null 2>&1").c_str(), nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (slow->BytesServed(kBundlePath) < 16 * 1024 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell execs the runner, so the child is fanar itself.
  kill(child, SIGKILL);
  int status = 0;
  // Waiting until the process is gone means the cache folder can no longer change while it is
  // inspected. A runner that ended by itself fails the next assertion.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_LT(slow->BytesServed(kBundlePath), size) << "the download finished before the kill";
  // With an error code, a cache folder that was never created gives an empty iteration instead of
  // an exception. SIGKILL allows no cleanup, so not even a partial file may have been on disk at
  // that moment.
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data / "bundle-cache", error))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  slow.reset();

  StoreAddress(data, server->BaseUrl());
  // The configuration has to name the CA bundle of the service the stored address now points to.
  std::ofstream(work.Path() / "config.json", std::ios::trunc) << nlohmann::json{{"caBundle", server->CaBundle().string()}}.dump();
  const FanarResult again = RunFanar(run + " --seconds 3 --dump " + (work.Path() / "dump.json").string());
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(Dump(work.Path() / "dump.json")["scene"], 2) << again.output;
  // This service had not sent the bundle before, so a count equal to its size means one complete
  // download, neither resumed nor repeated.
  EXPECT_EQ(server->BytesServed(kBundlePath), size);
}
