// The browser, share sheet and clipboard backends: which links are handed to the desktop's
// opener and how (one argument, no shell), shared pictures written as numbered PNG files,
// and what the recording backends keep.
#include "engine/core/log.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/platform/url_opener.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Runs each platform backend and checks what comes out of it: the arguments a started program
// receives, the files written, the log lines or the recorded values. For the opener, the fixture
// writes a small script into its temporary folder and hands the script's path to DesktopUrlOpener.
// The script leaves its arguments in `received`, and the test polls for that file because the
// script runs as a process of its own. Several checks read the log, which the fixture clears first
// and keeps off stderr while a test runs.
class Platform : public ::testing::Test {
protected:
  Platform() {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
  }
  ~Platform() override { engine::Log::SetEcho(stderr); }

  /// A stand-in for xdg-open that writes its arguments, one per line, into `received`.
  std::string FakeOpener() {
    const auto program = folder.Path() / "opener";
    // The script writes to a .tmp file and then renames it, so `received` appears complete or not
    // at all, and Received() can take its existence as the sign to read. The quoted "$@" keeps
    // each argument whole, so a link split in two would show as two lines.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << received.string()
                           << ".tmp\"\nmv \"" << received.string() << ".tmp\" \"" << received.string() << "\"\n";
    // A file made by a stream has no execute permission, and without it the script could not be
    // started.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program.string();
  }

  /// What the fake opener received, once it has run (empty if it has not within 10 s).
  std::string Received() const {
    for (int i = 0; i < 1000 && !std::filesystem::exists(received); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(received);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempFolder folder;
  // Must stay below `folder`: members are initialised in order of declaration, and this one takes
  // its path from the folder.
  std::filesystem::path received = folder.Path() / "received";
};

TEST_F(Platform, OnlyAbsoluteHttpAndHttpsLinksAreWebLinks) {
  struct Case {
    const char* url;
    bool web;
  };
  for (const Case& c : {Case{"https://example.test/marker.pdf", true}, Case{"HTTP://example.test", true},
                        Case{"http://127.0.0.1:8443/a?b=c#d", true}, Case{"https://example.test/a;b$(id)`x`", true},
                        Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                        Case{"https://", false}, Case{"https:///path", false}, Case{"ftp://example.test", false},
                        Case{"https://example.test/a b", false}, Case{"https://example.test/\n--help", false},
                        Case{"-https://example.test", false}, Case{"", false}, Case{"https://@", false},
                        Case{"https://:443", false}, Case{"https://@/x", false}, Case{"https://user@:8443/x", false},
                        Case{"https://[]:443", false}, Case{"https://user@example.test:8443/x", true},
                        Case{"https://[::1]:8443/", true}, Case{"https://[::1]", true}})
    EXPECT_EQ(engine::IsWebLink(c.url), c.web) << c.url;
}

TEST_F(Platform, TheDesktopOpenerGetsTheLinkAsOneArgumentWithoutAShell) {
  engine::DesktopUrlOpener browser(FakeOpener());
  const std::string link = "https://example.test/a;b$(touch pwned)'x' &&true";
  EXPECT_FALSE(browser.OpenURL(link)) << "a blank is not part of a link";
  // Free of blanks, so it passes as a link, yet full of shell syntax: a shell would expand ${IFS}
  // to whitespace, run the part in $( ) and split the rest at && and |.
  const std::string quoted = "https://example.test/a;b$(touch${IFS}pwned)'x'&&true|id";
  EXPECT_TRUE(browser.OpenURL(quoted));
  // The script ends each argument with a line break, so the whole text followed by a single one
  // means one argument, unchanged.
  EXPECT_EQ(Received(), quoted + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "pwned"));
}

TEST_F(Platform, TheDesktopOpenerRefusesOtherLinksWithALogLineAndRunsNothing) {
  engine::DesktopUrlOpener browser(FakeOpener());
  // The second text would look like an option to the program started, and the third carries a
  // terminal control sequence that must not reach the log in raw form.
  for (const char* url : {"file:///etc/passwd", "--version", "javascript:alert(1)\x1b[2J"}) {
    // Cleared for each link, so that the count of one below belongs to this refusal alone.
    engine::Log::Clear();
    EXPECT_FALSE(browser.OpenURL(url)) << url;
    ASSERT_EQ(engine::Log::Lines().size(), 1u);
    EXPECT_NE(engine::Log::Lines()[0].text.find("only http and https"), std::string::npos);
    EXPECT_EQ(engine::Log::Lines()[0].text.find('\x1b'), std::string::npos) << "the line stays printable";
  }
  // A program started by mistake would need a moment to write its file; looking at once could miss
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(received));

