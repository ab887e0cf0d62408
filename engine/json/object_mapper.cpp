#include "engine/json/object_mapper.hpp"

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

}  // namespace

Outcome Mismatch(Element value, std::string_view expected) {
  return Failure{{}, "expected " + std::string(expected) + ", found " + std::string(TypeName(value))};
}

Outcome ReadString(Element value, std::string& out) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return Mismatch(value, "a string");
  out.assign(text);
  return std::nullopt;
}

Outcome ReadInt32(Element value, std::int32_t& out) {
  const auto type = value.type();
  if (type == simdjson::dom::element_type::UINT64) return Failure{{}, "integer outside the 32-bit range"};
  std::int64_t number = 0;
  if (type != simdjson::dom::element_type::INT64 || value.get_int64().get(number) != simdjson::SUCCESS) {
    return Mismatch(value, "an integer");
  }
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    return Failure{{}, "integer outside the 32-bit range"};
  }
  out = static_cast<std::int32_t>(number);
  return std::nullopt;
}

std::optional<std::string> Parse(simdjson::dom::parser& parser, std::string_view text, Element& root) {
  // The parser copies the text into a padded buffer of its own when it needs to.
  if (auto error = parser.parse(text.data(), text.size()).get(root)) {
    return "not a JSON document: " + std::string(simdjson::error_message(error));
  }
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
