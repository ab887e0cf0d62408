// The bundle packer, lister and lint, on our own sample content and on broken sources.
#include "engine/content/bundle_manifest.hpp"
#include "engine/content/content_bundle.hpp"
#include "tests/support/fanar_process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_packer.hpp"
#include "tools/facepaint_sample.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Both reading and writing here are binary, so texts can be compared byte for byte. A file that
// cannot be opened gives an empty string rather than an error.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The parent folders are made first because a stream does not create them. The stream is a
// temporary, so it is closed, and the text is on disk, before the function returns.
void Write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(BundleTools, TheSamplePacksTheSameBytesEveryTimeAndLintsClean) {
  TempFolder folder;
  ASSERT_TRUE(WriteFacepaintSample(folder.Path() / "src"));
  std::ostringstream lint;
  // The return value counts errors only. Warnings appear in the report text alone, which is why
  // that is searched separately for the word.
  EXPECT_EQ(LintBundleSource(folder.Path() / "src", lint), 0) << lint.str();
  EXPECT_EQ(lint.str().find("warning"), std::string::npos) << lint.str();

  ASSERT_TRUE(PackBundle(folder.Path() / "src", folder.Path() / "a", "facepaintbundle"));
  ASSERT_TRUE(WriteFacepaintSample(folder.Path() / "src"));  // made again from nothing
  ASSERT_TRUE(PackBundle(folder.Path() / "src", folder.Path() / "b", "facepaintbundle"));
  const std::string bundle = ReadAll(folder.Path() / "a/Android/facepaintbundle");
  // Equal bytes matter because the version hash covers the whole file: one differing byte would
  // give a new hash, and devices would download unchanged content again.
  EXPECT_EQ(bundle, ReadAll(folder.Path() / "b/Android/facepaintbundle"));
  EXPECT_EQ(ReadAll(folder.Path() / "a/Android/Android"), ReadAll(folder.Path() / "b/Android/Android"));

  // The manifest is itself a content bundle, so it is opened like one before its listing can be
  // read.
  auto manifestBundle = engine::ContentBundle::Open(folder.Path() / "a/Android/Android", "Android");
  ASSERT_TRUE(manifestBundle);
  auto manifest = engine::BundleManifest::Read(*manifestBundle);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetAssetBundleHash("facepaintbundle"),
            engine::Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bundle.data()), bundle.size())));

  auto packed = engine::ContentBundle::Open(folder.Path() / "a/Android/facepaintbundle", "facepaintbundle");
  ASSERT_TRUE(packed);
  const auto& names = packed->AllAssetNames();
  // Listing follows archive order, so sorted names show that the packer does not depend on the
  // order in which the file system hands out files.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), "assets/images/mask_icons/flag_icon.png");
  EXPECT_TRUE(packed->LoadText("assets/resources/file/hashtags.txt")->find("試合") != std::string::npos);

  std::ostringstream listing;
  EXPECT_EQ(ListBundle(folder.Path() / "a/Android/Android", listing), 0);
  EXPECT_NE(listing.str().find("bundle facepaintbundle " + manifest->GetAssetBundleHash("facepaintbundle")), std::string::npos);
}

TEST(BundleTools, PackingKeepsOtherBundlesAndLeavesOutLinks) {
  TempFolder folder;
  Write(folder.Path() / "one/assets/a.txt", "a");
  Write(folder.Path() / "outside/secret.txt", "not for the bundle");
  // The link's target exists and can be read, so a packer that followed links would succeed and
  // add a second name to the bundle.
  std::filesystem::create_symlink(folder.Path() / "outside/secret.txt", folder.Path() / "one/assets/link.txt");
  ASSERT_TRUE(PackBundle(folder.Path() / "one", folder.Path() / "out", "first"));
  // Packing into the same output folder again has to add to the manifest there, not start a new
  // one.
  ASSERT_TRUE(PackBundle(folder.Path() / "one", folder.Path() / "out", "second"));
  auto bundle = engine::ContentBundle::Open(folder.Path() / "out/Android/first", "first");
  EXPECT_EQ(bundle->AllAssetNames(), std::vector<std::string>{"assets/a.txt"});
  auto manifestBundle = engine::ContentBundle::Open(folder.Path() / "out/Android/Android", "Android");
  EXPECT_EQ(engine::BundleManifest::Read(*manifestBundle)->GetAllAssetBundles(), (std::vector<std::string>{"first", "second"}));

  // The bundle's name becomes a file name below the Android folder, so a name that climbs out is
  // refused.
  EXPECT_FALSE(PackBundle(folder.Path() / "one", folder.Path() / "out", "../escape"));
  // Plain text lies where the manifest belongs. Packing must fail and leave those bytes as they
  // are, rather than replace a file it cannot read.
  Write(folder.Path() / "foreign/Android/Android", "a manifest of someone else's");
  EXPECT_FALSE(PackBundle(folder.Path() / "one", folder.Path() / "foreign", "first"));
  EXPECT_EQ(ReadAll(folder.Path() / "foreign/Android/Android"), "a manifest of someone else's");
}

TEST(BundleTools, LintTellsWhatBreaksFromWhatIsTolerated) {
  TempFolder folder;
  const std::filesystem::path src = folder.Path() / "src";
  ASSERT_TRUE(WriteFacepaintSample(src));
  // The icon stays, so the warning is reported against the icon that has lost its paint.
  std::filesystem::remove(src / "assets/resources/stars.png");                       // warning
  std::filesystem::remove(src / "assets/images/ui/share_button.png");                // warning
  std::filesystem::remove(src / "assets/images/splash/tablet_splash.png");           // error
  // This one empty file earns two errors, one for its place and one for its content. With the
  // splash and the hashtags that makes the 4 expected below, and the two warnings do not count.
  Write(src / "assets/images/mask_icons/extra/deep_icon.png", "");                   // error: sub-folder, and not a picture
  Write(src / "assets/resources/file/hashtags.txt", "\xff\xfe not utf-8");           // error
  std::ostringstream lint;
  EXPECT_EQ(LintBundleSource(src, lint), 4) << lint.str();
  const std::string report = lint.str();
  // Each message is searched for on its own, so the order of the report is free, while the count
  // above catches any extra error.
  for (const char* expected : {"warning: assets/images/mask_icons/stars_icon.png: no paint assets/resources/stars.png",
                               "warning: no interface image assets/images/ui/share_button.png",
                               "error: no splash assets/images/splash/tablet_splash.png",
                               "error: assets/images/mask_icons/extra/deep_icon.png: icons must lie directly",
                               "error: assets/images/mask_icons/extra/deep_icon.png is not a readable picture",
                               "error: assets/resources/file/hashtags.txt is not UTF-8 text"})
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

TEST(BundleTools, AMissingFolderOrFileIsOneLineNamingItsWholePath) {
  TempFolder folder;
  const std::string missing = (folder.Path() / "missing").string();
  const struct {
    std::string command;
    int exitCode;
    std::string line;
  } cases[] = {
      {"bundle lint " + missing, 1, "error: bundle: " + missing + " is not a folder\n"},
      {"bundle list " + missing, 2, "error: content bundle " + missing + ": not a readable zip archive: No such file\n"},
  };
  // Output is compared whole, newline included, so a second line of any kind fails the case. The
  // exit codes differ by command: 1 from lint, 2 from list.
  for (const auto& test : cases) {
    const FanarResult run = RunFanar(test.command);
    EXPECT_EQ(run.exitCode, test.exitCode) << test.command;
    EXPECT_EQ(run.output, test.line) << test.command;
  }
}
