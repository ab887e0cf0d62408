/*
 * Feeds markup strings through the parser and compares the resulting runs field by field with a
 * table. The same strings then go through stripping, which must equal the run texts joined, and
 * splitting, which must give back the input. One more case shows how a tag's colour combines with
 * the base colour's alpha.
 */
#include "engine/ui/rich_text.hpp"

#include <gtest/gtest.h>

namespace {

struct ExpectedRun {
  std::string text;
  glm::vec4 color;
  bool bold;
  int size;
};

constexpr glm::vec4 kWhite{1, 1, 1, 1};
constexpr glm::vec4 kRed{1, 0, 0, 1};
constexpr glm::vec4 kGold{1, 0xD7 / 255.0f, 0, 0x80 / 255.0f};

TEST(RichText, TagsBecomeRunsAndAnythingElseStaysText) {
  struct Case {
    std::string text;
    std::vector<ExpectedRun> runs;
  };
  // A closing size tag returns to the enclosing size, not to the base: after the inner 20 ends,
  // the text is 60 again rather than 40.
  const Case cases[] = {
      {"plain", {{"plain", kWhite, false, 40}}},
      {"a<color=#FF0000>b</color>c", {{"a", kWhite, false, 40}, {"b", kRed, false, 40}, {"c", kWhite, false, 40}}},
      {"<color=#FFD70080>gold</color>", {{"gold", kGold, false, 40}}},
      {"<color=red><b>x</b></color>", {{"x", kRed, true, 40}}},
      {"<color=\"red\">q</color>", {{"q", kRed, false, 40}}},
      {"<size=60>big<size=20>small</size>big</size>",
       {{"big", kWhite, false, 60}, {"small", kWhite, false, 20}, {"big", kWhite, false, 60}}},
      // Not ours, malformed or unmatched: shown as written.
      {"<u>x</u>", {{"<u>x</u>", kWhite, false, 40}}},
      {"<color=#GG0000>x</color>", {{"<color=#GG0000>x</color>", kWhite, false, 40}}},
      {"<size=-3>x", {{"<size=-3>x", kWhite, false, 40}}},
      {"a</b>c", {{"a</b>c", kWhite, false, 40}}},
      {"<b>open", {{"open", kWhite, true, 40}}},
      {"1 < 2 > 0", {{"1 < 2 > 0", kWhite, false, 40}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<engine::TextRun> runs = engine::ParseRichText(c.text, kWhite, 40);
    std::string joined;
    for (const auto& run : runs) joined += run.text;
    // The loop indexes both lists with one counter, so a differing count has to end the test here.
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].text, c.runs[i].text);
      EXPECT_EQ(runs[i].bold, c.runs[i].bold);
      EXPECT_EQ(runs[i].size, c.runs[i].size);
      for (int channel = 0; channel < 4; ++channel) EXPECT_NEAR(runs[i].color[channel], c.runs[i].color[channel], 1e-6f);
    }
    // Rejected tags count as text in both calls, so "a</b>c" comes back unchanged.
    EXPECT_EQ(engine::StripRichText(c.text), joined);
    // Splitting loses nothing.
    std::string rejoined;
    for (const auto& piece : engine::SplitRichText(c.text)) rejoined += piece.text;
    EXPECT_EQ(rejoined, c.text);
  }
  // A half-faded label fades its coloured words too.
  const auto faded = engine::ParseRichText("a<color=#FF000080>b</color>", {1, 1, 1, 0.5f}, 40);
  // The two alphas multiply: 0x80 / 255 is about 0.502, times 0.5 gives about 0.251, hence the
  // wide tolerance below.
  ASSERT_EQ(faded.size(), 2u);
  EXPECT_FLOAT_EQ(faded[0].color.a, 0.5f);
  EXPECT_NEAR(faded[1].color.a, 0.25f, 0.01f);
  EXPECT_FLOAT_EQ(faded[1].color.r, 1);
}

}  // namespace
