// What a content bundle may hold and the experience still handle: paths in any letter case
// (the lint and the catalogue agree on them), pictures that would decode to more memory than
// a phone has, and catalogues far larger than any real one.
#include "engine/content/content_bundle_manager.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/net/web_request.hpp"
#include "engine/ui/graphic.hpp"
#include "tests/facepaint/face_paint_fixture.hpp"
#include "tools/bundle_packer.hpp"
#include "tools/flat_png.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// Moves every file under `source` to the path `spell` gives for it.
void Respell(const std::filesystem::path& source, const std::function<std::string(std::string)>& spell) {
  // The paths are collected before anything moves: renaming during the walk could make the
  // iterator meet moved files again or pass over others.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source))
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), source).generic_string());
  for (const std::string& file : files) {
    const std::filesystem::path to = source / spell(file);
    // A respelled folder is a new folder, and rename does not create the parents of its target.
    std::filesystem::create_directories(to.parent_path());
    // On POSIX systems rename replaces an existing target silently, so `spell` must give different
    // files different paths. The emptied folders stay behind.
    std::filesystem::rename(source / file, to);
  }
}

std::string Upper(std::string text) {
  // The parameter is unsigned because toupper is undefined for the negative values a plain char
  // can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Replaces the first match and returns the text unchanged when there is none, so callers need
  // not test for it.
  if (const std::size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::size_t LinesContaining(const std::string& text) {
  const auto& lines = engine::Log::Lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const engine::LogLine& line) {
    return line.text.find(text) != std::string::npos;
  }));
}

}  // namespace

class BundleContent : public FacePaintFixture {};

TEST_F(BundleContent, PathsInAnyLetterCaseGiveTheSameCatalogueAndTheLintAgrees) {
  struct Spelling {
    const char* name;
    std::function<std::string(std::string)> spell;
    // Entry names keep the letters of the file names, so the upper-case bundle gives FLAG where
    // the sample gives flag; respelled folders alone change nothing.
    std::vector<std::string> entries;
  };
  const std::vector<Spelling> spellings = {
      {"capitalised Images folder", [](std::string path) { return Replaced(path, "assets/images/", "assets/Images/"); },
       kSampleEntries},
      {"every folder capitalised",
       [](std::string path) {
         // Each name is replaced in the result of the one before:
         // assets/images/ui/headline_bar.png becomes Assets/Images/Ui/headline_bar.png. Folders
         // that a path does not have leave it as it is.
         for (const char* folder : {"assets/", "images/", "mask_icons/", "ui/", "splash/", "resources/", "file/"}) {
           std::string capital = folder;
           capital[0] = static_cast<char>(std::toupper(capital[0]));
           path = Replaced(path, folder, capital);
         }
         return path;
       },
       kSampleEntries},
      {"all upper case", [](std::string path) { return Upper(path); }, {"", "FLAG", "MASK", "STARS", "STRIPES"}},
  };
  for (const Spelling& spelling : spellings) {
    SCOPED_TRACE(spelling.name);
    const std::filesystem::path source = work.Path() / spelling.name / "source", site = work.Path() / spelling.name / "site";
    // The copy creates `source` itself but not the folders above it.
    std::filesystem::create_directories(source.parent_path());
    std::filesystem::copy(work.Path() / "sample/source", source, std::filesystem::copy_options::recursive);
    Respell(source, spelling.spell);
    std::ostringstream lint;
    EXPECT_EQ(LintBundleSource(source, lint), 0) << lint.str();
    // Zero problems is not enough: unusual letter case must not earn a warning either, since the
    // experience accepts it.
    EXPECT_EQ(lint.str().find("warning"), std::string::npos) << lint.str();
    ASSERT_TRUE(PackBundle(source, site, "facepaintbundle"));
    auto own = Serve(site);
    engine::Log::Clear();
    OpenCamera(own->BaseUrl());
    EXPECT_EQ(Entries(), spelling.entries);
    // Picture names also keep the bundle's own letters, so they are raised to upper case to let
    // one expectation serve each spelling.
    EXPECT_EQ(Upper(PaintOnFace()), "FLAG");
    // The hashtag comes from the file's contents, which respelling leaves alone, so it is compared
    // as it stands; "#FanarFacePaint" is 15 characters long.
    EXPECT_EQ(Manager().HashTagText.substr(0, 15), "#FanarFacePaint");
    EXPECT_EQ(Upper(Object("HeadLineLogo").GetComponent<engine::Image>()->sprite->name), "HEADLINE_BAR");
    EXPECT_EQ(Upper(Object("TopLeftCornerLogo").GetComponent<engine::Image>()->sprite->name), "PHOTO_FRAME_SPONSOR_TOP_LEFT");
  }
}

