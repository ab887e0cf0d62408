// Content made to hurt: manifests that are huge or nest without end, a bundle of no bytes and
// a picture of no pixels are each refused with one line, at little cost; the bundle tools
// give one line for a folder holding paths too long for the system and print names with
// control characters escaped.
#include "engine/content/bundle_manifest.hpp"
#include "engine/content/content_bundle.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_packer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using engine::BundleManifest;
using engine::ContentBundle;
using engine::Log;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class HostileContent : public ::testing::Test {
protected:
  void SetUp() override {
    Log::SetEcho(nullptr);
    Log::Clear();
  }

  // The one line logged since the last check, which must contain `fragment`.
  static void ExpectOneLine(const std::string& fragment) {
    ASSERT_EQ(Log::Lines().size(), 1u) << (Log::Lines().empty() ? "none" : Log::Lines()[1].text);
    EXPECT_NE(Log::Lines()[0].text.find(fragment), std::string::npos) << Log::Lines()[0].text;
    Log::Clear();
  }
};

// Each refused from its size or nesting before it is parsed, in the module and in the listing
// tool; a manifest within both limits with a field of its own is read.
TEST_F(HostileContent, ManifestsTooLargeOrTooDeepAreRefusedBeforeTheyAreParsed) {
  const std::string ours = R"({"format": "fanar-bundle-manifest", "version": 1, "bundles": {)"
                           R"("facepaintbundle": {"hash": ")" + std::string(64, 'a') + R"(", "size": 9}})";
  const struct {
    const char* what;
    std::string text;
    const char* line;  // nullptr: read
  } cases[] = {
      {"60 MiB of brackets", std::string(std::size_t{60} << 20, '['), "larger than 1048576 bytes"},
      {"brackets up to the size limit", std::string(BundleManifest::maximumBytes, '['), "nests deeper than 8 levels"},
      {"our manifest with a deep field of its own", ours + R"(, "notes": [[[[[[[[["deep"]]]]]]]]]})", "nests deeper than 8 levels"},
      {"deep inside a string is no nesting", ours + R"(, "notes": "[[[[[[[[[[[[[[[[[["})", nullptr},
      {"our manifest at the deepest nesting allowed", ours + R"(, "notes": [[[[[[[1]]]]]]]})", nullptr},
  };
  TempFolder folder;
  for (const auto& manifest : cases) {
    SCOPED_TRACE(manifest.what);
    const std::vector<std::uint8_t> archive = engine::BuildZip({{BundleManifest::entryName, Bytes(manifest.text)}});
    auto bundle = ContentBundle::OpenBytes(archive, "Android");
    ASSERT_TRUE(bundle);
    const std::optional<BundleManifest> read = BundleManifest::Read(*bundle);
    if (!manifest.line) {
      ASSERT_TRUE(read);
      EXPECT_EQ(read->GetAssetBundleHash("facepaintbundle"), std::string(64, 'a'));
      EXPECT_TRUE(Log::Lines().empty());
      continue;
    }
    EXPECT_FALSE(read);
    ExpectOneLine(manifest.line);

    const std::filesystem::path file = folder.Path() / "Android";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    std::ostringstream listing;
    EXPECT_EQ(ListBundle(file, listing), 1) << "the listing's exit status";
    EXPECT_EQ(listing.str(), "manifest.json\n");
    ExpectOneLine(manifest.line);
  }
}

TEST_F(HostileContent, ABundleOfNoBytesIsRefused) {
  EXPECT_FALSE(ContentBundle::OpenBytes({}, "facepaintbundle"));
  ExpectOneLine("facepaintbundle: not a readable zip archive");
}

// A GIF whose header gives it no width (or no height) decodes to no pixels at all.
TEST_F(HostileContent, APictureOfNoPixelsIsRefused) {
  for (const auto& [width, height] : {std::pair{0, 1}, std::pair{1, 0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    // Header, logical screen without a colour table, one image descriptor and its data.
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a',
                                           static_cast<std::uint8_t>(width), 0, static_cast<std::uint8_t>(height), 0, 0x00, 0, 0,
                                           0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(width), 0, static_cast<std::uint8_t>(height), 0, 0x00,
                                           0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    EXPECT_FALSE(engine::Texture::Decode(gif, "splash.gif"));
    ExpectOneLine("splash.gif: not a readable picture (no pixels)");
  }
}

// A folder under `root` whose path runs past the system's limit on path length, made one
// step at a time relative to the last; removed the same way, as no path can name its depths.
class OverlongFolder {
public:
  explicit OverlongFolder(const std::filesystem::path& root) : root(root) {
    int at = open(root.c_str(), O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth < kDepth && at >= 0; ++depth) {
      mkdirat(at, kStep.c_str(), 0700);
      const int next = openat(at, kStep.c_str(), O_DIRECTORY | O_CLOEXEC);
      close(at);
      at = next;
    }
    if (at >= 0) close(openat(at, "deep.png", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    if (at >= 0) close(at);
  }
  ~OverlongFolder() { Remove(open(root.c_str(), O_DIRECTORY | O_CLOEXEC), 0); }

private:
  static void Remove(int at, int depth) {
    if (at < 0) return;
    if (depth == kDepth) {
      unlinkat(at, "deep.png", 0);
    } else {
      Remove(openat(at, kStep.c_str(), O_DIRECTORY | O_CLOEXEC), depth + 1);
      unlinkat(at, kStep.c_str(), AT_REMOVEDIR);
    }
    close(at);
  }

  static constexpr int kDepth = 24;
  static inline const std::string kStep = std::string(200, 'd');  // 24 x 201 > 4,096 characters
  std::filesystem::path root;
};

TEST_F(HostileContent, FoldersWithPathsTooLongGiveTheBundleToolsOneLine) {
  TempFolder folder;
  const std::filesystem::path source = folder.Path() / "source";
  std::filesystem::create_directories(source);
  OverlongFolder overlong(source);

  std::ostringstream lint;
  LintBundleSource(source, lint);
  std::istringstream lines(lint.str());
  std::vector<std::string> aboutIt;
  for (std::string line; std::getline(lines, line);)
    if (line.find("deep.png") != std::string::npos) aboutIt.push_back(line);
  ASSERT_EQ(aboutIt.size(), 1u) << lint.str();
  EXPECT_TRUE(aboutIt[0].starts_with("error: ") && aboutIt[0].ends_with("deep.png cannot be read")) << aboutIt[0];
  EXPECT_TRUE(Log::Lines().empty());

  EXPECT_FALSE(PackBundle(source, folder.Path() / "out", "facepaintbundle"));
  ExpectOneLine("deep.png");
}

// Names that would forge a listing line, colour the terminal or hide behind a backslash are
// printed escaped, by the listing and by the lint alike.
TEST_F(HostileContent, BundleToolsPrintNamesWithControlCharactersEscaped) {
  const struct {
    const char* name;
    const char* printed;
  } names[] = {
      {"forged\nbundle x 1 bytes", "forged\\nbundle x 1 bytes"},
      {"over\rwritten", "over\\x0dwritten"},
      {"back\\slash\t\x7f", "back\\\\slash\\t\\x7f"},
      {"c1\xc2\x9b" "2J-\xc3\xa9", "c1\\xc2\\x9b" "2J-\xc3\xa9"},
  };
  TempFolder folder;
  std::vector<engine::ZipEntry> entries;
  std::string listed;
  for (const auto& entry : names) {
    entries.push_back({entry.name, Bytes("x")});
    listed += std::string(entry.printed) + "\n";
  }
  const std::vector<std::uint8_t> archive = engine::BuildZip(entries);
  const std::filesystem::path file = folder.Path() / "facepaintbundle";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  std::ostringstream listing;
  ASSERT_EQ(ListBundle(file, listing), 0) << (Log::Lines().empty() ? "" : Log::Lines()[0].text);
  EXPECT_EQ(listing.str(), listed);

  const std::filesystem::path source = folder.Path() / "source" / "assets" / "images" / "mask_icons";
  std::filesystem::create_directories(source / "sub");
  std::ofstream(source / "sub" / names[0].name) << "x";
  std::ostringstream lint;
  LintBundleSource(folder.Path() / "source", lint);
  EXPECT_NE(lint.str().find(std::string("mask_icons/sub/") + names[0].printed + ": icons must lie directly"), std::string::npos)
      << lint.str();
}

}  // namespace
