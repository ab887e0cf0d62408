// The score signature's digest and its ASCII step, pinned with vectors that the service and
// the client must both compute: one "?" per character outside 7-bit ASCII, a character
// outside the Basic Multilingual Plane included, and one per byte of broken UTF-8.
#include "engine/net/signing.hpp"
#include "leaderboard/server_communicator.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char* kSha512Abc =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
constexpr const char* kSha512QuestionMark =
    "ca63c07ad35d8c9fb0c92d6146759b122d4ec5d3f67ebe2f30ddb69f9e6c9fd3bf31a5e408b08f1d4d9cd68120cced9e57f010bef3cde97653fed5470da7d1a0";
constexpr const char* kSha512AQuestionMarkB =
    "90c27b475cda9a04a8bbd5889296bed253826282f5a0f70d4d66912dde17566c752cec33a69a5a513d10548776b9f8fbacc8bf57092a38712ec91a868ee8a6d4";

TEST(Signature, DigestIsLowerCaseHexOfTheAsciiForm) {
  struct Case {
    const char* text;
    const char* digest;
  };
  for (const Case& c : {Case{"abc", kSha512Abc},
                        Case{"\xC3\xA9", kSha512QuestionMark},              // é
                        Case{"\xE2\x82\xAC", kSha512QuestionMark},          // €
                        Case{"\xF0\x9F\x98\x80", kSha512QuestionMark},      // U+1F600: one "?", not two
                        Case{"a\xF0\x9D\x84\x9E" "b", kSha512AQuestionMarkB},  // U+1D11E between letters
                        Case{"\xFF", kSha512QuestionMark}}) {               // not UTF-8
    EXPECT_EQ(ServerCommunicator::GetSHA512_Managed(c.text), c.digest) << c.text;
  }
}

TEST(Signature, AsciiFormCountsCharactersAndBrokenBytes) {
  struct Case {
    const char* text;
    const char* ascii;
  };
  for (const Case& c : {Case{"O'Neil \"\\ ~\x7F", "O'Neil \"\\ ~\x7F"},
                        Case{"Zo\xC3\xAB \xE2\x82\xAC\xF0\x9F\x98\x80!", "Zo? ??" "!"},
                        Case{"\xC3", "?"},                  // cut short
                        Case{"\xE2\x82" "a", "??a"},        // cut short before a letter
                        Case{"\xC0\xAF", "??"},             // overlong "/"
                        Case{"\xED\xA0\x80", "???"},        // encoded surrogate
                        Case{"\xF4\x90\x80\x80", "????"},   // beyond U+10FFFF
                        Case{"\x80\xBF", "??"}}) {          // stray continuation bytes
    EXPECT_EQ(engine::AsciiForm(c.text), c.ascii) << c.text;
  }
  EXPECT_EQ(engine::WellFormedUtf8("a\xC3\xA9\xFF" "b\xE2\x82"), "a\xC3\xA9\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
