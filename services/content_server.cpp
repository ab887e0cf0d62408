#include "services/content_server.hpp"

#include "engine/prefs/preference_store.hpp"
#include "services/local_ca.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>

namespace {

// A path as one log line: percent-decoding can produce control characters.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// The SHA-256 of the open file `descriptor` as 64 hexadecimal digits; empty on a read error.
std::string HashFile(int descriptor) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  char buffer[64 * 1024];
  bool ok = true;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  if (!ok) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

// The whitespace a list of header values may have around its commas.
constexpr std::string_view kListSpace = " \t";

// A run of decimal digits as a number, at most its type's largest (a larger number still
// names a position past any file); nothing when `digits` is not one.
std::optional<std::uint64_t> Position(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return failure == std::errc() ? value : UINT64_MAX;
}

}  // namespace

bool IsPlainRequestPath(std::string_view path) {
  if (path.size() < 2 || path[0] != '/' || path.find('\0') != std::string_view::npos ||
      path.find('\\') != std::string_view::npos)
    return false;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment.empty() || segment.front() == '.') return false;  // "", ".", "..", hidden files
    start = slash + 1;
  }
  return true;
}

bool IfNoneMatchHolds(std::string_view header, std::string_view etag) {
  const std::size_t first = header.find_first_not_of(kListSpace);
  if (first == std::string_view::npos) return false;
  header.remove_prefix(first);
  header.remove_suffix(header.size() - 1 - header.find_last_not_of(kListSpace));
  if (header == "*") return true;
  // Weak comparison: the opaque tags must be equal, whether either is weak or not.
  const std::string_view ours = etag.starts_with("W/") ? etag.substr(2) : etag;
  for (std::size_t at = 0; at < header.size();) {
    at = header.find_first_not_of(std::string(kListSpace) + ",", at);
    if (at == std::string_view::npos) break;
    if (header.substr(at, 2) == "W/") at += 2;
    if (at >= header.size() || header[at] != '"') return false;
    const std::size_t close = header.find('"', at + 1);
    if (close == std::string_view::npos) return false;
    if (header.substr(at, close + 1 - at) == ours) return true;
    at = header.find_first_not_of(kListSpace, close + 1);
    if (at != std::string_view::npos && header[at] != ',') return false;
  }
  return false;
}

ByteRange AnswerRange(std::string_view header, std::uint64_t length) {
  const ByteRange whole{ByteRange::Kind::Whole, 0, 0}, unsatisfiable{ByteRange::Kind::Unsatisfiable, 0, 0};
  const std::size_t equals = header.find('=');
  std::string unit(header.substr(0, std::min(equals, header.size())));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (equals == std::string_view::npos || unit != "bytes") return whole;
  std::vector<std::string_view> ranges;
  for (std::size_t start = equals + 1; start <= header.size();) {
    const std::size_t comma = std::min(header.find(',', start), header.size());
    std::string_view range = header.substr(start, comma - start);
    start = comma + 1;
    const std::size_t from = range.find_first_not_of(kListSpace);
    if (from == std::string_view::npos) continue;  // an empty element of the list
    range = range.substr(from, range.find_last_not_of(kListSpace) + 1 - from);
    ranges.push_back(range);
  }
  // Several ranges may be answered with the whole file, and are.
  if (ranges.size() != 1) return whole;
  const std::string_view range = ranges.front();
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return whole;
  if (dash == 0) {  // the last so many bytes
    const std::optional<std::uint64_t> suffix = Position(range.substr(1));
    if (!suffix) return whole;
    if (*suffix == 0) return unsatisfiable;
    if (length == 0) return whole;  // an empty file has no byte to name
    return {ByteRange::Kind::Part, length - std::min(*suffix, length), length - 1};
  }
  const std::optional<std::uint64_t> first = Position(range.substr(0, dash));
  const std::optional<std::uint64_t> last = dash + 1 == range.size() ? std::optional<std::uint64_t>(UINT64_MAX)
                                                                     : Position(range.substr(dash + 1));
  if (!first || !last || *last < *first) return whole;
  if (*first >= length) return unsatisfiable;
  return {ByteRange::Kind::Part, *first, std::min(*last, length - 1)};
}

ContentServer::ContentServer(ContentServerOptions options) : options(std::move(options)) {}

ContentServer::~ContentServer() {
  Stop();
  if (rootDescriptor >= 0) ::close(rootDescriptor);
}

