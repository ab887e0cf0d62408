// Content made to hurt: manifests that are huge or nest without end, a bundle of no bytes and
// a picture of no pixels are each refused with one line, at little cost.
#include "engine/content/bundle_manifest.hpp"
#include "engine/content/content_bundle.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_packer.hpp"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(ListBundle(file, listing));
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

}  // namespace
