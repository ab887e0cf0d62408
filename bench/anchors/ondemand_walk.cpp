// The floor of mapping a document from simdjson's on-demand parser: every key and string
// unescaped, every number read as an integer, nothing stored. Built for this machine's
// instruction set (the on-demand parser is compiled for the file it is in), so it runs the
// kernel the DOM parser picks here; the benchmark runs where it is built.
#include "bench/anchors/ondemand_walk.hpp"

#include <simdjson.h>

namespace {

using namespace simdjson;

std::size_t Walk(ondemand::value value) {
  std::size_t seen = 1;
  switch (value.type().value_unsafe()) {
    case ondemand::json_type::object:
      for (auto field : value.get_object().value_unsafe()) {
        seen += field.unescaped_key().value_unsafe().size();
        seen += Walk(field.value().value_unsafe());
      }
      break;
    case ondemand::json_type::array:
      for (auto item : value.get_array().value_unsafe()) seen += Walk(item.value_unsafe());
      break;
    case ondemand::json_type::string: seen += value.get_string().value_unsafe().size(); break;
    case ondemand::json_type::number: seen += static_cast<std::size_t>(value.get_int64().value_unsafe() != 0); break;
    case ondemand::json_type::boolean:
    case ondemand::json_type::null: break;
  }
  return seen;
}

}  // namespace

std::size_t WalkOnDemand(const padded_string& text) {
  static ondemand::parser parser;
  ondemand::document document = parser.iterate(text).value_unsafe();
  std::size_t seen = 0;
  for (auto field : document.get_object().value_unsafe()) {
    seen += field.unescaped_key().value_unsafe().size();
    seen += Walk(field.value().value_unsafe());
  }
  return seen;
}

const char* OnDemandKernel() { return SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION); }