std::unique_ptr<ContentServer> ContentServer::Start(ContentServerOptions options, std::string& error) {
  std::unique_ptr<ContentServer> self(new ContentServer(std::move(options)));
  std::error_code failure;
  self->canonicalRoot = std::filesystem::canonical(self->options.root, failure);
  if (failure || !std::filesystem::is_directory(self->canonicalRoot, failure)) {
    error = "content server: " + self->options.root.string() + " is not a folder";
    return nullptr;
  }
  self->rootDescriptor = ::open(self->canonicalRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (self->rootDescriptor < 0) {
    error = "content server: cannot open " + self->canonicalRoot.string();
    return nullptr;
  }
  const auto files = EnsureLocalCertificate(self->options.tlsFolder, error);
  if (!files) return nullptr;
  self->caBundle = files->caCertificate;
  self->server = std::make_unique<BoundedHttpsServer>(files->certificate, files->privateKey, self->options.limits);
  if (!self->server->is_valid()) {
    error = "content server: cannot load the certificate " + files->certificate.string() + " with its key";
    return nullptr;
  }
  self->Route();
  self->port = self->server->ServeOnLoopback(self->options.port, self->listener, error);
  if (self->port <= 0) {
    error = "content server: " + error;
    return nullptr;
  }
  self->Log("content server: serving " + self->canonicalRoot.string() + " on " + self->BaseUrl());
  return self;
}

void ContentServer::Stop() {
  if (!listener.joinable()) return;
  server->stop();
  listener.join();
  Log("content server: stopped");
}

std::string ContentServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

std::uint64_t ContentServer::BytesServed(const std::string& path) const {
  std::lock_guard lock(mutex);
  const auto found = served.find(path);
  return found == served.end() ? 0 : found->second;
}

void ContentServer::Count(const std::string& path, std::size_t bytes) {
  std::lock_guard lock(mutex);
  served[path] += bytes;
}

void ContentServer::Log(const std::string& line) const {
  if (options.log)
    options.log(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

ContentServer::OpenedFile ContentServer::Open(const std::string& requestPath) const {
  OpenedFile file;
  if (!IsPlainRequestPath(requestPath)) return file;
  // The kernel resolves the name beneath the root's descriptor, links included, and refuses
  // any step out of it: there is no gap between a check and the open for a swapped name to
  // slip through. Non-blocking, so that a FIFO cannot hold the open.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const int descriptor = static_cast<int>(::syscall(SYS_openat2, rootDescriptor, requestPath.c_str() + 1, &how, sizeof how));
  if (descriptor < 0) return file;
  // Links are followed: the name they reached must be a plain one as well.
  char reached[PATH_MAX];
  const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), reached, sizeof reached);
  const std::string root = canonicalRoot.string() == "/" ? "" : canonicalRoot.string();
  if (size > 0 && static_cast<std::size_t>(size) < sizeof reached && ::fstat(descriptor, &file.status) == 0 &&
      S_ISREG(file.status.st_mode)) {
    const std::string_view name(reached, static_cast<std::size_t>(size));
    if (name.starts_with(root + "/") && IsPlainRequestPath(name.substr(root.size()))) {
      file.descriptor = descriptor;
      file.path = name.substr(root.size());
      return file;
    }
  }
  ::close(descriptor);
  return file;
}

std::string ContentServer::DigestOf(const OpenedFile& file) {
  const std::int64_t modified = std::int64_t{file.status.st_mtim.tv_sec} * 1'000'000'000 + file.status.st_mtim.tv_nsec;
  const auto size = static_cast<std::uintmax_t>(file.status.st_size);
  {
    std::lock_guard lock(mutex);
    const auto known = digests.find(file.path);
    if (known != digests.end() && known->second.size == size && known->second.modified == modified) return known->second.sha256;
  }
  std::string sha256 = HashFile(file.descriptor);
  if (sha256.empty()) return {};
  std::lock_guard lock(mutex);
  digests[file.path] = {size, modified, sha256};
  return sha256;
}

void ContentServer::Route() {
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    Log("content server: " + request.method + " " + Printable(request.path) + " " + std::to_string(response.status));
  });
  server->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    const OpenedFile file = Open(request.path);
    if (file.descriptor < 0) {
      response.status = 404;
      response.set_content("not found\n", "text/plain");
      return;
    }
    const int descriptor = file.descriptor;
    // Quoted in place: g++ 12 at -O2 flags `"\"" + text` with a false -Wrestrict.
    std::string etag = DigestOf(file);
    etag.insert(etag.begin(), '"');
    etag.push_back('"');
    response.set_header("ETag", etag);
    response.set_header("Cache-Control", "no-cache");
    if (request.has_header("If-None-Match") && IfNoneMatchHolds(request.get_header_value("If-None-Match"), etag)) {
      ::close(descriptor);
      response.status = 304;
      return;
    }
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    const ByteRange range = request.has_header("Range") ? AnswerRange(request.get_header_value("Range"), size)
                                                        : ByteRange{ByteRange::Kind::Whole, 0, 0};
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
      ::close(descriptor);
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      response.set_content("range not satisfiable\n", "text/plain");
      return;
    }
    std::uint64_t start = 0, length = size;
    if (range.kind == ByteRange::Kind::Part) {
      start = range.first;
      length = range.last + 1 - range.first;
      response.status = 206;
      response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                               std::to_string(size));
    }
    const std::string path = request.path;
    const std::size_t rate = options.bytesPerSecond;
    // The provider is asked for the bytes sent (the file, or its range, from `start`); what it
    // hands to the connection is counted as served.
    // Pages and pictures a browser opens (the game's links) say what they are; the rest is data.
    const std::string extension = std::filesystem::path(file.path).extension().string();
    const char* type = extension == ".html" ? "text/html; charset=utf-8"
                       : extension == ".png" ? "image/png"
                                             : "application/octet-stream";
    response.set_content_provider(
        static_cast<std::size_t>(length), type,
        [this, descriptor, path, rate, start](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          const std::size_t step = rate > 0 ? std::clamp<std::size_t>(rate / 10, 1, sizeof buffer) : sizeof buffer;
          const ssize_t got = ::pread(descriptor, buffer, std::min(wanted, step), static_cast<off_t>(start + offset));
          if (got <= 0 || !server->is_running()) return false;
          // Counted before it is sent, so that a peer that has it finds it counted.
          Count(path, static_cast<std::size_t>(got));
          if (!sink.write(buffer, static_cast<std::size_t>(got))) return false;
          if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return true;
        },
        [descriptor](bool) { ::close(descriptor); });
  });
}

