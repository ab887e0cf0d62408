// Content bundles, their manifest, the on-device cache and the manager that downloads them,
// over real HTTPS from a local server.
#include "engine/content/bundle_cache.hpp"
#include "engine/content/bundle_manifest.hpp"
#include "engine/content/content_bundle.hpp"
#include "engine/content/content_bundle_manager.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "tests/support/https_stub.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/flat_png.hpp"

#include <chrono>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

using namespace engine;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Png(int width, int height) { return Texture(width, height).EncodeToPNG(); }

// The order is neither alphabetical nor tidy: zebra comes before apple, and one folder is spelled
// with a capital. Sorting or changing the case of names would therefore show in the listing. The
// paint is 8 pixels wide and the icons 4, so a test can tell which picture it was given.
std::vector<std::uint8_t> SampleBundle() {
  return BuildZip({{"assets/images/mask_icons/zebra_icon.png", Png(4, 4)},
                   {"assets/Resources/zebra.png", Png(8, 8)},
                   {"assets/images/mask_icons/apple_icon.png", Png(4, 4)},
                   {"assets/resources/file/hashtags.txt", Bytes("#Élan #サッカー")}});
}

// Parent folders are made first, and an existing file is overwritten, which the cache test uses to
// damage a stored bundle.
void WriteFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(ContentBundle, ListsInArchiveOrderAndFindsPathsWithoutCase) {
  auto bundle = ContentBundle::OpenBytes(SampleBundle(), "sample");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->AllAssetNames(), (std::vector<std::string>{"assets/images/mask_icons/zebra_icon.png", "assets/Resources/zebra.png",
                                                                "assets/images/mask_icons/apple_icon.png",
                                                                "assets/resources/file/hashtags.txt"}));
  auto sprite = bundle->LoadSprite("ASSETS/resources/ZEBRA.png");
  ASSERT_TRUE(sprite);
  // The name is the entry's file name without its ending, spelled as in the archive and not as in
  // the request.
  EXPECT_EQ(sprite->name, "zebra");
  EXPECT_EQ(sprite->texture->Width(), 8);
  // Another spelling gives the very same sprite, so what is already loaded is found without regard
  // to case too.
  EXPECT_EQ(bundle->LoadSprite("assets/resources/zebra.png"), sprite);  // loaded once
  EXPECT_EQ(bundle->LoadText("assets/resources/file/HASHTAGS.txt"), "#Élan #サッカー");
  EXPECT_FALSE(bundle->LoadSprite("assets/resources/missing.png"));

  bundle->Unload(true);
  EXPECT_FALSE(sprite->texture);  // what was loaded from it is emptied where it is still held
  // After unloading, the bundle object still exists but answers with nothing, even for an entry
  // that loaded before.
  EXPECT_FALSE(bundle->LoadText("assets/resources/file/hashtags.txt"));
}

TEST(ContentBundle, BadArchivesAndEntriesGiveOneLineEach) {
  std::vector<std::uint8_t> truncated = SampleBundle();
  // A zip keeps its directory at the end, so half an archive has lost the list of its entries.
  truncated.resize(truncated.size() / 2);
  Log::Clear();
  EXPECT_FALSE(ContentBundle::OpenBytes(truncated, "truncated"));
  EXPECT_FALSE(ContentBundle::OpenBytes(Bytes("just some text"), "text"));
  EXPECT_FALSE(ContentBundle::Open("/nonexistent/bundle", "missing"));
  EXPECT_EQ(Log::Lines().size(), 3u);

  // Here the archive is sound and the entries are not. Opening works, and each failure comes when
  // its entry is loaded.
  auto bundle = ContentBundle::OpenBytes(BuildZip({{"a.png", Bytes("not a picture")}, {"b.txt", {0xC3, 0x28}}}), "odd");
  ASSERT_TRUE(bundle);
  Log::Clear();
  EXPECT_FALSE(bundle->LoadSprite("a.png"));
  EXPECT_FALSE(bundle->LoadText("b.txt"));  // not UTF-8
  EXPECT_EQ(Log::Lines().size(), 2u);
}

