// The content service's answers to ranges and entity tags, and the files it opens: one range
// or the whole file, 416 for a range the file does not have, If-None-Match by weak
// comparison with "*" only on its own, and only plain names beneath the root, whatever links
// lead to or change while it serves.
#include "engine/content/bundle_manifest.hpp"
#include "tests/services/services_fixture.hpp"

#include <httplib.h>

#include <atomic>
#include <thread>

namespace {

// Opens a new TLS connection for each call and verifies the certificate against the service's own
// CA bundle. A request that gets no answer gives a Result that tests false, so callers assert it
// before they read a status.
httplib::Result Get(const ContentServer& server, const std::string& path, const httplib::Headers& headers = {}) {
  httplib::SSLClient client("127.0.0.1", server.Port());
  client.set_ca_cert_path(server.CaBundle().c_str());
  client.enable_server_certificate_verification(true);
  return client.Get(path.c_str(), headers);
}

TEST(ContentRules, ServesOneRangeOrTheWholeFileAndRefusesRangesItDoesNotHave) {
  BothServices services;
  // The bytes are 100,000 times 'b' and then "end", so the last offset is 100002. The suffix range
  // "-3" therefore starts at 100003 - 3 = 100000, and a suffix longer than the file starts at 0.
  const std::string& bundle = services.bundle;  // 100,003 bytes
  const struct {
    const char* range;
    int status;
    const char* contentRange;
    // Both are 0 in the 416 rows, where the body is not compared.
    std::size_t first, size;  // of the bundle, as the body
  } cases[] = {
      {"bytes=10-19", 206, "bytes 10-19/100003", 10, 10},
      {"bytes=99990-", 206, "bytes 99990-100002/100003", 99990, 13},
      {"bytes=-3", 206, "bytes 100000-100002/100003", 100000, 3},
      {"bytes=-200000", 206, "bytes 0-100002/100003", 0, 100003},
      {"bytes=0-999999", 206, "bytes 0-100002/100003", 0, 100003},
      {"bytes=-0", 416, "bytes */100003", 0, 0},
      {"bytes=100003-", 416, "bytes */100003", 0, 0},
      {"bytes=100003-100010", 416, "bytes */100003", 0, 0},
      {"bytes=0-1,5-6", 200, "", 0, 100003},
      {"bytes=0-,0-", 200, "", 0, 100003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const auto result = Get(*services.content, "/Android/bundle", {{"Range", c.range}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // A header that is absent reads as "", so the rows answered 200 also require that no
    // Content-Range is sent.
    EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange);
    if (c.status != 416) {
      EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.size));
      // Compared inside EXPECT_TRUE so that a mismatch prints the body's size and not 100 KB of
      // text.
      EXPECT_TRUE(result->body == bundle.substr(c.first, c.size)) << result->body.size() << " bytes";
    }
  }
}

TEST(ContentRules, IfNoneMatchComparesTagsWeaklyAndTakesTheStarOnlyAlone) {
  BothServices services;
  const std::string sha = engine::Sha256Hex(std::vector<std::uint8_t>(services.bundle.begin(), services.bundle.end()));
  // The expected tag is worked out from the file's bytes, in quotes, so the test ties the ETag to
  // the content and not just to itself.
  const std::string tag = "\"" + sha + "\"";
  // The row with "a,b" has a comma inside a quoted tag, which must not split the list there. The
  // last three rows are near misses that must not match: the hash without quotes, with one digit
  // too many, and without its closing quote.
  const struct {
    std::string header;
    int status;
  } cases[] = {
      {tag, 304},
      {"W/" + tag, 304},
      {"\"other\", " + tag, 304},
      {"\"a,b\" ,W/" + tag, 304},
      {"*", 304},
      {" * ", 304},
      {"\"x*y\"", 200},
      {"\"other\", *", 200},
      {"\"other\"", 200},
      {sha, 200},
      {"\"" + sha + "0\"", 200},
      {"\"" + sha, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto result = Get(*services.content, "/Android/bundle", {{"If-None-Match", c.header}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // Expected on a 304 as well as on a 200.
    EXPECT_EQ(result->get_header_value("ETag"), tag);
    EXPECT_EQ(result->body.size(), c.status == 200 ? services.bundle.size() : 0u);
  }
}

TEST(ContentRules, OpensOnlyPlainNamesBeneathTheRootEvenWhileANameFlipsToALinkOut) {
  BothServices services;
  const std::filesystem::path site = services.folder.Path() / "site/Android";
  std::ofstream(services.folder.Path() / "outside") << "outside";
  std::ofstream(site / ".hidden") << "hidden";
  // The link's own name is plain, but it leads to a name that starts with a dot, which is to be
  // refused like the dot name itself.
  std::filesystem::create_symlink(site / ".hidden", site / "link-to-hidden");
  // The target is relative, so it resolves in the link's own folder to the bundle served there.
  std::filesystem::create_symlink("bundle", site / "link-in");
  for (const auto& [path, status] : {std::pair{"/Android/link-to-hidden", 404}, {"/Android/link-in", 200}}) {
    const auto result = Get(*services.content, path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, status) << path;
  }

  // "flip" is a file of the root's and then a link out of it, over and over, while it is asked for.
  std::atomic<bool> done = false;
  // Each state is prepared as "flip.new" and renamed over "flip". A rename replaces its target in
  // one step, so once "flip" exists no request finds it missing between two states.
  std::thread flipper([&] {
    const std::filesystem::path flip = site / "flip", file = site / "flip.file", link = site / "flip.link";
    std::ofstream(file) << "inside";
    std::filesystem::create_symlink(services.folder.Path() / "outside", link);
    while (!done) {
      std::filesystem::create_hard_link(file, site / "flip.new");
      // File and link must alternate: renaming one hard link over another of the same file does
      // nothing and would leave "flip.new" behind, and the next round could not create it.
      std::filesystem::rename(site / "flip.new", flip);
      std::filesystem::copy_symlink(link, site / "flip.new");
      std::filesystem::rename(site / "flip.new", flip);
    }
  });
  httplib::SSLClient client("127.0.0.1", services.content->Port());
  client.set_ca_cert_path(services.content->CaBundle().c_str());
  client.enable_server_certificate_verification(true);
  // One connection serves all the requests, which saves a handshake each time and fits more of
  // them into the flipping.
  client.set_keep_alive(true);
  int inside = 0, outside = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < until; ++i) {
    const auto result = client.Get("/Android/flip");
    // A request without an answer counts for neither side, and so does a 404 from before the first
    // rename.
    if (!result) continue;
    inside += result->body == "inside";
    outside += result->body == "outside";
  }
  // Set before the join, or the loop would never end. Nothing between the thread's start and here
  // may return early, since destroying a joinable thread ends the program.
  done = true;
  flipper.join();
  EXPECT_EQ(outside, 0) << inside << " answers from inside";
  // Without at least one answer from inside, a count of 0 from outside would prove nothing.
  EXPECT_GT(inside, 0);
}

}  // namespace
