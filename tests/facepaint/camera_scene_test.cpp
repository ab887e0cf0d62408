// The face-paint experience end to end: the start-up scene downloads (or takes from the cache)
// the content bundle from the real content service, the camera scene builds its catalogue,
// entries switch paints, snapshots are taken, previewed and shared, a changed content address
// reloads, and every failure of the download shows as the scenes say.
#include "engine/content/bundle_manifest.hpp"
#include "engine/content/content_bundle_manager.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/net/web_request.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/ui/button.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/event_system.hpp"
#include "engine/ui/graphic.hpp"
#include "facepaint/snapshot_share.hpp"
#include "tests/facepaint/face_paint_fixture.hpp"

namespace {

using engine::CanvasGroup;

}  // namespace

// The empty subclass gives these tests their suite name, and the fixture holds the shared server,
// sample site and engine. Tests that need a built catalogue mostly go through OpenCamera. Those
// about the start-up scene, or that must change something before it runs, use Boot and then step
// time with Run or RunUntil.
class FacePaint : public FacePaintFixture {};

TEST_F(FacePaint, FirstRunDownloadsSecondRunTakesTheCacheAndANewBundleIsFetchedOnce) {
  // The size on disk is the yardstick for the server's byte counter: a counter equal to it means
  // that the bundle was sent whole exactly once.
  const std::uint64_t bundleSize = std::filesystem::file_size(sampleSite / "Android/facepaintbundle");
  OpenCamera(server->BaseUrl());
  EXPECT_EQ(Manager().aspectRatio, "9:16");
  EXPECT_TRUE(LogHas("Loading Mobilesplash"));
  EXPECT_EQ(Entries(), kSampleEntries);  // the bundle's listing order
  // No entry has been tapped yet: the first paint of the listing is put on the face by the build
  // itself.
  EXPECT_EQ(PaintOnFace(), "flag");
  EXPECT_EQ(Manager().HashTagText.substr(0, 15), "#FanarFacePaint");
  EXPECT_EQ(Object("HeadLineLogo").GetComponent<engine::Image>()->sprite->name, "headline_bar");
  EXPECT_EQ(server->BytesServed(kBundlePath), bundleSize);
  const std::uint64_t manifestBytes = server->BytesServed("/Android/Android");
  EXPECT_GT(manifestBytes, 0u);

  // Unchanged manifest: only the manifest crosses the network.
  engine::Log::Clear();
  // Opening again stands for a second run with the same data folder. The server's counters keep
  // adding up, so the bundle's stays at one size while the manifest's doubles.
  OpenCamera(server->BaseUrl());
  EXPECT_EQ(server->BytesServed(kBundlePath), bundleSize);
  EXPECT_EQ(server->BytesServed("/Android/Android"), 2 * manifestBytes);
  EXPECT_EQ(Entries(), kSampleEntries);
  EXPECT_EQ(PaintOnFace(), "flag");

  // A new bundle (new hash) is downloaded once, then cached again.
  const std::filesystem::path changed = PackSample("changed", [](const std::filesystem::path& source) {
    // Entries follow the icons, so removing the icon alone drops the flag entry. It also changes
    // the bundle's bytes, and with them its hash.
    std::filesystem::remove(source / "assets/images/mask_icons/flag_icon.png");
  });
  auto newServer = Serve(changed);
  const std::uint64_t newSize = std::filesystem::file_size(changed / "Android/facepaintbundle");
  // The first pass downloads and the second takes the cache. The new server counts from zero, so
  // the same total is right after both passes.
  for (int run = 0; run < 2; ++run) {
    OpenCamera(newServer->BaseUrl());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"", "mask", "stars", "stripes"}));
    // With the flag gone, the next paint in the listing becomes the one worn at the start.
    EXPECT_EQ(PaintOnFace(), "mask");
    EXPECT_EQ(newServer->BytesServed(kBundlePath), newSize);
  }
}