TEST(ContentBundle, PicturesPastTheLimitsAreRefusedByTheirHeaderWithOneLineEach) {
  // Flat pictures: a few hundred bytes each however large they declare themselves.
  auto bundle = ContentBundle::OpenBytes(BuildZip({{"wide.png", FlatPng(65, 2)},
                                                   {"tall.png", FlatPng(2, 65)},
                                                   {"a.png", FlatPng(64, 40)},
                                                   {"b.png", FlatPng(64, 40)},
                                                   {"c.png", FlatPng(64, 40)},
                                                   {"small.png", FlatPng(8, 8)}}),
                                         "bomb");
  ASSERT_TRUE(bundle);
  // The first number is the longest side. The second is the room for decoded pictures at 4 bytes a
  // pixel: 10240 each for a and b and 256 for small, 20736 in all. The picture c would bring the
  // total to 30720.
  bundle->SetPictureLimits({64, 64 * 40 * 4 * 2 + 8 * 8 * 4});  // room for a, b and small
  Log::Clear();
  for (int ask = 0; ask < 3; ++ask) {  // asked again, a refused picture stays quiet
    EXPECT_FALSE(bundle->LoadTexture("wide.png"));
    EXPECT_FALSE(bundle->LoadSprite("TALL.png"));
    EXPECT_TRUE(bundle->LoadTexture("a.png"));
    EXPECT_TRUE(bundle->LoadTexture("b.png"));
    // Refusing c must not close the bundle to others: small is asked for afterwards and fills the
    // remaining 256 bytes exactly.
    EXPECT_FALSE(bundle->LoadTexture("c.png"));
    EXPECT_TRUE(bundle->LoadTexture("small.png"));
  }
  const std::vector<LogLine>& lines = Log::Lines();
  // Three rounds bring nine refusals but only one line for each refused picture.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "content bundle bomb: wide.png: picture of 65 x 2 pixels is larger than 64 pixels a side; not loaded");
  // The line names the picture as it was asked for, in capitals, not as it stands in the archive.
  EXPECT_EQ(lines[1].text, "content bundle bomb: TALL.png: picture of 2 x 65 pixels is larger than 64 pixels a side; not loaded");
  EXPECT_NE(lines[2].text.find("c.png: picture of 64 x 40 pixels would take the bundle's decoded pictures past"), std::string::npos);
  // The total has not grown over the three rounds, so a picture loaded again is counted once and
  // refused ones are not counted.
  EXPECT_EQ(bundle->DecodedPictureBytes(), 64u * 40 * 4 * 2 + 8 * 8 * 4);

  // The default limits: a picture one pixel past 4096 a side is never decoded.
  auto bomb = ContentBundle::OpenBytes(BuildZip({{"bomb.png", FlatPng(4097, 4097)}}), "bomb");
  // Decoded, this picture would take 4097 x 4097 x 4 bytes, about 67 million, from a small file.
  // The size in its header is enough to refuse it.
  EXPECT_FALSE(bomb->LoadTexture("bomb.png"));
  EXPECT_EQ(bomb->DecodedPictureBytes(), 0u);
}

TEST(ContentBundle, EntryNamesThatLookLikePathsAreOnlyKeys) {
  TempFolder folder;
  auto bundle = ContentBundle::OpenBytes(BuildZip({{"../../escape.txt", Bytes("x")}, {"/etc/absolute.txt", Bytes("y")}}), "odd");
  ASSERT_TRUE(bundle);
  // The names work as plain lookup keys within the bundle, and loading by them writes no file at
  // the place they seem to point to.
  EXPECT_EQ(bundle->LoadText("../../escape.txt"), "x");
  EXPECT_EQ(bundle->LoadText("/etc/absolute.txt"), "y");
  EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path().parent_path() / "escape.txt"));
}

