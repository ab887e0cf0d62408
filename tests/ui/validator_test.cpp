/*
 * Pins down, text by text, what the two checks of Validator accept: whole numbers that fit 32
 * bits, and e-mail addresses. Each table pairs an input with its verdict, so a new edge case is
 * one more row. Besides the verdicts, the tests read two static members, the last parsed number
 * and the compiled pattern.
 */
#include "ui/validator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Length is counted over the whole text, spaces and leading zeros included: "  42  " passes with
// six characters while " 5" fails with two. Trailing NUL characters are tolerated, but a NUL with
// more text after it is not.
TEST(ValidatorTest, NumbersParseAsThirtyTwoBitIntegersLongerThanTwoCharacters) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"12", false},           {"123", true},          {"-12", true},          {"+12", true},
      {"0123456789", true},    {"012 345 6789", false}, {"2147483647", true},  {"2147483648", false},
      {"-2147483648", true},   {"-2147483649", false},  {"9876543210", false}, {"+447912345678", false},
      {"  42  ", true},        {"\t7\n", true},         {" 5", false},         {"- 12", false},
      {"1,234", false},        {"12a", false},          {"", false},           {"   ", false},
      {"+-12", false},         {"00000000000000000042", true}, {"١٢٣", false}, {std::string("123\0\0", 5), true},
      {std::string("12\0 3", 5), false},
  };
  for (const auto& test : cases) EXPECT_EQ(Validator::NumberIsValid(test.text), test.valid) << '"' << test.text << '"';
  // A successful check leaves its value in Validator::num, so the next line must directly follow
  // this call.
  EXPECT_TRUE(Validator::NumberIsValid(" -0042 "));
  EXPECT_EQ(Validator::num, -42);
}

TEST(ValidatorTest, EmailPattern) {
  // Without a compiled pattern the verdicts below would mean nothing, so the test stops here.
  ASSERT_NE(Validator::ValidEmailRegex, nullptr);
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"ana@example.com", true},
      {"Ana.Maria+fan@Sub.Example.CO.UK", true},
      {"\"ana maria\"@example.com", true},
      {"\"an\\\"a\"@example.com", true},
      {"o'neil@example.org", true},
      {"user@exämple.com", true},   // a letter of any script inside the domain
      {"user@ex_ample.com", true},  // connector punctuation is a word character
      {"a", false},
      {"ana", false},
      {"@example.com", true},  // the pattern lets the local part be empty
      {".ana@example.com", false},
      {"ana.@example.com", false},
      {"an..a@example.com", false},
      {"ana@example", false},
      {"ana@example.c", false},
      {"ana@-example.com", false},
      {"ana@example.com.", false},
      {"ana@example.c0m", false},
      {"ana@ex²ample.com", false},  // a superscript digit is no decimal digit
      {"an a@example.com", false},
      {"ana@example.com\nx", false},
      {"\xff\xfe@example.com", false},  // invalid UTF-8 is no match, not an error
  };
  for (const auto& test : cases) EXPECT_EQ(Validator::EmailIsValid(test.text), test.valid) << test.text;
}

// The second text fails only at its missing domain, after 10000 matching characters, so a matcher
// whose recursion grows with the text would show here.
TEST(ValidatorTest, TenThousandCharacterTexts) {
  const std::string digits(10000, '7');
  EXPECT_FALSE(Validator::NumberIsValid(digits));
  EXPECT_FALSE(Validator::EmailIsValid(std::string(10000, 'a') + "@"));
  EXPECT_TRUE(Validator::EmailIsValid(std::string(10000, 'a') + "@example.com"));
}

}  // namespace