  engine::Log::Clear();
  engine::DesktopUrlOpener missing((folder.Path() / "no-such-opener").string());
  // The link itself is acceptable, so the false result comes from the program that cannot be
  // started.
  EXPECT_FALSE(missing.OpenURL("https://example.test"));
  EXPECT_TRUE(engine::Log::Contains("cannot run"));
}

TEST_F(Platform, TheDesktopShareSheetWritesNumberedPicturesIntoTheDataFolder) {
  engine::DesktopShareSheet sheet(folder.Path());
  engine::Texture picture(3, 2);
  picture.SetPixel(0, 0, {1, 0, 0, 1});
  sheet.Share(picture, "#fanar");
  sheet.Share(picture, "");
  const auto first = folder.Path() / "shared" / "share-1.png";
  ASSERT_TRUE(std::filesystem::exists(first));
  ASSERT_TRUE(std::filesystem::exists(folder.Path() / "shared" / "share-2.png"));
  const auto loaded = engine::Texture::Load(first);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Width(), 3);
  // Exact comparison works because 0 and 1 map to the 8-bit values 0 and 255 and back without
  // rounding.
  EXPECT_EQ(loaded->GetPixel(0, 0), glm::vec4(1, 0, 0, 1));
  EXPECT_TRUE(engine::Log::Contains(first.string() + " with text '#fanar'"));

  // A later run goes on counting rather than overwriting.
  engine::DesktopShareSheet(folder.Path()).Share(picture, "again");
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "shared" / "share-3.png"));

  engine::Log::Clear();
  // A plain file where the data folder should be makes it impossible to create "shared" below it.
  // The failure has to end in a log line, as Share returns nothing that is checked here.
  std::ofstream(folder.Path() / "file") << "x";
  engine::DesktopShareSheet(folder.Path() / "file").Share(picture, "lost");
  EXPECT_TRUE(engine::Log::Contains("share: cannot create"));
}

TEST_F(Platform, RecordingBackendsKeepWhatTheyAreGiven) {
  engine::RecordingUrlOpener browser;
  EXPECT_TRUE(browser.OpenURL("https://example.test/terms"));
  // The result follows the same web-link rule as the desktop opener, but the refused link is still
  // recorded, so `opened` holds both in call order.
  EXPECT_FALSE(browser.OpenURL("mailto:someone@example.test"));
  EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://example.test/terms", "mailto:someone@example.test"}));

  engine::RecordingShareSheet sheet;
  engine::Texture picture(2, 2);
  picture.SetPixel(1, 1, {0, 1, 0, 1});
  sheet.Share(picture, "#goal");
  picture.SetPixel(1, 1, {0, 0, 0, 1});
  ASSERT_EQ(sheet.shared.size(), 1u);
  EXPECT_EQ(sheet.shared[0].text, "#goal");
  EXPECT_EQ(sheet.shared[0].picture.GetPixel(1, 1), glm::vec4(0, 1, 0, 1)) << "a copy, taken during the call";

  // GetText may be called before a text was set; afterwards it gives the latest text, while
  // `texts` keeps the whole sequence.
  engine::RecordingClipboard clipboard;
  EXPECT_EQ(clipboard.GetText(), "");
  clipboard.SetText("#one");
  clipboard.SetText("");
  EXPECT_EQ(clipboard.texts, (std::vector<std::string>{"#one", ""}));
  EXPECT_EQ(clipboard.GetText(), "");
}

TEST_F(Platform, TheDesktopClipboardWithoutAWindowKeepsTheTextItself) {
  engine::DesktopClipboard clipboard;
  clipboard.SetText("#fanar share");
  EXPECT_EQ(clipboard.GetText(), "#fanar share");
  EXPECT_TRUE(engine::Log::Contains("no window"));
}

}  // namespace
