#include "ui/validator.hpp"

#include "engine/core/log.hpp"

#include <limits>
#include <memory>
#include <string>

namespace {

// The address pattern as the form's platform writes it, except that its word class \w is
// spelled out: the platform's \w is letters, non-spacing marks, decimal digits and connector
// punctuation, while PCRE2's (with UCP) is letters, all numbers and the underscore.
constexpr const char kEmailPattern[] =
    R"(^(?!\.)("([^"\r\\]|\\["\r\\])*"|([-a-z0-9!#$%&'*+/=?^_`{|}~]|(?<!\.)\.)*)(?<!\.)@[a-z0-9])"
    R"([\p{L}\p{Mn}\p{Nd}\p{Pc}\.-]*[a-z0-9]\.[a-z][a-z\.]*[a-z]$)";
constexpr const char kPhonePattern[] = "(3|4|5|6|7|8|9){1}[0-9]{9}";

pcre2_code* Compile(const char* pattern, uint32_t options) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options,
                                   &errorCode, &errorOffset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    engine::Log::Error("validator: pattern does not compile at " + std::to_string(errorOffset) + ": " +
                       reinterpret_cast<const char*>(message));
    return nullptr;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter answers the same
  return code;
}

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

pcre2_code* Validator::CreateValidEmailRegex() {
  return Compile(kEmailPattern, PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF);
}

const pcre2_code* Validator::ValidEmailRegex = Validator::CreateValidEmailRegex();
int Validator::num = 0;
const pcre2_code* Validator::validator = Compile(kPhonePattern, 0);

bool Validator::NumberIsValid(std::string_view number) {
  // The platform's integer parse: white space, an optional sign, decimal digits, white space
  // (trailing NUL characters are taken as the end of the text).
  num = 0;
  std::size_t at = 0;
  while (at < number.size() && IsWhite(number[at])) ++at;
  bool negative = false;
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) negative = number[at++] == '-';
  const std::size_t digitsBegin = at;
  long long value = 0;
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
    value = value * 10 + (number[at] - '0');
    if (value > kLimit) return false;
  }
  if (at == digitsBegin) return false;
  while (at < number.size() && IsWhite(number[at])) ++at;
  while (at < number.size() && number[at] == '\0') ++at;
  if (at != number.size()) return false;
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) return false;
  num = static_cast<int>(value);
  return number.size() > 2;
}

bool Validator::EmailIsValid(std::string_view emailAddress) {
  if (!ValidEmailRegex) return false;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(ValidEmailRegex, nullptr), &pcre2_match_data_free);
  auto run = [&](uint32_t options) {
    return pcre2_match(ValidEmailRegex, reinterpret_cast<PCRE2_SPTR>(emailAddress.data()), emailAddress.size(), 0,
                       options, match.get(), nullptr);
  };
  int result = run(0);
  // The JIT's stack runs out on local parts of a few thousand characters; the interpreter
  // keeps its backtracking on the heap and answers those too.
  if (result == PCRE2_ERROR_JIT_STACKLIMIT) result = run(PCRE2_NO_JIT);
  if (result < 0 && result != PCRE2_ERROR_NOMATCH) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(result, message, sizeof message);
    engine::Log::Warning(std::string("validator: e-mail address not checked: ") + reinterpret_cast<const char*>(message));
  }
  return result >= 0;
}