TEST_F(FacePaint, EntriesSwitchPaintsAndTheHelmetEntryHidesThePaintLayer) {
  OpenCamera(server->BaseUrl());
  auto& events = engine->Get<engine::EventSystem>();
  auto& panel = Object("IconScrollPanel");
  // Children stand in catalogue order: 0 is the helmet alone, 1 flag, 2 mask, 3 stars and 4
  // stripes. An index past the end throws and fails the test.
  const auto entry = [&](std::size_t index) -> engine::GameObject& { return panel.transform.Children().at(index)->gameObject(); };
  // After the build no entry shows as selected.
  for (engine::Transform* child : panel.transform.Children()) {
    if (child->gameObject().name != "HelmetOnly") {
      EXPECT_EQ(child->gameObject().GetComponent<engine::Image>()->sprite, Loader().defaultSprite);
    }
  }

  // Every entry is looked at, not just the chosen one, so a tap that forgets to reset the previous
  // choice is caught. The selected look is the button's own disabled sprite.
  const auto selected = [&](engine::GameObject& chosen) {
    for (engine::Transform* child : panel.transform.Children()) {
      auto* image = child->gameObject().GetComponent<engine::Image>();
      const auto* button = child->gameObject().GetComponent<engine::Button>();
      if (&child->gameObject() == &chosen)
        EXPECT_EQ(image->sprite, button->spriteState.disabledSprite) << child->gameObject().name;
      else
        EXPECT_EQ(image->sprite, Loader().defaultSprite) << child->gameObject().name;
    }
  };
  ASSERT_TRUE(events.Tap(entry(3)));  // stars
  EXPECT_EQ(PaintOnFace(), "stars");
  EXPECT_TRUE(Object("FaceLayer").activeSelf());
  // The second face's object lies under the layer and wears the same paint.
  ASSERT_EQ(Object("FaceLayer").transform.Children().size(), 1u);
  const engine::GameObject& second = Object("FaceLayer").transform.Children().front()->gameObject();
  EXPECT_EQ(second.name, "Face2");
  EXPECT_EQ(second.GetComponent<engine::MeshRenderer>()->material->mainTexture->name, "stars");
  EXPECT_EQ(entry(3).GetComponent<engine::Image>()->sprite->name, "mask_button_tap");
  selected(entry(3));

  ASSERT_TRUE(events.Tap(entry(0)));  // the helmet alone
  // Hiding works by switching off the layer object. The second face is its child, so it disappears
  // with it, which ActiveInHierarchy shows.
  EXPECT_FALSE(Object("FaceLayer").activeSelf());
  EXPECT_FALSE(second.ActiveInHierarchy());
  selected(entry(0));
  EXPECT_EQ(PaintOnFace(), "stars");  // kept for when a paint comes back

  ASSERT_TRUE(events.Tap(entry(4)));
  // Coming back from the helmet takes two effects from one tap: the layer is switched on again and
  // the new paint replaces the stars it had kept.
  EXPECT_TRUE(Object("FaceLayer").activeSelf());
  EXPECT_EQ(PaintOnFace(), "stripes");
  selected(entry(4));
}

