#include "engine/json/object_mapper.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace engine::json::detail {
namespace {

std::string_view TypeName(Element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::OBJECT: return "an object";
    case simdjson::dom::element_type::ARRAY: return "an array";
    case simdjson::dom::element_type::STRING: return "a string";
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64: return "an integer";
    case simdjson::dom::element_type::DOUBLE: return "a number with a fraction or exponent";
    case simdjson::dom::element_type::BOOL: return "a boolean";
    case simdjson::dom::element_type::NULL_VALUE: return "null";
  }
  return "an unknown value";
}

// The number of `digits` (no sign) is greater than `limit` (both without leading zeros).
bool Exceeds(std::string_view digits, std::string_view limit) {
  return digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit;
}

// A JSON number, of any size: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.' && (++i, !digits())) return false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// Replaces, in place, each number token outside strings that the parser would refuse by the
// nearest one it takes, padded with blanks to the same length: integers beyond 64 bits by the
// 64-bit limit of their sign, numbers beyond a double by +-1e308. What is not a valid JSON
// number is left for the parser to refuse. True if anything was replaced.
bool BoundNumbers(std::string& text) {
  bool replaced = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
    const std::string_view token = std::string_view(text).substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (!IsJsonNumber(token)) {  // left for the parser to refuse
      i += token.size();
      continue;
    }
    const bool negative = token.starts_with('-');
    const std::string_view digits = token.substr(negative ? 1 : 0);
    std::string_view bound;
    if (token.find_first_of(".eE") != std::string_view::npos) {
      const double value = std::strtod(std::string(token).c_str(), nullptr);
      if (std::isinf(value)) bound = negative ? "-1e308" : "1e308";
    } else if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      if (negative && Exceeds(digits, "9223372036854775808")) bound = "-9223372036854775808";
      if (!negative && Exceeds(digits, "18446744073709551615")) bound = "18446744073709551615";
    }
    if (!bound.empty() && bound.size() <= token.size()) {
      text.replace(i, token.size(), std::string(bound) + std::string(token.size() - bound.size(), ' '));
      replaced = true;
    }
    i += token.size();
  }
  return replaced;
}

}  // namespace

bool Mismatch(Element value, std::string_view expected, Failure& failure) {
  failure.what = "expected " + std::string(expected) + ", found " + std::string(TypeName(value));
  return false;
}

bool ReadString(Element value, std::string_view& out, Failure& failure) {
  return value.get_string().get(out) == simdjson::SUCCESS || Mismatch(value, "a string", failure);
}

bool ReadInt32(Element value, std::int32_t& out, Failure& failure) {
  const auto type = value.type();
  std::int64_t number = 0;
  if (type == simdjson::dom::element_type::UINT64 ||
      (type == simdjson::dom::element_type::INT64 && value.get_int64().get(number) == simdjson::SUCCESS &&
       (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()))) {
    failure.what = "integer outside the 32-bit range";
    return false;
  }
  if (type != simdjson::dom::element_type::INT64) return Mismatch(value, "an integer", failure);
  out = static_cast<std::int32_t>(number);
  return true;
}

std::optional<std::string> Parse(simdjson::dom::parser& parser, std::string_view text, KeptDocument& kept,
                                 Element& root) {
  // The parser copies the text into a padded buffer of its own; the document keeps the
  // unescaped strings, so the text may go once parsed.
  simdjson::dom::document& document = kept.Document();
  auto error = parser.parse_into_document(document, text.data(), text.size()).get(root);
  if (error == simdjson::NUMBER_ERROR) {
    // Valid JSON may hold numbers the parser refuses (beyond 64-bit integers, beyond a double):
    // they become the nearest it takes.
    std::string bounded(text);
    if (BoundNumbers(bounded)) error = parser.parse_into_document(document, bounded.data(), bounded.size()).get(root);
  }
  if (error) return "not a JSON document: " + std::string(simdjson::error_message(error));
  return std::nullopt;
}

simdjson::dom::parser& ThreadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

void PrependIndex(Failure& failure, std::size_t index) {
  std::string segment = "[";
  segment += std::to_string(index);
  segment += ']';
  failure.path.insert(0, segment);
}

void PrependKey(Failure& failure, std::string_view key) {
  failure.path.insert(0, key);
  failure.path.insert(0, 1, '.');
}

std::string Describe(const Failure& failure) {
  std::string_view path = failure.path;
  if (path.starts_with('.')) path.remove_prefix(1);
  if (path.empty()) return failure.what;
  return "at " + std::string(path) + ": " + failure.what;
}

}  // namespace engine::json::detail

namespace engine::json {

KeptDocument::KeptDocument() = default;
KeptDocument::~KeptDocument() = default;
KeptDocument::KeptDocument(KeptDocument&&) noexcept = default;
KeptDocument& KeptDocument::operator=(KeptDocument&&) noexcept = default;

simdjson::dom::document& KeptDocument::Document() {
  if (!document) document = std::make_unique<simdjson::dom::document>();
  return *document;
}

}  // namespace engine::json
