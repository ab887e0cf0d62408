// Checks on the player details form: numbers as the phone number and postal code fields take
// them, and the e-mail pattern. The compiled patterns are built once, on first use, and are
// read-only afterwards; `num` is scratch space, so use from the main thread only.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8  // UTF-8 text
#endif
#include <pcre2.h>
#include <string_view>

class Validator {
public:
  /// The e-mail pattern, letter case ignored, compiled on first use.
  static const pcre2_code* ValidEmailRegex;
  /// Receives the value parsed by the last NumberIsValid.
  static int num;
  /// A ten-digit phone number not starting with 0, 1 or 2, found anywhere in a text; no
  /// check of the form consults it.
  static const pcre2_code* validator;

  /// True when the text is a 32-bit signed decimal integer (surrounding white space and one
  /// leading sign allowed) and is longer than 2 characters.
  static bool NumberIsValid(std::string_view number);
  /// True when the whole text is an e-mail address by the pattern; invalid UTF-8 is no match.
  static bool EmailIsValid(std::string_view emailAddress);
  /// Compiles the e-mail pattern (nullptr, with one error line, if the library refuses it).
  static pcre2_code* CreateValidEmailRegex();
};
