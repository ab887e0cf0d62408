// Fills plain records from JSON text by field name, on simdjson's validating DOM parser.
// Each record type lists its fields once (a `Fields` specialisation); Map does the rest.
// Any thread: each thread keeps a parser of its own (see Map).
//
// Rules of a mapping:
//   - a key fills the field of exactly that name (letter case included); other keys are
//     skipped, whatever valid JSON they hold (numbers beyond 64 bits or a double included);
//   - a field whose key is absent keeps the value the record was created with;
//   - std::string_view takes a JSON string (a view of its unescaped text in the KeptDocument
//     given to Map); std::int32_t a JSON integer within 32 bits; std::vector<T> a JSON array of T (its
//     room reserved at once); a record a JSON object;
//   - std::optional<T> takes null as "absent" and anything else as T;
//   - anything else is a failure: a value of the wrong JSON type (a string where a number is
//     expected, null where no optional allows it), an integer outside 32 bits or with a fraction,
//     text that is not one whole, valid JSON document, or nesting deeper than 1024 levels.
// On failure the record holds whatever was filled before it and the message says where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/json/kept_document.hpp"

#include <simdjson.h>

namespace engine::json {

/// One field of a record: its exact JSON key and the member it fills.
template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};
// Spelled out: clang 14 deduces no template arguments for an aggregate by itself.
template <class Record, class Member>
Field(std::string_view, Member Record::*) -> Field<Record, Member>;

/// Specialise for each mapped record:
///   template <> struct engine::json::Fields<User> {
///     static constexpr std::tuple fields{Field{"userName", &User::userName}, ...};
///   };
template <class Record>
struct Fields;

template <class T>
concept MappedRecord = requires { Fields<T>::fields; };

namespace detail {

using Element = simdjson::dom::element;

/// A mapping failure: where in the document (built up while unwinding) and what was wrong.
struct Failure {
  std::string path;
  std::string what;
};

// Each Read returns false on failure, with `failure` saying why.
bool ReadString(Element value, std::string_view& out, Failure& failure);
bool ReadInt32(Element value, std::int32_t& out, Failure& failure);
bool Mismatch(Element value, std::string_view expected, Failure& failure);
/// Parses `text` as one whole document; sets `root` or returns the parser's complaint. A valid
/// document with numbers the parser cannot hold is parsed with each such number replaced by
/// the nearest one it can, of the same kind (so a mapped field still fails on it, and an
/// unread one is skipped).
std::optional<std::string> Parse(simdjson::dom::parser& parser, std::string_view text, KeptDocument& kept,
                                 Element& root);
/// This thread's parser, whose buffers are kept from one document to the next.
simdjson::dom::parser& ThreadParser();
/// Largest document parsed with ThreadParser. Setting up a parser's buffers costs more than
/// parsing a mid-sized document, while what it keeps is several bytes per byte of the largest
/// document it has seen: this bound keeps that within tens of MiB and still covers a
/// 10,000-player board. Larger documents get a parser of their own, freed after them.
inline constexpr std::size_t kReusedParserBytes = std::size_t{4} << 20;
std::string Describe(const Failure& failure);
/// Put the failing element's place in front of the path found below it.
void PrependIndex(Failure& failure, std::size_t index);
void PrependKey(Failure& failure, std::string_view key);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
bool Read(Element value, T& out, Failure& failure) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    return ReadString(value, out, failure);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return ReadInt32(value, out, failure);
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    return Read(value, out.emplace(), failure);
  } else if constexpr (IsVector<T>::value) {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) return Mismatch(value, "an array", failure);
    out.clear();
    out.reserve(array.size());
    for (Element item : array) {
      if (!Read(item, out.emplace_back(), failure)) {
        PrependIndex(failure, out.size() - 1);
        return false;
      }
    }
    return true;
  } else {
    static_assert(MappedRecord<T>, "no mapping for this member type");
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return Mismatch(value, "an object", failure);
    for (const simdjson::dom::key_value_pair member : object) {
      const std::string_view key = member.key;
      const Element item = member.value;
      // The field named by the key, if any, reads the value; other keys are skipped.
      const bool read = std::apply(
          [&](const auto&... field) {
            bool ok = true;
            static_cast<void>(((key == field.key && ((ok = Read(item, out.*field.member, failure)), true)) || ...));
            return ok;
          },
          Fields<T>::fields);
      if (!read) {
        PrependKey(failure, key);
        return false;
      }
    }
    return true;
  }
}

}  // namespace detail

/// Fills `record` from `text` by the rules above; the record's string views point into `kept`
/// (whose earlier content goes), which must live as long as they are used. Returns the
/// empty string on success, else one line saying what was wrong and where (e.g. "at
/// scores[0].score: expected an integer, found a string").
template <MappedRecord Record>
std::string Map(std::string_view text, Record& record, KeptDocument& kept) {
  simdjson::dom::parser outsized;
  simdjson::dom::parser& parser = text.size() <= detail::kReusedParserBytes ? detail::ThreadParser() : outsized;
  detail::Element root;
  if (auto complaint = detail::Parse(parser, text, kept, root)) return *complaint;
  detail::Failure failure;
  if (!detail::Read(root, record, failure)) return detail::Describe(failure);
  return {};
}

}  // namespace engine::json