int ServeContent(ContentServerOptions options) {
  return ServeUntilStopSignal([&options](std::string& error) -> std::function<void()> {
    std::shared_ptr<ContentServer> server = ContentServer::Start(std::move(options), error);
    if (!server) return nullptr;
    std::fprintf(stderr, "content server: CA %s\n", server->CaBundle().c_str());
    return [server] { server->Stop(); };
  });
}

std::unique_ptr<ContentServer> StartEmbeddedContent(const std::filesystem::path& dataFolder,
                                                    const std::filesystem::path& root, std::string& caBundle,
                                                    std::string& error) {
  ContentServerOptions options;
  options.root = root;
  options.tlsFolder = dataFolder / "content" / "tls";
  // Its only client is the module in the same process, and most runs never call it: a thread
  // for the connections and a couple of workers, started with the first one, which also
  // loads the certificate.
  options.limits.workers = 2;
  options.limits.eventThreads = 1;
  options.limits.certificateOnFirstConnection = true;
  // The module's own log carries its side of every exchange; the service stays quiet.
  options.log = [](const std::string&) {};
  std::unique_ptr<ContentServer> server = ContentServer::Start(std::move(options), error);
  if (!server) return nullptr;
  if (caBundle.empty()) {
    caBundle = server->CaBundle().string();
    return server;
  }
  // The web client trusts one file: the authorities it trusted already, then ours.
  const std::filesystem::path combined = dataFolder / "content" / "trusted-ca.pem";
  std::ifstream current(caBundle, std::ios::binary), ours(server->CaBundle(), std::ios::binary);
  std::ofstream out(combined, std::ios::binary | std::ios::trunc);
  out << current.rdbuf() << "\n" << ours.rdbuf();
  if (!current || !ours || !out.flush()) {
    error = "content server: cannot write " + combined.string();
    return nullptr;
  }
  caBundle = combined.string();
  return server;
}

bool OfferContentAddress(engine::PreferenceStore& prefs, const std::filesystem::path& dataFolder, const std::string& address) {
  const std::filesystem::path remembered = dataFolder / "content" / "offered-address";
  std::string offered;
  std::getline(std::ifstream(remembered), offered);
  if (prefs.HasKey("facepaint_url") && (offered.empty() || prefs.GetString("facepaint_url") != offered)) return false;
  std::error_code error;
  std::filesystem::create_directories(remembered.parent_path(), error);
  std::ofstream(remembered, std::ios::trunc) << address << "\n";
  prefs.SetString("facepaint_url", address);
  return true;
}