TEST_F(FacePaint, ASnapshotIsSavedPreviewedAndSharedWithTheHashtagsAndTheBackKeyClosesThenLeaves) {
  // The second argument asks for a renderer. Without one the screen cannot be read and no snapshot
  // file would appear.
  OpenCamera(server->BaseUrl(), true);
  auto& events = engine->Get<engine::EventSystem>();
  auto& share = *Object("NativeShare").GetComponent<Facepaint::NativeShare>();
  const std::filesystem::path file = data / "screenshot.png";
  // The panel's opacity tells its state: 1 while the preview is open, 0 once it has closed.
  const auto shareOrClose = [&] { return Object("ShareOrClose").GetComponent<CanvasGroup>()->alpha; };

  ASSERT_TRUE(events.Tap(Object("ClickButton")));
  // Both buttons are out of action while the snapshot is taken, but in different ways: this one
  // stops being interactable, the back button is disabled as a component. Both must be undone when
  // the preview closes.
  EXPECT_FALSE(Object("ClickButton").GetComponent<engine::Button>()->interactable);
  EXPECT_FALSE(Object("BackButton").GetComponent<engine::Button>()->enabled());
  ASSERT_TRUE(RunUntil([&] { return shareOrClose() == 1; }, 1));
  // The share panel's area from the left edge: anchors y 0.18..0.925 of 1920, x to 1.0 of 1080.
  const std::vector<std::uint8_t> png = ReadAll(file);
  // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes together, so the
  // fixed offsets read below lie inside the file.
  ASSERT_GT(png.size(), 33u);
  // PNG stores its numbers with the high byte first. Width lies at byte 16 and height at byte 20.
  const auto word = [&](std::size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
  EXPECT_EQ(word(16), 1080);
  // 0.925 of 1920 is 1776, and 0.18 of 1920 is 345.6, cut to 345, so the snapshot is 1431 rows
  // high.
  EXPECT_EQ(word(20), 1776 - 345);
  EXPECT_EQ(png[24], 8);  // bits per channel
  EXPECT_EQ(png[25], 2);  // colour type 2: RGB, no alpha
  auto* preview = Object("ScreenshotImage").GetComponent<engine::RawImage>();
  ASSERT_TRUE(preview->texture);
  // What was on screen: the camera's picture shows through the photo frame's middle.
  const glm::vec4 middle = preview->texture->GetPixel(540, (1776 - 345) / 2);
  // The pixel read is (540, 715), the centre of the 1080 by 1431 picture. A tolerance of 0.1 a
  // channel asks for the camera's colour without pinning exact rendering.
  EXPECT_NEAR(middle.r, kCameraColour.r, 0.1f);
  EXPECT_NEAR(middle.g, kCameraColour.g, 0.1f);
  EXPECT_NEAR(middle.b, kCameraColour.b, 0.1f);

  ASSERT_TRUE(events.Tap(Object("ShareButton")));
  // The cast is to a reference, so it throws and fails the test if the engine holds another kind
  // of share sheet.
  auto& sheet = dynamic_cast<engine::RecordingShareSheet&>(engine->Get<engine::ShareSheet>());
  ASSERT_EQ(sheet.shared.size(), 1u);
  EXPECT_EQ(sheet.shared[0].picture.Width(), 1080);
  // The sheet gets the picture without any text. The hashtags go to the clipboard instead, and the
  // toast tells the user that they are there to paste.
  EXPECT_EQ(sheet.shared[0].text, "");
  EXPECT_EQ(dynamic_cast<engine::RecordingClipboard&>(engine->Get<engine::Clipboard>()).texts,
            std::vector<std::string>{Manager().HashTagText});
  EXPECT_EQ(host->ShownToasts(), std::vector<std::string>{"Share text is copied to clipboard"});
  // Sharing also closes the preview, but not at once, so some time has to pass before the panel,
  // the texture and the buttons are checked.
  Run(0.3);
  EXPECT_EQ(shareOrClose(), 0);
  EXPECT_FALSE(share.texture);
  EXPECT_TRUE(Object("ClickButton").GetComponent<engine::Button>()->interactable);
  EXPECT_TRUE(Object("BackButton").GetComponent<engine::Button>()->enabled());

  // Another snapshot removes the last file first; the back key closes the preview, then leaves.
  ASSERT_TRUE(events.Tap(Object("ClickButton")));
  // No frame has run since the tap, so the old file is removed by the tap itself. Otherwise the
  // last picture could be taken for the new one.
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(RunUntil([&] { return shareOrClose() == 1; }, 1));
  // Press and release are queued together and handled within one frame, as a quick key press would
  // be.
  engine->input.QueueKey(engine::Key::Escape, true);
  engine->input.QueueKey(engine::Key::Escape, false);
  engine->Frame();
  EXPECT_EQ(shareOrClose(), 0);
  EXPECT_EQ(Object("ShareScreen").GetComponent<CanvasGroup>()->alpha, 0);
  // The first press is used up by closing the preview, so the camera scene is still the active
  // one.
  EXPECT_EQ(engine->ActiveScene(), 2);
  engine->input.QueueKey(engine::Key::Escape, true);
  engine->input.QueueKey(engine::Key::Escape, false);
  // Leaving changes the scene, so this press gets a stretch of time where closing the preview
  // needed one frame.
  Run(0.1);
  EXPECT_EQ(engine->ActiveScene(), 0);
  EXPECT_EQ(engine->Get<engine::PreferenceStore>().GetInt("scene_id"), -2);
}

TEST_F(FacePaint, SharingWithoutASnapshotFileSaysSoAndKeepsTheShareScreen) {
  OpenCamera(server->BaseUrl());  // no renderer: the screen cannot be read
  // The tap itself still succeeds. The failure comes later, when the screen is read, and shows
  // only as a log line and a missing file.
  ASSERT_TRUE(engine->Get<engine::EventSystem>().Tap(Object("ClickButton")));
  Run(0.3);
  EXPECT_TRUE(engine::Log::Contains("snapshot: the screen could not be read"));
  EXPECT_FALSE(std::filesystem::exists(data / "screenshot.png"));
  // Share is called directly, so the check reaches it without depending on whether the button can
  // be tapped in this state.
  Object("NativeShare").GetComponent<Facepaint::NativeShare>()->Share();
  // The message is spelled here just as the scene logs it, spacing included, so a change to one
  // needs a change to the other.
  EXPECT_TRUE(LogHas("Error sharing .Try again later"));
  EXPECT_TRUE(dynamic_cast<engine::RecordingShareSheet&>(engine->Get<engine::ShareSheet>()).shared.empty());
  EXPECT_EQ(Object("ShareScreen").GetComponent<CanvasGroup>()->alpha, 1);
}

TEST_F(FacePaint, AChangedAddressReloadsTheCatalogueAndAFailingReloadKeepsTheOverlay) {
  OpenCamera(server->BaseUrl());
  auto& share = *Object("NativeShare").GetComponent<Facepaint::NativeShare>();
  auto& prefs = engine->Get<engine::PreferenceStore>();
  auto* overlay = Object("BackGroundImage").GetComponent<CanvasGroup>();

  share.CheckURLAfterSeconds();  // the same address: nothing happens
  EXPECT_FALSE(Manager().reloadedAssets);

  // Two changes make the new catalogue recognisable: the stars entry is missing and the hashtag
  // text is another one.
  const std::filesystem::path other = PackSample("other", [](const std::filesystem::path& source) {
    std::filesystem::remove(source / "assets/images/mask_icons/stars_icon.png");
    WriteText(source / "assets/resources/file/hashtags.txt", "#Other");
  });
  auto otherServer = Serve(other);
  // The address is read from the preferences, so storing another one there is all that a change
  // takes. The reload starts at the next check.
  prefs.SetString("facepaint_url", otherServer->BaseUrl());
  share.CheckURLAfterSeconds();
  EXPECT_TRUE(LogHas("FacePaint URL Changed.Downloading new assets"));
  // The overlay covers the scene and takes the taps while the catalogue is rebuilt, so nobody can
  // reach entries that are going away.
  EXPECT_EQ(overlay->alpha, 1);
  EXPECT_TRUE(overlay->blocksRaycasts);
  EXPECT_TRUE(Manager().reloadedAssets);
  // The cached bundle of the old address is dropped before the new one arrives, so a reload that
  // fails leaves nothing in the cache.
  EXPECT_FALSE(HasCachedBundle(data));
  EXPECT_EQ(Manager().assetDownloadURL, otherServer->BaseUrl());
  share.CheckURLAfterSeconds();  // a reload under way starts no other
  engine->Frame();
  EXPECT_TRUE(Entries().empty());  // the helmet entry lived in the strip too
  ASSERT_TRUE(RunUntil([&] { return CatalogueBuilt(); }));
  EXPECT_TRUE(LogHas("reloadingAssets"));
  // After a reload the list begins with the first paint: the helmet entry, an empty name at index
  // 0 after the first build, is not made again. Indexes into the strip are one lower from here on.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"flag", "mask", "stripes"}));
  EXPECT_EQ(PaintOnFace(), "flag");
  EXPECT_EQ(Manager().HashTagText, "#Other");
  // The reload happens inside the camera scene, without a return to the start-up scene.
  EXPECT_EQ(engine->ActiveScene(), 2);
  EXPECT_TRUE(HasCachedBundle(data));

  // Nothing is expected to listen on port 1 of the own machine, so the connection fails without
  // needing any outside network.
  prefs.SetString("facepaint_url", "https://127.0.0.1:1/");
  // A finished reload must not block this one, although a check during a running reload is
  // ignored.
  share.CheckURLAfterSeconds();
  Run(1);
  EXPECT_EQ(overlay->alpha, 1);
  EXPECT_TRUE(Entries().empty());
  // The flag stays set because this reload never completed. The overlay stays up for the same
  // reason, and its first child carries the message.
  EXPECT_TRUE(Manager().reloadedAssets);
  EXPECT_EQ(Object("BackGroundImage").transform.Children().front()->gameObject().GetComponent<engine::Text>()->text, kConnectionMessage);
  EXPECT_TRUE(LogHas("Manifest Error"));
}

TEST_F(FacePaint, EachFailureOfTheDownloadShowsAsTheStartUpSceneSays) {
  const std::filesystem::path noSplash = PackSample("nosplash", [](const std::filesystem::path& source) {
    std::filesystem::remove(source / "assets/images/splash/mobile_splash.png");
  });
  const std::vector<std::uint8_t> sample = ReadAll(sampleSite / "Android/facepaintbundle");
  // The truncated case expects a complaint about the archive, not about the hash, so its manifest
  // has to describe the shortened bytes themselves.
  std::vector<std::uint8_t> truncated(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2));
  const std::string notZip = "not a zip at all";
  const std::filesystem::path sites = work.Path() / "sites";
  // The archive is valid and holds a manifest.json, but an empty object in it. Opening therefore
  // works and reading the manifest fails.
  WriteAll(sites / "notours/Android/Android", engine::BuildZip({{"manifest.json", {'{', '}'}}}));
  // Only the genuine manifest is copied. It loads, and the request for the bundle it names then
  // ends in a 404.
  WriteAll(sites / "nobundle/Android/Android", ReadAll(sampleSite / "Android/Android"));
  // A manifest that lists only another bundle, and one that records the wrong size.
  Site(sites / "unlisted", sample);
  // This replaces the manifest that came with the site and keeps the bundle. The bundle could be
  // fetched, but without a listed hash it is not asked for.
  WriteAll(sites / "unlisted/Android/Android", engine::BundleManifest::Encode({{"otherbundle", {engine::Sha256Hex(sample), sample.size()}}}));
  Site(sites / "missized", sample);
  // The hash is right and only the size is one too small, so the refusal can come from the size
  // check alone.
  WriteAll(sites / "missized/Android/Android", engine::BundleManifest::Encode({{"facepaintbundle", {engine::Sha256Hex(sample), sample.size() - 1}}}));
  struct Case {
    const char* name;
    std::optional<std::string> address;  ///< nullopt: nothing stored; "SITE": the case's own server
    // An empty path means that no server is started for the case.
    std::filesystem::path site;
    // True where the manifest or the splash fails, false where the bundle itself cannot be had.
    // The alert text is the same in both groups.
    bool warningPanel;
    std::string logLine;
    bool cached = false;  ///< the bundle came and was kept  ///< a line the log must hold (whole, or the start of one)
  };
  // Only the missing splash leaves a cached bundle: the download was good and stored, and the
  // failure comes afterwards, when the splash is looked up in it.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, {}, true, "facepaint_url is not set"},
      {"empty", "", {}, true, "facepaint_url is not set"},
      {"no trailing slash", "SITE-", sampleSite, true, "Manifest Error"},
      {"unreachable", "https://127.0.0.1:1/", {}, true, "Manifest Error"},
      {"manifest not ours", "SITE", sites / "notours", true, "Manifest Error"},
      {"missing splash", "SITE", noSplash, true, "ReportError", true},
      {"bundle missing on the server", "SITE", sites / "nobundle", false, "Error: HTTP 404"},
      {"bytes that do not match the hash", "SITE", Site(sites / "mismatch", sample, std::string(64, 'a')), false,
       "Error: bundle facepaintbundle does not match its version hash"},
      {"manifest without the bundle", "SITE", sites / "unlisted", false,
       "Error: bundle facepaintbundle has no valid version hash in the manifest; not downloaded"},
      {"size other than recorded", "SITE", sites / "missized", false,
       "Error: Content-Length " + std::to_string(sample.size()) + " where " + std::to_string(sample.size() - 1) + " bytes were expected"},
      {"truncated bundle", "SITE", Site(sites / "truncated", truncated), false, "Error: bundle facepaintbundle is not a content bundle"},
      {"not a zip", "SITE", Site(sites / "notzip", {notZip.begin(), notZip.end()}), false,
       "Error: bundle facepaintbundle is not a content bundle"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The server is held for the whole pass, since the requests arrive during Run below. Cases
    // whose address begins with SITE must name a site, as the address is taken from this server.
    std::unique_ptr<ContentServer> own = test.site.empty() ? nullptr : Serve(test.site);
    std::optional<std::string> address = test.address;
    if (address && address->starts_with("SITE")) {
      const std::string base = own->BaseUrl();
      // For "SITE-" the last character of the base address, its slash, is cut off. The rest of the
      // address stays right, so only the missing slash can cause the failure.
      address = *address == "SITE" ? base : base.substr(0, base.size() - 1);
    }
    engine::Log::Clear();
    // The missing-splash case leaves a bundle behind. Without this, later cases would find it and
    // report a cached bundle of their own.
    std::filesystem::remove_all(data / "bundle-cache");
    Boot(address);
    Run(1);
    // The start-up scene stays active in every case; the camera scene, number 2, is never reached.
    EXPECT_EQ(engine->ActiveScene(), 1);
    EXPECT_EQ(Object("AlertText").GetComponent<engine::Text>()->text, kConnectionMessage);
    EXPECT_EQ(Object("WarningPanel").GetComponent<CanvasGroup>()->alpha, test.warningPanel ? 1 : 0);
    EXPECT_TRUE(engine::Log::Contains(test.logLine)) << test.logLine;
    EXPECT_EQ(HasCachedBundle(data), test.cached);
  }
}

