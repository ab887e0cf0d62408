// The content service's reading of a request, on any bytes: the bounded server's scan of the
// head, and the service's checks of the path, the Range value and the If-None-Match value,
// the input's first three lines. Answers that break their own rules stop the run.
#include "services/bounded_https_server.hpp"
#include "services/content_server.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const RequestHead head = ScanRequestHead(input, 4096, 20);
  if (head.state == RequestHead::State::Complete && (head.size > input.size() || head.size > 4096 || input[head.size - 1] != '\n'))
    std::abort();

  std::string_view fields[3];
  std::string_view rest = input;
  for (auto& field : fields) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    field = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (IsPlainRequestPath(fields[0]) && (fields[0].find("/.") != std::string_view::npos || fields[0].find("//") != std::string_view::npos))
    std::abort();
  for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100'003}, std::uint64_t{size}}) {
    const ByteRange range = AnswerRange(fields[1], length);
    if (range.kind == ByteRange::Kind::Part && (range.first > range.last || range.last >= length)) std::abort();
  }
  IfNoneMatchHolds(fields[2], "\"0123abcd\"");
  return 0;
}
