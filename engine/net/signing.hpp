// The digest that signs a request to the leaderboard service, shared by the client that signs
// and the service that checks: SHA-512 of the text's ASCII form, as lower-case hexadecimal.
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace engine {

/// One byte per character of the UTF-8 `text`: 7-bit characters as they are, every other
/// character as "?" (one "?" per code point, also outside the Basic Multilingual Plane),
/// and every byte that is not part of a well-formed UTF-8 sequence as one "?".
std::string AsciiForm(std::string_view text);

/// `text` with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD,
/// so that a signed value can travel in a JSON body and be read back as it was signed.
std::string WellFormedUtf8(std::string_view text);

/// Why `secret` cannot sign (it must be 40 printable ASCII characters without blanks), or
/// the empty string when it can. The answer never quotes the secret.
std::string SigningSecretProblem(std::string_view secret);

/// SHA-512 (FIPS 180-4) of AsciiForm(text): 128 lower-case hexadecimal digits.
std::string AsciiSha512Hex(std::string_view text);

}  // namespace engine