TEST_F(FacePaint, BadContentGivesOneLineAndTheExperienceStaysUsable) {
  // A corrupt paint, hashtags that are not UTF-8, entry names that climb out of the bundle.
  const std::filesystem::path odd = PackSample("odd", [](const std::filesystem::path& source) {
    WriteText(source / "assets/resources/stars.png", "not a picture");
    // 0xC3 opens a two-byte UTF-8 character, but 0x28 cannot be its second byte, so the text is
    // invalid after the first sign.
    WriteAll(source / "assets/resources/file/hashtags.txt", std::vector<std::uint8_t>{'#', 0xC3, 0x28});
  });
  std::vector<engine::ZipEntry> entries;
  const auto packed = engine::ContentBundle::OpenBytes(ReadAll(odd / "Android/facepaintbundle"), "odd");
  // Entries are copied in listing order, so the catalogue keeps the sample's order. The two names
  // that climb are added to the list by hand, as they could not come from files inside a source
  // folder.
  for (const std::string& name : packed->AllAssetNames()) entries.push_back({name, *packed->ReadBytes(name)});
  entries.push_back({"../../outside.txt", {'x'}});
  entries.push_back({"/tmp/absolute_fanar_entry.txt", {'y'}});
  auto oddServer = Serve(Site(work.Path() / "oddsite", engine::BuildZip(entries)));
  OpenCamera(oddServer->BaseUrl());
  // The entry with the corrupt paint is still there, because entries depend on icons and its icon
  // is intact.
  EXPECT_EQ(Entries(), kSampleEntries);
  EXPECT_TRUE(engine::Log::Contains("assets/resources/stars.png"));
  EXPECT_TRUE(engine::Log::Contains("hashtags.txt: not UTF-8 text"));
  EXPECT_EQ(Manager().HashTagText, "");
  ASSERT_TRUE(engine->Get<engine::EventSystem>().Tap(Object("IconScrollPanel").transform.Children().at(3)->gameObject()));
  EXPECT_EQ(PaintOnFace(), "");  // the entry without a paint leaves the layer bare
  // Both the work folder and the data folder are possible starting points for the climbing name,
  // so the place above each is looked at.
  EXPECT_FALSE(std::filesystem::exists(work.Path().parent_path() / "outside.txt"));
  EXPECT_FALSE(std::filesystem::exists(data.parent_path() / "outside.txt"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/absolute_fanar_entry.txt"));
}

TEST_F(FacePaint, ACacheThatCannotBeWrittenCostsADownloadNotTheExperience) {
  // The cache's write goes to a device that is always full.
  const std::string bundleHash = engine::Sha256Hex(ReadAll(sampleSite / "Android/facepaintbundle"));
  // The cache writes under the hash with .partial added before the bundle gets its final name.
  // This path has to match that name exactly, or the full device is never written to.
  const std::filesystem::path partial = data / "bundle-cache/facepaintbundle" / (bundleHash + ".partial");
  // The callback runs once the engine exists but before the download. That order matters, because
  // opening a cache removes leftover .partial files and would take the link away.
  Boot(server->BaseUrl(), false, [&] {
    std::filesystem::create_directories(partial.parent_path());
    // /dev/full accepts being opened and then fails each write with the error for a full disk, so
    // the failure comes in the middle of storing.
    std::filesystem::create_symlink("/dev/full", partial);
  });
  ASSERT_TRUE(RunUntil([&] { return CatalogueBuilt(); }));
  EXPECT_TRUE(engine::Log::Contains("No space left on device"));
  // The downloaded bytes are still used from memory, so the whole catalogue is built although
  // nothing was kept.
  EXPECT_EQ(Entries(), kSampleEntries);
  EXPECT_FALSE(HasCachedBundle(data));
  // The link is cleaned up after the failed write like an ordinary partial file.
  EXPECT_FALSE(std::filesystem::is_symlink(partial));
}

TEST_F(FacePaint, ABundleOverTheSetLimitIsRefused) {
  Boot(server->BaseUrl(), false, [&] {
    // A manager with a limit of 1024 bytes takes the place of the usual one before the start-up
    // scene asks for the bundle.
    engine->Provide(std::make_unique<engine::ContentBundleManager>(
        engine->Get<engine::WebClient>(), engine::ContentBundleSettings{data / "bundle-cache", 1024}));
  });
  Run(1);
  EXPECT_EQ(engine->ActiveScene(), 1);
  EXPECT_TRUE(engine::Log::Contains("Error: bundle facepaintbundle is larger than 1024 bytes"));
  EXPECT_FALSE(HasCachedBundle(data));
}

TEST_F(FacePaint, PauseAndResumeAreLoggedOnceEachWhateverPausesTheApp) {
  OpenCamera(server->BaseUrl());
  // Lines are compared whole, and the log is not cleared in between, so the counts run over the
  // entire test.
  const auto count = [](const std::string& text) {
    const auto& lines = engine::Log::Lines();
    return std::count_if(lines.begin(), lines.end(), [&](const engine::LogLine& line) { return line.text == text; });
  };
  engine->SetApplicationFocus(false);  // a system dialog over the app
  EXPECT_EQ(count("Application paused"), 1);
  engine->SetHostPaused(true);  // then the host sends it to the background: still one pause
  // Focus is back, but the host still holds the app in the background. It resumes only when
  // neither reason to pause is left.
  engine->SetApplicationFocus(true);
  EXPECT_EQ(count("Application paused"), 1);
  EXPECT_EQ(count("Application resumed"), 0);
  engine->SetHostPaused(false);
  EXPECT_EQ(count("Application resumed"), 1);
  // A second round shows that the state is ready again after a resume, and that the host alone can
  // pause the app.
  engine->SetHostPaused(true);
  engine->SetHostPaused(false);
  EXPECT_EQ(count("Application paused"), 2);
  EXPECT_EQ(count("Application resumed"), 2);
}

TEST_F(FacePaint, ASecondVisitInOneProcessStartsTheExperienceAfresh) {
  const std::uint64_t bundleSize = std::filesystem::file_size(sampleSite / "Android/facepaintbundle");
  OpenCamera(server->BaseUrl());
  auto& prefs = engine->Get<engine::PreferenceStore>();
  for (int visit = 2; visit <= 3; ++visit) {
    SCOPED_TRACE(visit);
    Object("NativeShare").GetComponent<Facepaint::NativeShare>()->Back();  // to the host
    Run(0.5);
    EXPECT_EQ(engine->ActiveScene(), 0);
    // Both shared instances must be empty once the scenes are gone, or the next visit would find
    // the objects of the last one.
    EXPECT_FALSE(Facepaint::GameManager::instance);
    EXPECT_FALSE(LoadAssetBundle::Instance);
    prefs.SetInt("scene_id", 0);  // the host picks face paint again
    ASSERT_TRUE(RunUntil([&] { return CatalogueBuilt(); }));
    EXPECT_EQ(Entries(), kSampleEntries);
    EXPECT_EQ(PaintOnFace(), "flag");
    EXPECT_EQ(Manager().HashTagText.substr(0, 15), "#FanarFacePaint");
  }
  EXPECT_EQ(server->BytesServed(kBundlePath), bundleSize);  // later visits take the cached bundle
}