TEST(BundleManifest, RoundTripsAndRefusesWhatIsNotOurs) {
  const std::string hash = Sha256Hex(SampleBundle());
  // Encode gives a complete bundle with the manifest inside, so it can be opened like any
  // downloaded one.
  auto manifestBundle = ContentBundle::OpenBytes(BundleManifest::Encode({{"facepaintbundle", {hash, 42}}}), "Android");
  ASSERT_TRUE(manifestBundle);
  auto manifest = BundleManifest::Read(*manifestBundle);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetAssetBundleHash("facepaintbundle"), hash);
  // An unlisted bundle gives an empty hash, not a failure. The manager in turn treats an empty
  // hash as no valid version and downloads nothing.
  EXPECT_EQ(manifest->GetAssetBundleHash("other"), "");

  // One text has a foreign format name, one a path where the hash belongs, and one is not JSON.
  // The path matters because the cache uses the hash as a file name.
  for (const std::string& text : {std::string("{\"format\":\"something-else\",\"version\":1,\"bundles\":{}}"),
                                  std::string("{\"format\":\"fanar-bundle-manifest\",\"version\":1,\"bundles\":{\"x\":{\"hash\":\"../../x\",\"size\":1}}}"),
                                  std::string("not json")}) {
    auto bundle = ContentBundle::OpenBytes(BuildZip({{"manifest.json", Bytes(text)}}), "Android");
    // All three open as archives, so the refusal has to come from reading the manifest.
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(BundleManifest::Read(*bundle)) << text;
  }
  auto notManifest = ContentBundle::OpenBytes(SampleBundle(), "Android");
  EXPECT_FALSE(BundleManifest::Read(*notManifest));
}

TEST(BundleCache, KeepsOnlyVerifiedWholeBundlesAndPrunesOldVersions) {
  TempFolder folder;
  const std::vector<std::uint8_t> first = SampleBundle();
  const std::vector<std::uint8_t> second = BuildZip({{"assets/other.txt", Bytes("new")}});
  const std::string firstHash = Sha256Hex(first), secondHash = Sha256Hex(second);
  {
    // The inner block ends this cache before the folder is tampered with, so the second one below
    // behaves like a new start of the app.
    BundleCache cache(folder.Path() / "cache");
    // Store returns the error as text, and an empty string means success.
    EXPECT_NE(cache.Store("facepaintbundle", secondHash, first), "");  // bytes do not match the hash
    EXPECT_NE(cache.Store("../escape", firstHash, first), "");         // a name that is a path
    EXPECT_FALSE(cache.IsCached("facepaintbundle", secondHash));
    EXPECT_EQ(cache.Store("facepaintbundle", firstHash, first), "");
    EXPECT_TRUE(cache.Open("facepaintbundle", firstHash));
    // Storing a new version removes the older one of the same bundle, so a single version is kept
    // for each name.
    EXPECT_EQ(cache.Store("facepaintbundle", secondHash, second), "");
    EXPECT_FALSE(cache.IsCached("facepaintbundle", firstHash));  // pruned
  }
  // A write interrupted by a kill leaves a partial file: never loaded, removed at the next start.
  const std::filesystem::path partial = folder.Path() / "cache" / "facepaintbundle" / (firstHash + ".partial");
  WriteFile(partial, std::span(first).first(first.size() / 2));
  // A cached file damaged on disk is found out and removed.
  WriteFile(folder.Path() / "cache" / "facepaintbundle" / secondHash, Bytes("damaged"));
  BundleCache cache(folder.Path() / "cache");
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(cache.IsCached("facepaintbundle", firstHash));
  Log::Clear();
  // The damage is not noticed at the start, only when the bundle is opened. The file is then
  // removed, so the next request can download it anew.
  EXPECT_FALSE(cache.Open("facepaintbundle", secondHash));
  EXPECT_TRUE(Log::Contains("damaged"));
  EXPECT_FALSE(cache.IsCached("facepaintbundle", secondHash));
  // A version that was pruned earlier can be stored again under the same hash.
  EXPECT_EQ(cache.Store("facepaintbundle", firstHash, first), "");
  EXPECT_TRUE(cache.ClearCache());
  EXPECT_FALSE(cache.IsCached("facepaintbundle", firstHash));
}

TEST(BundleCache, AFolderThatCannotBeMadeLeavesTheCacheUnusableNotBroken) {
  TempFolder folder;
  // A plain file stands where a folder is needed, so making the cache folder fails whatever rights
  // the test runs with.
  WriteFile(folder.Path() / "file", Bytes("in the way"));
  Log::Clear();
  BundleCache cache(folder.Path() / "file" / "cache");
  EXPECT_FALSE(cache.Usable());
  EXPECT_EQ(Log::Lines().size(), 1u);
  const std::vector<std::uint8_t> bundle = SampleBundle();
  // Storing in an unusable cache returns an error text, so a caller can carry on with the bytes it
  // holds.
  EXPECT_NE(cache.Store("facepaintbundle", Sha256Hex(bundle), bundle), "");
}

