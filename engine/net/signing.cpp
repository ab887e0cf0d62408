#include "engine/net/signing.hpp"

#include <openssl/evp.h>

namespace engine {
namespace {

// The length of the well-formed UTF-8 sequence starting at `at`, or 0 when there is none
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string AsciiForm(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ascii += text[at++];
      continue;
    }
    ascii += '?';
    const std::size_t length = SequenceLength(text, at);
    at += length == 0 ? 1 : length;
  }
  return ascii;
}

std::string WellFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : SequenceLength(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string SigningSecretProblem(std::string_view secret) {
  constexpr std::size_t kLength = 40;
  if (secret.size() != kLength)
    return "the signing secret has " + std::to_string(secret.size()) + " characters, not " + std::to_string(kLength);
  // Blanks and control characters are nearly always a copy-and-paste slip; other characters
  // would be signed as "?" (see AsciiForm), which the service may not do alike.
  for (const char c : secret)
    if (const auto byte = static_cast<unsigned char>(c); byte <= ' ' || byte > '~') return "the signing secret holds a blank, a control or a non-ASCII character";
  return {};
}

std::string AsciiSha512Hex(std::string_view text) {
  const std::string ascii = AsciiForm(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(ascii.data(), ascii.size(), digest, &length, EVP_sha512(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace engine