TEST_F(BundleContent, PicturesPastTheLimitsAreLeftOutByTheirHeaderWithOneLineEach) {
  // A paint and a skin image that declare more pixels a side than any texture the module takes.
  const std::filesystem::path bomb = PackSample("bomb", [](const std::filesystem::path& source) {
    // One picture is a single pixel too wide and the other far too high, so both sides are tested
    // against the limit of 4096.
    WriteAll(source / "assets/resources/stars.png", FlatPng(4097, 64));
    WriteAll(source / "assets/images/ui/headline_bar.png", FlatPng(64, 20000));
    std::ostringstream lint;
    // One problem for each of the two pictures, so the lint refuses what the experience would
    // leave out.
    EXPECT_EQ(LintBundleSource(source, lint), 2) << lint.str();
  });
  auto bombServer = Serve(bomb);
  OpenCamera(bombServer->BaseUrl());
  // The stars entry stays in the list although its paint was refused: the loss of one picture does
  // not remove an entry or stop the others.
  EXPECT_EQ(Entries(), kSampleEntries);
  EXPECT_EQ(PaintOnFace(), "flag");
  EXPECT_FALSE(Object("HeadLineLogo").GetComponent<engine::Image>()->sprite);
  EXPECT_EQ(LinesContaining("assets/resources/stars.png: picture of 4097 x 64 pixels is larger than 4096 pixels a side"), 1u);
  EXPECT_EQ(LinesContaining("headline_bar.png: picture of 64 x 20000 pixels is larger than 4096 pixels a side"), 1u);

  // A bundle whose pictures together pass what a bundle may decode: the first ones come, the
  // rest are left out, each with its line, and the catalogue is still built.
  const std::uint64_t budget = std::uint64_t{3} << 20;
  // The callback provides a bundle manager with its own settings, so that the small budget holds
  // for this boot.
  Boot(server->BaseUrl(), false, [&] {
    engine::ContentBundleSettings settings{data / "bundle-cache"};
    settings.pictures.maximumDecodedBytes = budget;
    engine->Provide(std::make_unique<engine::ContentBundleManager>(engine->Get<engine::WebClient>(), settings));
  });
  ASSERT_TRUE(RunUntil([&] { return CatalogueBuilt(); }));
  EXPECT_EQ(Entries(), kSampleEntries);
  // The budget is 3 x 1048576 = 3145728 bytes. At four bytes a pixel a 512 x 512 picture takes
  // 1048576, so no more than three of that size fit.
  EXPECT_LE(Manager().asset_bundle->DecodedPictureBytes(), budget);
  // How many pictures are left out is not fixed here; the next check pins down one of them,
  // stripes.png, and its single line.
  EXPECT_GE(LinesContaining("would take the bundle's decoded pictures past 3145728 bytes; not loaded"), 1u);
  EXPECT_EQ(LinesContaining("assets/resources/stripes.png: picture of 512 x 512 pixels would take"), 1u);
}

TEST_F(BundleContent, AHugeCatalogueIsBoundedAndBuiltOverFramesAndAnOversizedShareTextIsReadOnce) {
  std::vector<engine::ZipEntry> entries{{"assets/images/splash/mobile_splash.png", FlatPng(9, 16)}};
  // Forty more than the catalogue takes, so the cut falls inside the list and not at its end.
  const std::size_t icons = LoadAssetBundle::maximumEntries + 40;
  // Counting from 1000 keeps the numbers at four digits, so alphabetical order and numerical order
  // are the same and the last entry kept can be predicted.
  for (std::size_t i = 0; i < icons; ++i)
    entries.push_back({"assets/images/mask_icons/p" + std::to_string(1000 + i) + "_icon.png", FlatPng(4, 4)});
  entries.push_back({"assets/images/ui/mask_button.png", FlatPng(4, 4)});
  entries.push_back({"assets/images/ui/headline_bar.png", FlatPng(4, 4)});
  // A single byte past the largest entry a bundle accepts.
  entries.push_back({"assets/resources/file/hashtags.txt", std::vector<std::uint8_t>(engine::ContentBundle::maximumEntryBytes + 1, '#')});
  auto own = Serve(Site(work.Path() / "huge", engine::BuildZip(entries)));
  Boot(own->BaseUrl());
  // Frames are counted from here, so the time spent fetching the bundle does not enter into the
  // build's count.
  ASSERT_TRUE(RunUntil([&] { return engine->ActiveScene() == 2; }));

  // No frame builds more than its share, and the build takes the frames it needs.
  std::size_t frames = 0, built = 0;
  // The cap of 1000 frames ends the loop if the build never finishes; the assertion after it then
  // reports the failure.
  while (!CatalogueBuilt() && frames < 1000) {
    engine->Frame();
    ++frames;
    const std::size_t now = Entries().size();
    // `built` starts at 0, so entries present after the first frame count towards its share. The
    // subtraction is unsigned: a list that shrank would wrap to a huge number and fail as well.
    EXPECT_LE(now - built, LoadAssetBundle::entriesPerFrame);
    built = now;
  }
  ASSERT_TRUE(CatalogueBuilt());
  // A lower bound: building the catalogue in fewer frames would mean that some frame had taken
  // more than its share.
  EXPECT_GE(frames, LoadAssetBundle::maximumEntries / LoadAssetBundle::entriesPerFrame);
  EXPECT_EQ(Entries().size(), 1 + LoadAssetBundle::maximumEntries);  // the helmet entry and the first icons
  // With the limit of 200 the last icon kept is p1199, so it is the first icons that stay and the
  // 40 after them that are dropped.
  EXPECT_EQ(Entries().back(), "p" + std::to_string(1000 + LoadAssetBundle::maximumEntries - 1));
  EXPECT_EQ(LinesContaining("has more mask icons than the 200 a catalogue holds"), 1u);
  // Exactly one line, though many frames have run since: the refused file is not tried again on
  // each of them.
  EXPECT_EQ(LinesContaining("hashtags.txt: larger than"), 1u);
  EXPECT_EQ(Manager().HashTagText, "");
}
