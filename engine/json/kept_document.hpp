// The parsed JSON document that a mapping's records point into: their std::string_view fields
// are views of its strings, so a mapped document costs no allocation per string. Owned next
// to the records it serves (see engine::json::Map); moving it keeps the views valid, copying
// is not possible. Any thread, one owner at a time.
#pragma once

#include <memory>

namespace simdjson::dom {
class document;
}

namespace engine::json {

class KeptDocument {
public:
  KeptDocument();
  ~KeptDocument();
  KeptDocument(KeptDocument&&) noexcept;
  KeptDocument& operator=(KeptDocument&&) noexcept;
  KeptDocument(const KeptDocument&) = delete;
  KeptDocument& operator=(const KeptDocument&) = delete;

  /// The document, made on first use; a later mapping reuses its buffers (and replaces what
  /// the earlier one's views saw).
  simdjson::dom::document& Document();

private:
  std::unique_ptr<simdjson::dom::document> document;
};

}  // namespace engine::json
