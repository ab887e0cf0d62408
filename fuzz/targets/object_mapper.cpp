// The JSON object mapper on any text, into records with every kind of field it maps: it
// fills them or says in one line where the text does not fit.
#include "engine/json/object_mapper.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

struct Entry {
  std::string_view name;
  std::int32_t score = 0;
  std::optional<std::string_view> note;
};

struct Document {
  std::vector<Entry> entries;
  std::optional<Entry> best;
  std::vector<std::vector<std::int32_t>> grid;
  std::string_view title;
};

}  // namespace

template <>
struct engine::json::Fields<Entry> {
  static constexpr std::tuple fields{Field{"name", &Entry::name}, Field{"score", &Entry::score},
                                     Field{"note", &Entry::note}};
};

template <>
struct engine::json::Fields<Document> {
  static constexpr std::tuple fields{Field{"entries", &Document::entries}, Field{"best", &Document::best},
                                     Field{"grid", &Document::grid}, Field{"title", &Document::title}};
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Document document;
  engine::json::KeptDocument kept;
  const std::string failure =
      engine::json::Map(std::string_view(reinterpret_cast<const char*>(data), size), document, kept);
  if (failure.find('\n') != std::string::npos) std::abort();
  return 0;
}