// A local HTTPS server hands out whatever bytes the two members hold at the moment of a request. A
// test sets them with Serve, reads the manifest with LoadManifest and fetches with Load. The
// engine only moves when stepped, so each transfer is waited for in Await.
class ContentDownload : public ::testing::Test {
protected:
  ContentDownload()
      : stub(folder.Path() / "tls", [this](const HttpsStub::Received& request) -> HttpsStub::Reply {
          if (request.path == "/content/Android/Android") return {200, std::string(manifest.begin(), manifest.end())};
          if (request.path == "/content/Android/facepaintbundle") return {200, std::string(served.begin(), served.end())};
          return {404, "not here"};
        }) {
    engine::WebClientSettings settings;
    // The client is given the test server's own certificate authority; without it the secure
    // connection would not be accepted.
    settings.caBundle = stub.CaBundle().string();
    web = &engine.Provide(std::make_unique<WebClient>(settings));
    manager = &engine.Provide(std::make_unique<ContentBundleManager>(*web, ContentBundleSettings{folder.Path() / "cache"}));
    Serve(SampleBundle());
  }
  // Hash and size are taken from the same bytes, so manifest and bundle agree. A test that wants
  // them to differ changes the served bytes afterwards.
  void Serve(std::vector<std::uint8_t> bundle) {
    served = std::move(bundle);
    manifest = BundleManifest::Encode({{"facepaintbundle", {Sha256Hex(served), served.size()}}});
  }
  template <class Operation>
  void Await(const Operation& operation) {
    // The transfer runs on the network's time, not the simulated clock's.
    for (int frame = 0; frame < 2000 && !operation.IsDone(); ++frame) {
      engine.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed assertion leaves only this function, so the caller goes on with an unfinished
    // operation.
    ASSERT_TRUE(operation.IsDone());
  }
  // Counting requests rather than bytes shows whether the network was used at all. Manifest
  // requests end differently and are left out.
  std::size_t BundleRequests() const {
    std::size_t count = 0;
    for (const auto& request : stub.Requests()) count += request.path.ends_with("/facepaintbundle");
    return count;
  }
  void LoadManifest() {
    // The address has to be set before Initialize, and its final slash is part of it.
    manager->SetBaseAddress(stub.BaseUrl() + "/content/");
    auto operation = manager->Initialize();
    ASSERT_TRUE(operation);
    Await(*operation);
    ASSERT_TRUE(manager->Manifest());
  }
  BundleRequest Load(const std::string& hash) {
    BundleRequest request = manager->LoadFromCacheOrDownload(stub.BaseUrl() + "/content/Android/facepaintbundle", hash);
    Await(request);
    return request;
  }

  // Members are made in this order and destroyed in reverse. The server needs the folder for its
  // files, so the folder comes first. The engine goes away before the server it talks to.
  TempFolder folder;
  std::vector<std::uint8_t> served, manifest;
  HttpsStub stub;
  Engine engine;
  // Both pointers only refer to objects that the engine owns.
  WebClient* web = nullptr;
  ContentBundleManager* manager = nullptr;
};

TEST_F(ContentDownload, DownloadsOnceThenLoadsFromTheCacheUntilTheHashChanges) {
  LoadManifest();
  const std::string hash = manager->Manifest()->GetAssetBundleHash("facepaintbundle");

  BundleRequest first = Load(hash);
  EXPECT_EQ(first.Error(), "");
  ASSERT_TRUE(first.AssetBundle());
  EXPECT_EQ(first.AssetBundle()->AllAssetNames().size(), 4u);
  BundleRequest second = Load(hash);
  EXPECT_EQ(second.Error(), "");
  EXPECT_TRUE(second.AssetBundle());
  // Two loads with the same hash made one request, so the second came from the cache.
  EXPECT_EQ(BundleRequests(), 1u);

  Serve(BuildZip({{"assets/changed.txt", Bytes("v2")}}));
  // The manager still holds the earlier manifest and would refuse the new hash as unlisted, so it
  // has to be read again after Serve.
  LoadManifest();
  // The address is the same as before, and only the hash tells the manager that its cached copy is
  // out of date.
  BundleRequest changed = Load(Sha256Hex(served));
  EXPECT_EQ(changed.Error(), "");
  EXPECT_EQ(changed.AssetBundle()->AllAssetNames(), std::vector<std::string>{"assets/changed.txt"});
  EXPECT_EQ(BundleRequests(), 2u);
}

TEST_F(ContentDownload, TakesOnlyWhatTheManifestListsAtItsRecordedSizeAndHash) {
  const std::vector<std::uint8_t> sample = SampleBundle();
  std::vector<std::uint8_t> altered = sample;
  // Flipping one bit in the middle keeps the size, so the size check passes and only the hash can
  // find the change.
  altered[altered.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> listed;  ///< what the manifest describes
    std::vector<std::uint8_t> sent;    ///< what the server sends
    std::string hash;                  ///< asked for; "LISTED" for the listed hash
    std::string error;
    // Zero where the hash alone is reason to refuse, one where the answer has to be seen first.
    std::size_t bundleRequests;
  };
  const std::vector<Case> cases = {
      {"no hash (not in the manifest)", sample, sample, "", "bundle facepaintbundle has no valid version hash in the manifest; not downloaded", 0},
      {"a hash the manifest does not list", sample, sample, std::string(64, 'a'), "is not in the manifest; not downloaded", 0},
      {"a longer body than recorded", Bytes("short"), sample, "LISTED",
       "Content-Length " + std::to_string(sample.size()) + " where 5 bytes were expected", 1},
      {"same size, other bytes", sample, altered, "LISTED", "bundle facepaintbundle does not match its version hash", 1},
      {"not a bundle", Bytes("not a zip"), Bytes("not a zip"), "LISTED", "bundle facepaintbundle is not a content bundle", 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Serve(test.listed);
    LoadManifest();
    // The manifest has already been read, so from here on the server may send something other than
    // what was listed.
    served = test.sent;
    // Requests add up over all cases, so each one is judged by the difference.
    const std::size_t before = BundleRequests();
    BundleRequest request = Load(test.hash == "LISTED" ? Sha256Hex(test.listed) : test.hash);
    EXPECT_NE(request.Error().find(test.error), std::string::npos) << request.Error();
    EXPECT_FALSE(request.AssetBundle());
    EXPECT_EQ(BundleRequests() - before, test.bundleRequests);
    // Nothing refused may be kept, not even the text that matches its size and hash but is no
    // archive.
    EXPECT_FALSE(manager->Cache().IsCached("facepaintbundle", Sha256Hex(test.listed)));
  }
}

TEST_F(ContentDownload, AMemoryOnlyCacheKeepsQuiet) {
  // Default settings name no folder, so this manager, which replaces the one from the constructor,
  // has nowhere on disk to keep bundles.
  manager = &engine.Provide(std::make_unique<ContentBundleManager>(*web, ContentBundleSettings{}));
  LoadManifest();
  Log::Clear();
  for (int load = 0; load < 2; ++load) {
    BundleRequest request = Load(Sha256Hex(served));
    EXPECT_EQ(request.Error(), "");
    EXPECT_TRUE(request.AssetBundle());
  }
  // Having no folder was asked for here, so it is not reported, unlike a folder that cannot be
  // made.
  EXPECT_EQ(Log::Lines().size(), 0u);
}

TEST_F(ContentDownload, AnAddressWithoutItsTrailingSlashFindsNoManifest) {
  manager->SetBaseAddress(stub.BaseUrl() + "/content");
  auto operation = manager->Initialize();
  ASSERT_TRUE(operation);
  Await(*operation);
  EXPECT_FALSE(manager->Manifest());
  // The address and the manifest's path are joined as they stand: "/content" and "Android/Android"
  // become one wrong path, which the server answers with 404.
  EXPECT_EQ(stub.Requests().back().path, "/contentAndroid/Android");
}

TEST_F(ContentDownload, ABundleOverTheLimitIsRefused) {
  // The limit is 100 bytes. The headers of a zip with four entries alone take 4 x 76 + 22 = 326,
  // so the sample is too large whatever its pictures compress to.
  manager = &engine.Provide(std::make_unique<ContentBundleManager>(*web, ContentBundleSettings{folder.Path() / "cache", 100}));
  LoadManifest();
  BundleRequest request = Load(Sha256Hex(served));
  EXPECT_NE(request.Error().find("larger than 100 bytes"), std::string::npos);
  EXPECT_FALSE(request.AssetBundle());
  EXPECT_EQ(BundleRequests(), 0u);  // the manifest's size says so before any download
}
